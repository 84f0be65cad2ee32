#pragma once

// Finding an interface's controls as a user's tools do: by the name a
// screen reader reads (the accessible name, or a button's text when it has
// none) or by object name, never through the members of a page.
//
//   auto *send = tolvane::testing::find_named<QPushButton>(page, u"Cihaza gönder"_s);
//   QVERIFY(send);
//
// A name that several controls of the type share finds none: the test
// then fails at once rather than operating the wrong control.

#include <QAbstractButton>
#include <QLabel>
#include <QObject>
#include <QString>
#include <QWidget>

namespace tolvane::testing {

inline QString read_name(const QWidget *widget)
{
    QString name = widget->accessibleName();
    if (name.isEmpty()) {
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            name = button->text();
    }
    return name;
}

template <class T = QWidget> T *find_named(const QObject *root, const QString &name)
{
    T *found = nullptr;
    for (T *widget : root->findChildren<T *>()) {
        if (read_name(widget) != name && widget->objectName() != name)
            continue;
        if (found)
            return nullptr; // ambiguous
        found = widget;
    }
    return found;
}

// The control a caption labels, by the caption's text: the caption's buddy,
// which a screen reader reads the caption for. A caption text that labels
// several controls finds none.
template <class T = QWidget> T *find_labelled(const QObject *root, const QString &caption)
{
    T *found = nullptr;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (label->text() != caption)
            continue;
        T *widget = qobject_cast<T *>(label->buddy());
        if (!widget || widget == found)
            continue;
        if (found)
            return nullptr; // ambiguous
        found = widget;
    }
    return found;
}

} // namespace tolvane::testing
