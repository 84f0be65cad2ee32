#pragma once

// The configuration page: the flight parameters of the connected flight
// computer, written only after a listed difference and a confirmation and
// verified by the service's read-back; on its right the device clock and the
// pyro channel test.
//
// The form mirrors the device while it holds no edits of its own: every
// control shows the value read from the device on this connection. Edits
// are this page's source in a ConfigEditor (the keys whose form value
// differs from the device's), so the leave guard and the top bar see them
// and another page's write does not take them away. The form is loaded from
// the device once on every connection, whatever other pages hold.

#include "core/device_service_types.h"
#include "core/fieldmap.h"
#include "core/state.h"
#include "ui/pages/base.h"

#include <QList>
#include <QString>
#include <QStringList>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tolvane {

class Card;
class ClockCard;
class ConfigEditor;
class DurationSlider;
class IconTitle;
class PyroTestCard;
class ToggleSwitch;
class ValueStepper;

class ConfigurationPage : public BasePage {
    Q_OBJECT
public:
    // The name under which the page marks its unsent edits with the service.
    static const QString EDIT_SOURCE;
    static constexpr int COMPACT_HEIGHT = 640;

    explicit ConfigurationPage(const PageContext &context, QWidget *parent = nullptr);

    void build() override;
    void refresh() override;
    bool can_navigate_away() override;
    void on_palette() override;

    // "Cihazdan oku" and "Cihaz" gönder".
    void read_from_device();
    void send_to_device();

    // The mapping a send would write for a device state.
    FieldMap collect(const DeviceState &state) const;
    // One line per written key whose value differs from the device's, in
    // the written order: "• label:  old  →  new".
    QStringList difference_lines(const FieldMap &written, const DeviceState &state) const;
    // A value of a configuration key as the difference list shows it.
    static QString value_text(const QString &key, const QVariant &value);
    static QString label_for(const QString &key);

    void set_dual_deploy(bool dual, bool initial);
    bool is_dual_deploy() const { return _dual; }
    bool is_compact() const { return _compact; }
    bool is_reading() const;
    bool is_writing() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_stage(const QString &icon, const QString &title, const QString &description);
    void _field(QWidget *stage, const QString &caption, QWidget *control, const QString &tooltip = QString());
    void _load(const DeviceState &state);
    void _form_changed();
    void _mark_unsent();
    void _apply_density();
    bool _is_v2(const DeviceState &state) const { return state.info.proto_version >= 2; }
    bool _form_ready(const DeviceState &state) const;
    QString _setting(const QString &key, const QString &fallback) const;
    void _store(const QString &key, const QVariant &value);
    void _on_write(const RequestResult &result);
    void _on_read(const RequestResult &result);

    bool _dual = true;
    bool _loading = false;
    bool _compact = false;
    // The controls (tests find them by the names a screen reader reads).
    Card *_parameters = nullptr;
    QPushButton *_read_button = nullptr;
    QPushButton *_send_button = nullptr;
    ToggleSwitch *_dual_switch = nullptr;
    QLabel *_scheme_hint = nullptr;
    QWidget *_main_stage = nullptr;
    DurationSlider *_apogee_ms = nullptr;
    ValueStepper *_main_altitude = nullptr;
    DurationSlider *_main_ms = nullptr;
    ValueStepper *_safety_altitude = nullptr;
    DurationSlider *_buzzer = nullptr;
    DurationSlider *_led = nullptr;
    Card *_alerts = nullptr;
    ClockCard *_clock_card = nullptr;
    PyroTestCard *_pyro_card = nullptr;
    // This page's unsent edits and its reads and writes.
    ConfigEditor *_editor = nullptr;
    // The connection the form was last loaded on (0: not on this one).
    quint64 _loaded_session = 0;
    DeviceState _state;
    QList<QVBoxLayout *> _stage_layouts;
    QVBoxLayout *_scheme_layout = nullptr;
    QHBoxLayout *_columns = nullptr;
    QVBoxLayout *_right = nullptr;
};

} // namespace tolvane
