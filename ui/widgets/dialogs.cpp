/*
 * Builds the application's modal message dialog and two blocking helpers that run it. AppDialog
 * lays out a frameless, translucent window around an inner surface that holds a severity icon, a
 * wrapped title, a selectable message and one or two buttons. The surface carries the severity as
 * a property for the style sheet. When the parent's window is a DialogHost, it supplies the
 * palette and the language manager. Otherwise the light palette is used and no translation is
 * applied. confirm and notify build the dialog on the stack and return only after exec ends.
 */
#include "ui/widgets/dialogs.h"

#include <QAccessible>

#include "text/i18n.h"
#include "ui/translation_pass.h"
#include "ui/widgets/components.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tolvane {

// Looks the host up through the top-level window, so any widget inside a host window finds it; a
// null widget, or a window that is not a DialogHost, gives null.
DialogHost *dialog_host_of(QWidget *widget)
{
    if (!widget)
        return nullptr;
    return dynamic_cast<DialogHost *>(widget->window());
}

// Any text other than the three known levels, including an empty one, becomes "info"; for example
// "error" gives "info".
QString AppDialog::normalised_severity(const QString &severity)
{
    if (severity == QLatin1String("crit") || severity == QLatin1String("warn") ||
        severity == QLatin1String("ok"))
        return severity;
    return QStringLiteral("info");
}

// Crit and warn share the exclamation shield, while info and unknown texts get the activity icon.
QString AppDialog::icon_for(const QString &severity)
{
    const QString s = normalised_severity(severity);
    if (s == QLatin1String("crit") || s == QLatin1String("warn"))
        return QStringLiteral("shield-exclamation");
    if (s == QLatin1String("ok"))
        return QStringLiteral("shield-check");
    return QStringLiteral("activity");
}

AppDialog::AppDialog(QWidget *parent, const QString &title, const QString &message,
                     const QString &accept_text, const QString &cancel_text, const QString &severity)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("appDialog"));
    setModal(true);
    // With the translucent background, the outer 12-pixel margin stays see-through and only
    // _surface is painted.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumWidth(440);
    setMaximumWidth(560);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    _surface = new QFrame(this);
    _surface->setObjectName(QStringLiteral("appDialogSurface"));
    // The raw text goes to the style sheet; unknown texts match no selector
    // and so keep the plain border.
    _surface->setProperty("severity", severity);
    outer->addWidget(_surface);

    auto *col = new QVBoxLayout(_surface);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(14);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    _icon = new ThemedIcon(icon_for(severity), 22, false, QString(), _surface);
    _title_label = new QLabel(title, _surface);
    _title_label->setObjectName(QStringLiteral("appDialogTitle"));
    _title_label->setWordWrap(true);
    head->addWidget(_icon, 0, Qt::AlignTop);
    head->addWidget(_title_label, 1);
    col->addLayout(head);

    _message_label = new QLabel(message, _surface);
    _message_label->setObjectName(QStringLiteral("appDialogMessage"));
    _message_label->setWordWrap(true);
    _message_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(_message_label);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    if (!cancel_text.isEmpty()) {
        _cancel_button = new QPushButton(cancel_text, _surface);
        _cancel_button->setObjectName(QStringLiteral("ghost"));
        connect(_cancel_button, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(_cancel_button);
    }
    _accept_button = new QPushButton(accept_text, _surface);
    // The object name picks the button style: "danger" only for crit, "primary" for every other
    // severity.
    _accept_button->setObjectName(normalised_severity(severity) == QLatin1String("crit")
                                      ? QStringLiteral("danger")
                                      : QStringLiteral("primary"));
    connect(_accept_button, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(_accept_button);
    col->addLayout(buttons);

    if (_cancel_button) {
        // Enter on a fresh dialog cancels: the safe answer is the default.
        _accept_button->setAutoDefault(false);
        _cancel_button->setAutoDefault(true);
        _cancel_button->setDefault(true);
        _cancel_button->setFocus();
    } else {
        // With a single button, Enter accepts.
        _accept_button->setDefault(true);
        _accept_button->setFocus();
    }

    DialogHost *host = dialog_host_of(parent);
    Palette palette = host ? host->dialog_palette() : Palette();
    // A host that returns an empty palette also falls back to LIGHT, so the icon is never left
    // blank for want of a palette.
    if (palette.isEmpty())
        palette = LIGHT;
    _icon->attach_palette(palette);
    if (host) {
        if (LanguageManager *lm = host->dialog_language_manager())
            apply_translation(lm, this);
    }
}

void AppDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Sizes to the wrapped text before centring, so the centring uses the final size. For example,
    // a parent frame of 1000 by 800 at the origin and a dialog of 500 by 200 gives the position
    // (250, 300).
    adjustSize();
    if (QWidget *p = parentWidget()) {
        const QRect frame = p->window()->frameGeometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
    // Sets the cancel focus again now that the dialog is visible.
    if (_cancel_button)
        _cancel_button->setFocus();
    // Read as an alert: the title, then the message (a write verified or
    // failed, a refusal) as the description.
    setAccessibleName(_title_label->text());
    setAccessibleDescription(_message_label->text());
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

bool confirm(QWidget *parent, const QString &title, const QString &message, const QString &accept_text,
             const QString &cancel_text, const QString &severity)
{
    AppDialog dialog(parent, title, message, accept_text, cancel_text, severity);
    // exec runs a local event loop; the result is true only when the accept button was clicked,
    // while cancel or closing gives false.
    return dialog.exec() == QDialog::Accepted;
}

void notify(QWidget *parent, const QString &title, const QString &message, const QString &severity)
{
    // Shows only an accept button, labelled "Tamam", and ignores the result.
    AppDialog dialog(parent, title, message, QStringLiteral("Tamam"), QString(), severity);
    dialog.exec();
}

} // namespace tolvane
