#pragma once

// The preference controls of the settings page: a segmented choice, a
// preference line with a fixed control column, and a select box bound to
// option values.

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QList>
#include <QPair>
#include <QPushButton>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace tolvane {

// An option of a choice: its value (text or number) and its label.
using ChoiceOption = QPair<QVariant, QString>;
using ChoiceOptions = QList<ChoiceOption>;

// Option values compare equal when they hold the same number or the same text.
bool option_values_equal(const QVariant &a, const QVariant &b);

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const ChoiceOptions &options, const QVariant &value = QVariant(),
                              QWidget *parent = nullptr);

    // The value of the checked segment; an invalid QVariant when none is checked.
    QVariant value() const;
    // Checks the segment of `value` without a signal; an unknown value changes nothing.
    void set_value(const QVariant &value);
    void setEnabled(bool enabled);

    // The button of an option value, or null.
    QPushButton *button(const QVariant &value) const;

    // Option value → button, in option order.
    QList<QPair<QVariant, QPushButton *>> buttons;

signals:
    void valueChanged(const QVariant &value);

private:
    QList<QVariant> _values;
    QButtonGroup *_group = nullptr;
};

class PreferenceLine : public QWidget {
    Q_OBJECT
public:
    PreferenceLine(const QString &title, QWidget *control, const QString &description = QString(),
                   const QString &hint = QString(), QWidget *parent = nullptr);

    static constexpr int CONTROL_WIDTH = 240;
    static constexpr int COMPACT_CONTROL_WIDTH = 196;
    static constexpr int LINE_HEIGHT = 62;
    static constexpr int COMPACT_HEIGHT = 46;
    static constexpr int NO_HINT_HEIGHT = 34;

    void set_density(bool compact);
    void set_row_enabled(bool enabled, const QString &reason = QString());

    QWidget *control = nullptr;
    QLabel *label = nullptr;
    QLabel *hint = nullptr;
    QString description;

private:
    QString _hint_text;
    bool _control_had_tooltip = false;
};

// A combo box (object name "settingsSelect") whose items show the labels and
// carry the option values as item data; the current item is the one of
// `value`, or the first.
QComboBox *select_control(const ChoiceOptions &options, const QVariant &value, QWidget *parent = nullptr);

} // namespace tolvane
