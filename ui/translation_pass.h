#pragma once

// The translation pass: renders live widget trees in the active language of
// a LanguageManager.
//
// Each widget remembers, in dynamic properties, the Turkish source it last
// showed and the text this pass last rendered (`_i18n_<surface>_source` and
// `_i18n_<surface>_rendered`), so switching back to Turkish restores the
// source, and texts a page rewrites while English is active are taken as new
// sources on the next pass.

class QWidget;

namespace tolvane {

class LanguageManager;

// Translates `root` and every descendant widget: label and button texts,
// line-edit placeholders, tooltips, accessible names, combo-box items and tab
// texts. Writes a widget only where what it shows must change. Does nothing
// without a manager.
void apply_translation(const LanguageManager *manager, QWidget *root);

} // namespace tolvane
