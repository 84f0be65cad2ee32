#include "ui/translation_pass.h"

#include "text/i18n.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QTabBar>
#include <QWidget>

#include <vector>

namespace tolvane {

namespace {

// ---------------------------------------------------------------------------
// Per-widget memory
//
// Kept beside the widgets, not in dynamic properties: the pass runs over the
// shown page several times a second, and a property lookup by name walks the
// widget's whole class chain first.

struct Memory {
    QString source;
    QString rendered;
    bool has_source = false;
    bool has_rendered = false;
};

struct WidgetMemory {
    Memory text;
    Memory placeholder;
    Memory tooltip;
    Memory accessible;
    Memory description;
    std::vector<Memory> combo;
    std::vector<Memory> tab;
};

// The memory of every widget the pass has written to, on the interface thread
// only. An entry leaves with its widget.
QHash<const QWidget *, WidgetMemory> &memories()
{
    static QHash<const QWidget *, WidgetMemory> store;
    return store;
}

WidgetMemory *find_memory(const QWidget *widget)
{
    auto &store = memories();
    const auto it = store.find(widget);
    return it == store.end() ? nullptr : &it.value();
}

WidgetMemory &memory_of(QWidget *widget)
{
    auto &store = memories();
    auto it = store.find(widget);
    if (it == store.end()) {
        it = store.insert(widget, WidgetMemory{});
        const QWidget *key = widget;
        QObject::connect(widget, &QObject::destroyed, [key] { memories().remove(key); });
    }
    return it.value();
}

using SurfaceOf = Memory &(*)(WidgetMemory &, int);

Memory &text_surface(WidgetMemory &m, int)
{
    return m.text;
}
Memory &placeholder_surface(WidgetMemory &m, int)
{
    return m.placeholder;
}
Memory &tooltip_surface(WidgetMemory &m, int)
{
    return m.tooltip;
}
Memory &accessible_surface(WidgetMemory &m, int)
{
    return m.accessible;
}
Memory &description_surface(WidgetMemory &m, int)
{
    return m.description;
}

Memory &indexed(std::vector<Memory> &items, int index)
{
    if (items.size() <= size_t(index))
        items.resize(size_t(index) + 1);
    return items[size_t(index)];
}

Memory &combo_surface(WidgetMemory &m, int index)
{
    return indexed(m.combo, index);
}
Memory &tab_surface(WidgetMemory &m, int index)
{
    return indexed(m.tab, index);
}

// One surface of one widget: decides the source, returns the text to show,
// and keeps the memory up to date. `write` is called only when the widget
// must change.
template <typename Translate, typename Write>
void translate_surface(QWidget *widget, SurfaceOf surface, int index, const QString &current,
                       Translate &&translate_fn, Write &&write)
{
    WidgetMemory *existing = find_memory(widget);
    if (existing == nullptr && current.isEmpty()) {
        // Nothing shown and nothing remembered: remembering an empty source
        // and rendering it unchanged is the same as no memory.
        return;
    }
    Memory *memory = existing ? &surface(*existing, index) : nullptr;
    const bool has_rendered = memory && memory->has_rendered;
    QString source;
    bool take_current = false;
    if (has_rendered && current != memory->rendered) {
        // The page has written a new text since the last pass.
        take_current = true;
    } else if (memory && memory->has_source) {
        source = memory->source;
    } else if (!has_rendered && current.isEmpty()) {
        return;
    } else {
        take_current = true;
    }
    if (memory == nullptr)
        memory = &surface(memory_of(widget), index);
    if (take_current) {
        source = current;
        memory->source = current;
        memory->has_source = true;
    }
    const QString translated = translate_fn(source);
    if (current != translated) {
        const QPointer<QWidget> alive(widget);
        write(translated);
        if (!alive) {
            return; // page code run by the write deleted the widget
        }
        // The write may have run page code that changed the store.
        memory = &surface(memory_of(widget), index);
    }
    if (!memory->has_rendered || memory->rendered != translated) {
        memory->rendered = translated;
        memory->has_rendered = true;
    }
}

void apply_widget(const LanguageManager &manager, QWidget *widget)
{
    const auto tr_fn = [&manager](const QString &source) { return manager.text(source); };
    const QPointer<QWidget> alive(widget);

    if (auto *label = qobject_cast<QLabel *>(widget)) {
        translate_surface(widget, text_surface, 0, label->text(), tr_fn,
                          [label](const QString &t) { label->setText(t); });
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        translate_surface(widget, text_surface, 0, button->text(), tr_fn,
                          [button](const QString &t) { button->setText(t); });
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        translate_surface(widget, placeholder_surface, 0, edit->placeholderText(), tr_fn,
                          [edit](const QString &t) { edit->setPlaceholderText(t); });
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        for (int i = 0; alive && i < combo->count(); ++i) {
            translate_surface(widget, combo_surface, i, combo->itemText(i), tr_fn,
                              [combo, i](const QString &t) { combo->setItemText(i, t); });
        }
    } else if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
        for (int i = 0; alive && i < tabs->count(); ++i) {
            translate_surface(widget, tab_surface, i, tabs->tabText(i), tr_fn,
                              [tabs, i](const QString &t) { tabs->setTabText(i, t); });
        }
    }

