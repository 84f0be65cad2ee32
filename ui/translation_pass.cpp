#include "ui/translation_pass.h"

#include "text/i18n.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QTabBar>
#include <QVariant>
#include <QWidget>

#include <vector>

namespace tolvane {

namespace {

// ---------------------------------------------------------------------------
// Per-widget memory

struct SurfaceKeys {
    QByteArray source;
    QByteArray rendered;
};

SurfaceKeys surface_keys(const char *surface)
{
    return {QByteArray("_i18n_") + surface + "_source", QByteArray("_i18n_") + surface + "_rendered"};
}

const SurfaceKeys &text_keys()
{
    static const SurfaceKeys keys = surface_keys("text");
    return keys;
}

const SurfaceKeys &placeholder_keys()
{
    static const SurfaceKeys keys = surface_keys("placeholder");
    return keys;
}

const SurfaceKeys &tooltip_keys()
{
    static const SurfaceKeys keys = surface_keys("tooltip");
    return keys;
}

const SurfaceKeys &accessible_keys()
{
    static const SurfaceKeys keys = surface_keys("accessible");
    return keys;
}

const SurfaceKeys &description_keys()
{
    static const SurfaceKeys keys = surface_keys("description");
    return keys;
}

// Keys of per-index surfaces ("combo", "tab"); the first indices are built
// once so that a pass allocates nothing for them.
class IndexedKeys {
public:
    explicit IndexedKeys(const char *kind) : _kind(kind)
    {
        for (int i = 0; i < PREBUILT; ++i) {
            _keys.push_back(build(i));
        }
    }
    SurfaceKeys at(int index) const { return index < PREBUILT ? _keys[size_t(index)] : build(index); }

private:
    static constexpr int PREBUILT = 64;
    SurfaceKeys build(int index) const
    {
        const QByteArray stem = QByteArray("_i18n_") + _kind + '_' + QByteArray::number(index);
        return {stem + "_source", stem + "_rendered"};
    }
    const char *_kind;
    std::vector<SurfaceKeys> _keys;
};

const IndexedKeys &combo_keys()
{
    static const IndexedKeys keys("combo");
    return keys;
}

const IndexedKeys &tab_keys()
{
    static const IndexedKeys keys("tab");
    return keys;
}

// One surface of one widget: decides the source, returns the text to show,
// and keeps the memory up to date. `write` is called only when the widget
// must change. Reads two properties when nothing changed.
template <typename Translate, typename Write>
void translate_surface(QWidget *widget, const SurfaceKeys &keys, const QString &current,
                       Translate &&translate_fn, Write &&write)
{
    const QVariant rendered_value = widget->property(keys.rendered.constData());
    const bool has_rendered = rendered_value.isValid();
    const QString rendered = has_rendered ? rendered_value.toString() : QString();
    QString source;
    bool take_current = false;
    if (has_rendered && current != rendered) {
        // The page has written a new text since the last pass.
        take_current = true;
    } else {
        const QVariant remembered = widget->property(keys.source.constData());
        if (remembered.isValid()) {
            source = remembered.toString();
        } else if (!has_rendered && current.isEmpty()) {
            // Nothing shown and nothing remembered: remembering an empty
            // source and rendering it unchanged is the same as no memory.
            return;
        } else {
            take_current = true;
        }
    }
    if (take_current) {
        source = current;
        widget->setProperty(keys.source.constData(), current);
    }
    const QString translated = translate_fn(source);
    if (current != translated) {
        const QPointer<QWidget> alive(widget);
        write(translated);
        if (!alive) {
            return; // page code run by the write deleted the widget
        }
    }
    if (!has_rendered || rendered != translated) {
        widget->setProperty(keys.rendered.constData(), translated);
    }
}

void apply_widget(const LanguageManager &manager, QWidget *widget)
{
    const auto tr_fn = [&manager](const QString &source) { return manager.text(source); };
    const QPointer<QWidget> alive(widget);

    if (auto *label = qobject_cast<QLabel *>(widget)) {
        translate_surface(widget, text_keys(), label->text(), tr_fn,
                          [label](const QString &t) { label->setText(t); });
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        translate_surface(widget, text_keys(), button->text(), tr_fn,
                          [button](const QString &t) { button->setText(t); });
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        translate_surface(widget, placeholder_keys(), edit->placeholderText(), tr_fn,
                          [edit](const QString &t) { edit->setPlaceholderText(t); });
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        for (int i = 0; alive && i < combo->count(); ++i) {
            translate_surface(widget, combo_keys().at(i), combo->itemText(i), tr_fn,
                              [combo, i](const QString &t) { combo->setItemText(i, t); });
        }
    } else if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
        for (int i = 0; alive && i < tabs->count(); ++i) {
            translate_surface(widget, tab_keys().at(i), tabs->tabText(i), tr_fn,
                              [tabs, i](const QString &t) { tabs->setTabText(i, t); });
        }
    }

    if (!alive) {
        return;
    }
    const QString tooltip = widget->toolTip();
    if (!tooltip.isEmpty()) {
        translate_surface(widget, tooltip_keys(), tooltip, tr_fn,
                          [widget](const QString &t) { widget->setToolTip(t); });
    }
    if (!alive) {
        return;
    }
    const QString accessible = widget->accessibleName();
    if (!accessible.isEmpty()) {
        translate_surface(widget, accessible_keys(), accessible, tr_fn,
                          [widget](const QString &t) { widget->setAccessibleName(t); });
    }
    if (!alive) {
        return;
    }
    // A painted value read as the description ("3D FIX" on the GNSS tile).
    const QString description = widget->accessibleDescription();
    if (!description.isEmpty()) {
        translate_surface(widget, description_keys(), description, tr_fn,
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

} // namespace tolvane
