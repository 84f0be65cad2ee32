#pragma once

// Answers every in-application dialog that opens while it lives (accepting
// or rejecting it) and keeps what each one showed. Tests of pages that ask
// questions create one before the action that asks.

#include "tests/support/dialog_parts.h"
#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <utility>

namespace tolvane::test {

// What the last answered dialog showed, and how many were answered.
struct SeenDialog {
    QString title;
    QString message;
    QString severity;
    int count = 0;
};

class DialogAnswerer : public QObject {
public:
    explicit DialogAnswerer(bool accept) : _accept(accept)
    {
        _timer.setInterval(10);
        connect(&_timer, &QTimer::timeout, this, [this] { answer_open_dialogs(); });
        _timer.start();
    }

    SeenDialog seen;
    QStringList titles;
    QStringList messages;
    QStringList severities;
    // Runs before each answer (it may run the event loop).
    std::function<void()> before_answer;

private:
    void answer_open_dialogs()
    {
        if (_answering)
            return; // before_answer runs the event loop
        // Windows may close while an answer is prepared: hold guarded
        // pointers to the open dialogs only.
        QList<QPointer<AppDialog>> open;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<AppDialog *>(w);
            if (dialog && dialog->isVisible() && !dialog->property("answered").toBool())
                open << dialog;
        }
        _answering = true;
        for (const QPointer<AppDialog> &dialog : std::as_const(open)) {
            if (!dialog)
                continue;
            dialog->setProperty("answered", true);
            seen.title = testing::dialog_title(*dialog)->text();
            seen.message = testing::dialog_message(*dialog)->text();
            seen.severity = testing::dialog_surface(*dialog)->property("severity").toString();
            ++seen.count;
            titles << seen.title;
            messages << seen.message;
            severities << seen.severity;
            if (before_answer)
                before_answer();
            if (dialog)
                _accept ? dialog->accept() : dialog->reject();
        }
        _answering = false;
    }

    bool _accept;
    bool _answering = false;
    QTimer _timer;
};

} // namespace tolvane::test