    if (!alive) {
        return;
    }
    const QString tooltip = widget->toolTip();
    if (!tooltip.isEmpty()) {
        translate_surface(widget, tooltip_surface, 0, tooltip, tr_fn,
                          [widget](const QString &t) { widget->setToolTip(t); });
    }
    if (!alive) {
        return;
    }
    const QString accessible = widget->accessibleName();
    if (!accessible.isEmpty()) {
        translate_surface(widget, accessible_surface, 0, accessible, tr_fn,
                          [widget](const QString &t) { widget->setAccessibleName(t); });
    }
    if (!alive) {
        return;
    }
    // A painted value read as the description ("3D FIX" on the GNSS tile).
    const QString description = widget->accessibleDescription();
    if (!description.isEmpty()) {
        translate_surface(widget, description_surface, 0, description, tr_fn,
                          [widget](const QString &t) { widget->setAccessibleDescription(t); });
    }
}

} // namespace

void apply_translation(const LanguageManager *manager, QWidget *root)
{
    if (manager == nullptr || root == nullptr) {
        return;
    }
    // Writing a text can run page code synchronously (a combo box emits
    // currentTextChanged when its current item is renamed); should that code
    // delete widgets, the guarded list skips them instead of touching freed
    // memory.
    const QList<QWidget *> found = root->findChildren<QWidget *>();
    std::vector<QPointer<QWidget>> descendants(found.cbegin(), found.cend());
    apply_widget(*manager, root);
    for (const QPointer<QWidget> &widget : descendants) {
        if (!widget.isNull()) {
            apply_widget(*manager, widget.data());
        }
    }
}

std::optional<RememberedText> remembered_text(const QWidget *widget, TextSurface surface, int index)
{
    WidgetMemory *memory = find_memory(widget);
    if (memory == nullptr)
        return std::nullopt;
    const Memory *m = nullptr;
    switch (surface) {
    case TextSurface::Text:
        m = &memory->text;
        break;
    case TextSurface::Placeholder:
        m = &memory->placeholder;
        break;
    case TextSurface::Tooltip:
        m = &memory->tooltip;
        break;
    case TextSurface::AccessibleName:
        m = &memory->accessible;
        break;
    case TextSurface::AccessibleDescription:
        m = &memory->description;
        break;
    case TextSurface::ComboItem:
        m = size_t(index) < memory->combo.size() ? &memory->combo[size_t(index)] : nullptr;
        break;
    case TextSurface::Tab:
        m = size_t(index) < memory->tab.size() ? &memory->tab[size_t(index)] : nullptr;
        break;
    }
    if (m == nullptr || (!m->has_source && !m->has_rendered))
        return std::nullopt;
    return RememberedText{m->source, m->rendered};
}

} // namespace tolvane
