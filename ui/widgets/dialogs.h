#pragma once

// The in-application dialog that replaces the platform message boxes: a
// frameless, modal card with a severity-coloured border, an icon, a title, a
// selectable message and one or two buttons.

#include "ui/theme.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace tolvane {

class LanguageManager;
class ThemedIcon;

// What a top-level window offers to the dialogs shown over it: its current
// palette and its language manager. The main window implements it.
class DialogHost {
public:
    virtual ~DialogHost() = default;
    // The palette currently applied to the window; empty before the first theme.
    virtual Palette dialog_palette() const = 0;
    // The window's language manager, or null.
    virtual LanguageManager *dialog_language_manager() const = 0;
};

// The host of a widget's window, or null.
DialogHost *dialog_host_of(QWidget *widget);

class AppDialog : public QDialog {
    Q_OBJECT
public:
    AppDialog(QWidget *parent, const QString &title, const QString &message, const QString &accept_text,
              const QString &cancel_text = QString(), const QString &severity = QStringLiteral("info"));

    // The severity as the dialog uses it: "crit", "warn", "ok", else "info".
    static QString normalised_severity(const QString &severity);
    // The icon name of a severity.
    static QString icon_for(const QString &severity);

protected:
    void showEvent(QShowEvent *event) override;
    // For dialogs that add to the body or govern the accept button.
    QFrame *surface() const { return _surface; }
    QPushButton *accept_button() const { return _accept_button; }

private:
    // The parts (tests find them by object name, type or place in the button row).
    QFrame *_surface = nullptr;
    QLabel *_title_label = nullptr;
    QLabel *_message_label = nullptr;
    ThemedIcon *_icon = nullptr;
    QPushButton *_accept_button = nullptr;
    QPushButton *_cancel_button = nullptr; // null without a cancel text
};

// Asks; true when the accept button was pressed, false on cancel, Escape or closing.
bool confirm(QWidget *parent, const QString &title, const QString &message,
             const QString &accept_text = QStringLiteral("Devam et"),
             const QString &cancel_text = QStringLiteral("Vazgeç"),
             const QString &severity = QStringLiteral("warn"));

// Reports, with the single button "Tamam"; returns when dismissed.
void notify(QWidget *parent, const QString &title, const QString &message,
            const QString &severity = QStringLiteral("info"));

} // namespace tolvane
