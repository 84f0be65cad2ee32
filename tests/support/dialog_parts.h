#pragma once

// The parts of an in-application dialog, found as a user's tools find them:
// the surface, title and message by object name, the icon by type, and the
// buttons in their row (cancel first when there is one, accept last; the
// controls a dialog adds in its body are not counted).

#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QString>

namespace tolvane::testing {

inline QFrame *dialog_surface(const AppDialog &dialog)
{
    return dialog.findChild<QFrame *>(QStringLiteral("appDialogSurface"));
}

inline QLabel *dialog_title(const AppDialog &dialog)
{
    return dialog.findChild<QLabel *>(QStringLiteral("appDialogTitle"));
}

inline QLabel *dialog_message(const AppDialog &dialog)
{
    return dialog.findChild<QLabel *>(QStringLiteral("appDialogMessage"));
}

inline ThemedIcon *dialog_icon(const AppDialog &dialog)
{
    QFrame *surface = dialog_surface(dialog);
    return surface ? surface->findChild<ThemedIcon *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

inline QList<QPushButton *> dialog_buttons(const AppDialog &dialog)
{
    QFrame *surface = dialog_surface(dialog);
    return surface ? surface->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)
                   : QList<QPushButton *>{};
}

inline QPushButton *dialog_accept(const AppDialog &dialog)
{
    const QList<QPushButton *> buttons = dialog_buttons(dialog);
    return buttons.isEmpty() ? nullptr : buttons.last();
}

// Null when the dialog has no cancel button.
inline QPushButton *dialog_cancel(const AppDialog &dialog)
{
    const QList<QPushButton *> buttons = dialog_buttons(dialog);
    return buttons.size() == 2 ? buttons.first() : nullptr;
}

} // namespace tolvane::testing
