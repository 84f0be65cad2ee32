#include "ui/widgets/dialogs.h"

#include <QAccessible>

#include "text/i18n.h"
#include "ui/translation_pass.h"
#include "ui/widgets/components.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tolvane {

DialogHost *dialog_host_of(QWidget *widget)
{
    if (!widget)
        return nullptr;
    return dynamic_cast<DialogHost *>(widget->window());
}

QString AppDialog::normalised_severity(const QString &severity)
{
    if (severity == QLatin1String("crit") || severity == QLatin1String("warn") ||
        severity == QLatin1String("ok"))
        return severity;
    return QStringLiteral("info");
}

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
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumWidth(440);
    setMaximumWidth(560);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    surface = new QFrame(this);
    surface->setObjectName(QStringLiteral("appDialogSurface"));
    // The raw text goes to the style sheet; unknown texts match no selector
    // and so keep the plain border.
    surface->setProperty("severity", severity);
    outer->addWidget(surface);

    auto *col = new QVBoxLayout(surface);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(14);

    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    icon = new ThemedIcon(icon_for(severity), 22, false, QString(), surface);
    title_label = new QLabel(title, surface);
    title_label->setObjectName(QStringLiteral("appDialogTitle"));
    title_label->setWordWrap(true);
    head->addWidget(icon, 0, Qt::AlignTop);
    head->addWidget(title_label, 1);
    col->addLayout(head);

    message_label = new QLabel(message, surface);
    message_label->setObjectName(QStringLiteral("appDialogMessage"));
    message_label->setWordWrap(true);
    message_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(message_label);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    if (!cancel_text.isEmpty()) {
        cancel_button = new QPushButton(cancel_text, surface);
        cancel_button->setObjectName(QStringLiteral("ghost"));
        connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(cancel_button);
    }
    accept_button = new QPushButton(accept_text, surface);
    accept_button->setObjectName(normalised_severity(severity) == QLatin1String("crit")
                                     ? QStringLiteral("danger")
                                     : QStringLiteral("primary"));
    connect(accept_button, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(accept_button);
    col->addLayout(buttons);

    if (cancel_button) {
        // Enter on a fresh dialog cancels: the safe answer is the default.
        accept_button->setAutoDefault(false);
        cancel_button->setAutoDefault(true);
        cancel_button->setDefault(true);
        cancel_button->setFocus();
    } else {
        accept_button->setDefault(true);
        accept_button->setFocus();
    }

    DialogHost *host = dialog_host_of(parent);
    Palette palette = host ? host->dialog_palette() : Palette();
    if (palette.isEmpty())
        palette = LIGHT;
    icon->attach_palette(palette);
    if (host) {
        if (LanguageManager *lm = host->dialog_language_manager())
            apply_translation(lm, this);
    }
}

void AppDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    adjustSize();
    if (QWidget *p = parentWidget()) {
        const QRect frame = p->window()->frameGeometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
    }
    if (cancel_button)
        cancel_button->setFocus();
    // Read as an alert: the title, then the message (a write verified or
    // failed, a refusal) as the description.
    setAccessibleName(title_label->text());
    setAccessibleDescription(message_label->text());
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

bool confirm(QWidget *parent, const QString &title, const QString &message, const QString &accept_text,
             const QString &cancel_text, const QString &severity)
{
    AppDialog dialog(parent, title, message, accept_text, cancel_text, severity);
    return dialog.exec() == QDialog::Accepted;
}

void notify(QWidget *parent, const QString &title, const QString &message, const QString &severity)
{
    AppDialog dialog(parent, title, message, QStringLiteral("Tamam"), QString(), severity);
    dialog.exec();
}

} // namespace tolvane
