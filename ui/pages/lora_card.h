#pragma once

// The card of one device on the LoRa page: a header with the device's
// identity and its own read and send buttons, the editable radio fields in
// one column, and the fixed radio profile as read-only tiles. A flight
// computer's card also holds the communication switch, the destination
// address and the telemetry interval. The card keeps its own draft and never
// talks to a service: the page reads and sends through the registry.

#include "core/fieldmap.h"
#include "lora/lora_devices.h"
#include "lora/lora_model.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tolvane {

class Divider;
class ThemedIcon;
class ToggleSwitch;
class ValueStepper;

// A combo box that leaves the mouse wheel to its parent.
class NoWheelComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent *event) override;
};

// One fixed setting: its name and value; state "differ" when the device
// deviates from it.
class ProfileTile : public QFrame {
    Q_OBJECT
public:
    ProfileTile(const FixedParameter &parameter, QWidget *parent = nullptr);
    void set_compact(bool compact);
    void set_differs(bool differs);
    bool differs() const { return _differs; }
    QString key() const { return _key; }

private:
    // Its name and value (tests find them by object name).
    QLabel *_label = nullptr;
    QLabel *_value = nullptr;
    QString _key;
    bool _compact = false;
    bool _differs = false;
    QVBoxLayout *_column = nullptr;
    QHBoxLayout *_line = nullptr;
};

// One field row: caption and hint on the left, an optional side label, and
// the control in a fixed-width holder so that every row lines up.
class RowField : public QWidget {
    Q_OBJECT
public:
    RowField(const QString &caption, const QString &hint, QWidget *control, QLabel *side = nullptr,
             QWidget *parent = nullptr);
    void set_compact(bool compact);
    // The row's control.
    QWidget *control() const { return _control; }

private:
    QLabel *_caption = nullptr;
    QLabel *_hint = nullptr;
    QWidget *_control = nullptr;
    QWidget *_holder = nullptr;
};

class DeviceBench : public QFrame {
    Q_OBJECT
public:
    DeviceBench(const QString &key, bool flight_computer, QWidget *parent = nullptr);

    QString key() const { return _key; }
    bool flight_computer() const { return _flight_computer; }

    // Shows the device: identity, status, buttons; a clean card loads the
    // device's values when they were read on its current connection.
    void apply(const ManagedLoRaDevice &device, const Palette &palette);
    // Blanks the values of a device that is not ready, and undoes it.
    void clear_values();
    void restore_values();
    bool blank() const { return _blank; }

    // The LoRa write: the fields the device reported, the fixed profile, and
    // the fields the operator edited. Absent when the key text is invalid.
    std::optional<FieldMap> collect(const ManagedLoRaDevice &device) const;
    // The telemetry interval when the operator changed it, else absent.
    std::optional<int> edited_telemetry_interval() const;
    // The communication switch when the operator changed it, else absent.
    std::optional<bool> edited_comms_enabled() const;
    bool comms_enabled() const;

    // One edited field as a send's confirmation lists it: its caption, the
    // device's value and the value that will be written.
    struct Change {
        QString caption;
        QString before;
        QString after;
    };
    // The fields the operator changed that differ from the device's values,
    // in field order (the communication switch and the interval included;
    // the encryption key is shown on its own).
    QList<Change> changes(const ManagedLoRaDevice &device) const;
    // The encryption key as typed (spaces trimmed); empty when left blank.
    QString typed_key() const;

    // The narrowest this card can be with its tiles in that many columns.
    int width_for(int tile_columns) const;

    void apply_profile(const QSet<QString> &drift_keys);
    void set_tile_columns(int columns);
    int tile_columns() const { return _columns; }
    void set_compact(bool compact);
    bool compact() const { return _compact; }
    void attach_palette(const Palette &palette);

    bool dirty() const { return _dirty; }
    void set_dirty(bool dirty);
    bool sending() const { return _sending; }
    void set_sending(bool sending) { _sending = sending; }

    // The frequency label's text for a channel ("873,125 MHz").
    static QString frequency_text(int channel);
    // The rate label's text for an interval ("≈ 2,0 Hz").
    static QString rate_text(int interval_ms);

    // The field rows and the fixed-setting tiles, in order.
    const QList<RowField *> &rows() const { return _rows; }
    const QList<ProfileTile *> &tiles() const { return _tiles; }

signals:
    void readRequested(const QString &key);
    void writeRequested(const QString &key);
    void dirtyChanged();
    // The telemetry interval or the communication switch (configuration
    // fields of the board, not LoRa settings) was edited.
    void configEdited();

private:
    void _build();
    void _load(const ManagedLoRaDevice &device);
    void _edited(const QString &field);
    void _update_frequency();
    void _update_rate();
    void _update_comms_hint();
    void _arrange_tiles();
    void _set_mark(const QString &text, const QString &state);

    // The controls (tests find them by the names a screen reader reads or by
    // object name).
    QLabel *_badge = nullptr;
    QLabel *_name = nullptr;
    QLabel *_mark = nullptr;
    QLabel *_role = nullptr;
    QLabel *_meta = nullptr;
    QPushButton *_read_button = nullptr;
    QPushButton *_send_button = nullptr;
    ToggleSwitch *_comms_switch = nullptr;
    QLabel *_comms_hint = nullptr;
    ValueStepper *_address = nullptr;
    ValueStepper *_dest_address = nullptr;
    ValueStepper *_channel = nullptr;
    QLabel *_frequency = nullptr;
    ValueStepper *_net_id = nullptr;
    NoWheelComboBox *_tx_power = nullptr;
    QLineEdit *_crypt_key = nullptr;
    ValueStepper *_telemetry = nullptr;
    QLabel *_rate = nullptr;
    QList<RowField *> _rows;
    QList<ProfileTile *> _tiles;
    QString _key;
    bool _flight_computer;
    bool _loading = false;
    bool _dirty = false;
    bool _sending = false;
    bool _blank = false;
    bool _compact = false;
    int _columns = 6;
    QString _model_icon = QStringLiteral("radio-tower");
    QString _mark_state;
    // The fields the operator changed since the last load: only these
    // replace the device's values in a send.
    QSet<QString> _touched;
    Palette _palette;
    QVBoxLayout *_v = nullptr;
    QWidget *_comms_block = nullptr;
    QVBoxLayout *_comms_layout = nullptr;
    QWidget *_profile = nullptr;
    QVBoxLayout *_profile_layout = nullptr;
    QGridLayout *_grid = nullptr;
    QList<Divider *> _grid_dividers;
    ThemedIcon *_badge_icon = nullptr;
};

} // namespace tolvane
