#pragma once

// The translation pass: renders live widget trees in the active language of
// a LanguageManager.
//
// The pass remembers, for each text of each widget, the Turkish source it
// last showed and the text the pass last rendered, so switching back to
// Turkish restores the source, and texts a page rewrites while English is
// active are taken as new sources on the next pass. The memory leaves with
// its widget.

#include <QString>

#include <optional>

class QWidget;

namespace tolvane {

class LanguageManager;

// Translates `root` and every descendant widget: label and button texts,
// line-edit placeholders, tooltips, accessible names, combo-box items and tab
// texts. Writes a widget only where what it shows must change. Does nothing
// without a manager.
void apply_translation(const LanguageManager *manager, QWidget *root);

enum class TextSurface { Text, Placeholder, Tooltip, AccessibleName, AccessibleDescription, ComboItem, Tab };

struct RememberedText {
    QString source;
    QString rendered;
};

// What the pass remembers of one text of a widget (`index` names the combo
// item or tab); nothing when the pass has not rendered that text.
std::optional<RememberedText> remembered_text(const QWidget *widget, TextSurface surface = TextSurface::Text,
                                              int index = 0);

} // namespace tolvane
