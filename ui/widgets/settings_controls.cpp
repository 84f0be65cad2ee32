/*
 * Lays out settings controls. A loose value comparison lets a segmented button row and a combo box
 * find the option that matches a stored value, even when one side holds a number and the other
 * holds text. A preference line places a title, its control and an optional hint, with fixed
 * heights set by density. It also moves the description and any disabled reason into tooltips.
 */
#include "ui/widgets/settings_controls.h"

#include "ui/widgets/accessible.h"
#include "ui/widgets/components.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace tolvane {

namespace {

bool is_number(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

} // namespace

bool option_values_equal(const QVariant &a, const QVariant &b)
{
    // An invalid value never matches, not even another invalid one.
    if (!a.isValid() || !b.isValid())
        return false;
    if (is_number(a) && is_number(b))
        return a.toDouble() == b.toDouble();
    if (is_number(a) != is_number(b)) {
        // A number against a text: equal only when the text is that number.
        bool ok = false;
        // For example, 3 against "3.0" matches, but 0 against "abc" does not, because the
        // conversion fails.
        const double n = (is_number(a) ? b : a).toString().toDouble(&ok);
        return ok && n == (is_number(a) ? a : b).toDouble();
    }
    // Two non-numbers compare as text, so "3" and "3.0" do not match.
    return a.toString() == b.toString();
}

// ---------------------------------------------------------------- SegmentedControl

SegmentedControl::SegmentedControl(const ChoiceOptions &options, const QVariant &value, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("segmentedControl"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    _group = new QButtonGroup(this);
    _group->setExclusive(true);
    for (int i = 0; i < options.size(); ++i) {
        const auto &[option_value, label] = options[i];
        auto *b = new QPushButton(this);
        // One choice of several; activated through accessibility it clicks.
        mark_click_accessible(b, QAccessible::RadioButton);
        b->setText(label);
        b->setObjectName(QStringLiteral("segment"));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(28);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The button id is the option's index, which is how idClicked maps back into _values.
        _group->addButton(b, i);
        row->addWidget(b);
        buttons.append({option_value, b});
        _values.append(option_value);
    }
    // Only a user click emits valueChanged; set_value checks a button without emitting anything.
    connect(_group, &QButtonGroup::idClicked, this, [this](int id) {
        if (id >= 0 && id < _values.size())
            emit valueChanged(_values[id]);
    });
    if (value.isValid())
        set_value(value);
}

QVariant SegmentedControl::value() const
{
    const int id = _group->checkedId();
    // No button is checked until a value matches, and then an invalid QVariant is returned.
    if (id < 0 || id >= _values.size())
        return QVariant();
    return _values[id];
}

void SegmentedControl::set_value(const QVariant &value)
{
    // A value matching no option leaves the current choice unchanged.
    if (QPushButton *b = button(value))
        b->setChecked(true);
}

void SegmentedControl::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    // Each segment button is also set, beyond the container widget itself.
    for (const auto &entry : buttons)
        entry.second->setEnabled(enabled);
}

QPushButton *SegmentedControl::button(const QVariant &value) const
{
    for (const auto &entry : buttons) {
        // The first option that matches wins when several match.
        if (option_values_equal(entry.first, value))
            return entry.second;
    }
    return nullptr;
}

// ---------------------------------------------------------------- PreferenceLine

PreferenceLine::PreferenceLine(const QString &title, QWidget *control_, const QString &description_,
                               const QString &hint_, QWidget *parent)
    : QWidget(parent), control(control_), description(description_), _hint_text(hint_)
{
    setObjectName(QStringLiteral("settingsLine"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("settingsLineLabel"));
    label->setMinimumWidth(0);
    // An ignored horizontal policy lets a long title shrink instead of widening the row.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(label, 1);
    // The line takes ownership of the caller's control.
    control->setParent(this);
    row->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(row);
    hint = new QLabel(hint_, this);
    hint->setObjectName(QStringLiteral("settingsLineHint"));
    hint->setMinimumWidth(0);
    hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(hint);

    label->setToolTip(description);
    _control_had_tooltip = !control->toolTip().isEmpty();
    // A tooltip the control already had is kept in preference to the description.
    if (!_control_had_tooltip)
        control->setToolTip(description);
    control->setAccessibleName(title);
    // Sets the initial height, so a line is sized correctly before any density change.
    set_density(false);
}

void PreferenceLine::set_density(bool compact)
{
    const bool has_hint = !_hint_text.isEmpty();
    hint->setVisible(has_hint);
    // Without a hint the height is NO_HINT_HEIGHT whatever the density; only lines with a hint use
    // the compact or normal height.
    setFixedHeight(!has_hint ? NO_HINT_HEIGHT : (compact ? COMPACT_HEIGHT : LINE_HEIGHT));
    control->setFixedWidth(compact ? COMPACT_CONTROL_WIDTH : CONTROL_WIDTH);
}

void PreferenceLine::set_row_enabled(bool enabled, const QString &reason)
{
    control->setEnabled(enabled);
    for (QLabel *l : {label, hint}) {
        l->setProperty("disabled", enabled ? QStringLiteral("false") : QStringLiteral("true"));
        repolish(l);
    }
    // The reason is shown only when the row is disabled and a reason was given; otherwise the
    // description is shown.
    const QString tip = (!enabled && !reason.isEmpty()) ? reason : description;
    label->setToolTip(tip);
    control->setToolTip(tip);
}

QComboBox *select_control(const ChoiceOptions &options, const QVariant &value, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("settingsSelect"));
    int current = -1;
    for (int i = 0; i < options.size(); ++i) {
        // Each item carries its option value as item data.
        combo->addItem(options[i].second, options[i].first);
        if (current < 0 && option_values_equal(options[i].first, value))
            current = i;
    }
    // With no match the first option is selected. With no options the combo stays empty and no
    // index is set.
    if (current < 0)
        current = 0;
    if (combo->count() > 0)
        combo->setCurrentIndex(current);
    return combo;
}

} // namespace tolvane
