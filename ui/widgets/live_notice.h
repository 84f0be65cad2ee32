#pragma once

// A line beside live readings that says why they are not live ("Canlı veri
// duraklatıldı · uçuş indiriliyor"); hidden while they are. The text is a
// Turkish source text, rendered in the interface language by the
// translation pass; a screen reader hears each change.

#include "core/state.h"

#include <QLabel>

namespace tolvane {

// A label that reports a state: a screen reader finds it as a status bar
// named by what it says (see announce()).
class StatusLabel : public QLabel {
    Q_OBJECT
public:
    explicit StatusLabel(const QString &text = QString(), QWidget *parent = nullptr);
};

class LiveNotice : public StatusLabel {
    Q_OBJECT
public:
    explicit LiveNotice(QWidget *parent = nullptr);

    // Shows why the section is not live; hides the line while it is.
    void show_liveness(Section section, const Liveness &live);
    // Shows a reason of the caller's (Turkish source text); empty hides.
    void show_reason(const QString &reason);
    QString reason() const { return _reason; }

private:
    QString _reason;
};

} // namespace tolvane
