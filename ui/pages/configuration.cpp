/*
 * Builds the configuration page and keeps its flight-parameter form in step with the device
 * snapshot. The left column holds the deploy scheme, the apogee, main and safety stages, and the
 * buzzer and LED sliders; the right column holds the clock and pyro cards. When the form holds no
 * edits, or a new connection starts, `refresh` reloads it through `_load`. Operator changes pass
 * through `_form_changed` and `_mark_unsent`, which put the full `collect` map into the
 * `ConfigEditor`. `send_to_device` lists the differences, asks for confirmation, checks the
 * snapshot again and writes; `_on_write` and `_on_read` then refresh. The on-time, safety and
 * deploy values are also mirrored into QSettings.
 */
#include "ui/pages/configuration.h"

#include "core/config_editor.h"
#include "core/device_fields.h"
#include "core/device_service.h"
#include "text/display_text.h"
#include "text/units.h"
#include "ui/pages/configuration_clock.h"
#include "ui/pages/configuration_pyro.h"
#include "ui/pages/page_text.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tolvane {

// `_load` looks up `state.unsent_edits` under this key, so edits made here are laid back over the
// device's values when the form reloads.
const QString ConfigurationPage::EDIT_SOURCE = u"configuration"_s;

namespace {

// Read once in `build` to seed the apogee slider; every later slider change writes it back.
const QString KEY_APOGEE_MS = u"configuration/channel_open_ms"_s;
const QString KEY_MAIN_MS = u"configuration/main_channel_open_ms"_s;
const QString KEY_SAFETY = u"configuration/min_altitude_m"_s;
const QString KEY_DEPLOY = u"configuration/deploy_mode"_s;
// Written as "true" only after a successful write to a board with protocol version 2 or higher.
const QString KEY_MIGRATED = u"configuration/v2_migrated"_s;

// Both on-time sliders use this caption; `build` later gives them distinct accessible names.
const QString ON_TIME_CAPTION = u"Ateşleme kanalı açık kalma süresi"_s;

// Keys in the order the difference list names them; any other written key
// follows in the written order.
const QStringList LISTED_KEYS = {
    u"main_deploy_altitude"_s,   u"buzzer_volume"_s,        u"led_brightness"_s,    u"deploy_mode"_s,
    u"apogee_channel_open_ms"_s, u"main_channel_open_ms"_s, u"safety_altitude_m"_s, u"gnss_time_sync"_s,
};

// Percent of a full scale, halves to the even neighbour ("%62" for 80 of 128).
int percent_even(int value, int full)
{
    // `nearbyint` follows the current rounding mode, which defaults to ties-to-even. So 80 of 128
    // gives 62.5, which becomes 62, and 81 gives 63.28, which becomes 63. The LED slider uses
    // `qRound` instead.
    return int(std::nearbyint(value * 100.0 / full));
}

QString on_off(const QVariant &value)
{
    // A value counts as on if either its bool or its integer reading is nonzero.
    return value.toBool() || value.toLongLong() != 0 ? u"Açık"_s : u"Kapalı"_s;
}

QString duration_text(qint64 ms)
{
    // Durations under one second show as whole milliseconds, for example "400 ms".
    if (ms < 1000)
        return QString::number(ms) + u" ms"_s;
    // Seconds in the interface language's separators, without trailing zeros.
    const QString language = active_language();
    // The decimals follow the trailing zeros of `ms`: 2000 gives 0 decimals, 1500 gives 1, 1250
    // gives 2 and 1234 gives 3.
    return format_number(ms / 1000.0, ms % 1000 == 0 ? 0 : (ms % 100 == 0 ? 1 : (ms % 10 == 0 ? 2 : 3)),
                         language) +
           u" sn"_s;
}

// Parses the trimmed text and falls back when the parse fails, then clamps either result. For
// example, "9000" with high 8000 gives 8000, and "abc" gives the fallback clamped into range.
int stored_int(const QString &text, int fallback, int low, int high)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return std::clamp(ok ? value : fallback, low, high);
}

} // namespace

// The widgets are built here, so every member pointer is set before `refresh` or any other method
// can run.
ConfigurationPage::ConfigurationPage(const PageContext &context, QWidget *parent) : BasePage(context, parent)
{
    set_title(u"Konfigürasyon"_s);
    set_subtitle(u"Operasyonel uçuş ayarları; değişiklikler Gönder ile yazılır"_s);
    build();
}

// Without a settings store the fallback is returned, so the form still starts from defaults.
QString ConfigurationPage::_setting(const QString &key, const QString &fallback) const
{
    QSettings *store = settings_store();
    return store ? store->value(key, fallback).toString() : fallback;
}

// Writes are dropped when there is no settings store.
void ConfigurationPage::_store(const QString &key, const QVariant &value)
{
    if (QSettings *store = settings_store())
        store->setValue(key, value);
}

// Creates a stage with an icon-and-title header and uses the description as its tooltip. The
// layout is kept in `_stage_layouts` so `_apply_density` can change its spacing. The returned
// widget has no parent until the caller adds it to a layout.
QWidget *ConfigurationPage::_stage(const QString &icon, const QString &title, const QString &description)
{
    auto *stage = new QWidget;
    stage->setObjectName(u"flightStage"_s);
    stage->setToolTip(description);
    auto *layout = new QVBoxLayout(stage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->addWidget(new ThemedIcon(icon, 18, true));
    auto *label = new QLabel(title);
    label->setObjectName(u"flightStageTitle"_s);
    header->addWidget(label);
    header->addStretch(1);
    layout->addLayout(header);
    _stage_layouts << layout;
    return stage;
}

// The stage must come from `_stage`, because its layout is cast to `QVBoxLayout` without a check.
void ConfigurationPage::_field(QWidget *stage, const QString &caption, QWidget *control,
                               const QString &tooltip)
{
    auto *label = new QLabel(caption);
    label->setObjectName(u"configFieldLabel"_s);
    auto *layout = static_cast<QVBoxLayout *>(stage->layout());
    layout->addWidget(label);
    layout->addWidget(control);
    // For a `ValueStepper`, the buddy and accessible name go to the inner spin box, so the label's
    // shortcut and screen readers reach the editable control.
    if (auto *stepper = qobject_cast<ValueStepper *>(control)) {
        label->setBuddy(stepper->spin_box());
        stepper->spin_box()->setAccessibleName(caption);
    } else {
        label->setBuddy(control);
        control->setAccessibleName(caption);
    }
    if (!tooltip.isEmpty())
        control->setToolTip(tooltip);
}

// The order of steps matters. Controls get their stored values before any signal is connected.
// `_main_stage` exists before `set_dual_deploy` touches it. The dirty-marking connections come
// last, so none of these setup values becomes an edit.
void ConfigurationPage::build()
{
    body()->setContentsMargins(16, 10, 16, 14);
    body()->setSpacing(8);
    _columns = new QHBoxLayout;
    _columns->setSpacing(10);
    auto *left = new QVBoxLayout;
    left->setSpacing(8);
    _right = new QVBoxLayout;
    _right->setSpacing(10);
    // The left column takes 7 parts of the width and the right column 5.
    _columns->addLayout(left, 7);
    _columns->addLayout(_right, 5);
    body()->addLayout(_columns, 1);

    // ---- Flight parameters
    _parameters = new Card;
    _parameters->setObjectName(u"configParameters"_s);
    _parameters->column()->setContentsMargins(16, 12, 16, 11);
    _parameters->column()->setSpacing(9);
    auto *header = new QHBoxLayout;
    header->addWidget(new IconTitle(u"Uçuş parametreleri"_s, u"sliders-horizontal"_s), 1);
    _read_button = new QPushButton(u"Cihazdan oku"_s);
    _read_button->setObjectName(u"ghost"_s);
    _read_button->setMinimumHeight(34);
    _send_button = new QPushButton(u"Cihaza gönder"_s);
    _send_button->setObjectName(u"primary"_s);
    _send_button->setMinimumHeight(34);
    header->addWidget(_read_button);
    header->addWidget(_send_button);
    _parameters->column()->addLayout(header);

    auto *scheme = new QWidget;
    _scheme_layout = new QVBoxLayout(scheme);
    _scheme_layout->setContentsMargins(0, 0, 0, 0);
    _scheme_layout->setSpacing(4);
    auto *scheme_row = new QHBoxLayout;
    auto *scheme_caption = new QLabel(u"Çift deploy"_s);
    scheme_caption->setObjectName(u"flightStageTitle"_s);
    _dual_switch = new ToggleSwitch;
    _dual_switch->setAccessibleName(u"Çift deploy"_s);
    scheme_row->addWidget(scheme_caption);
    scheme_row->addStretch(1);
    scheme_row->addWidget(_dual_switch);
    _scheme_layout->addLayout(scheme_row);
    _scheme_hint = new QLabel;
    _scheme_hint->setObjectName(u"flightSchemeText"_s);
    _scheme_hint->setWordWrap(true);
    _scheme_layout->addWidget(_scheme_hint);
    _parameters->column()->addWidget(scheme);
    _parameters->column()->addWidget(new Divider);

    // The clamps match each control's range (100–8000 ms, and 500–2000 m for safety), so a stored
    // value outside it cannot push a control out of range.
    const int apogee_start = stored_int(_setting(KEY_APOGEE_MS, u"1000"_s), 1000, 100, 8000);
    const int main_start = stored_int(_setting(KEY_MAIN_MS, u"1000"_s), 1000, 100, 8000);
    const int safety_start = stored_int(_setting(KEY_SAFETY, u"500"_s), 500, 500, 2000);

    QWidget *apogee_stage = _stage(u"arrow-up-to-line"_s, u"Apogee — Drogue açılımı"_s,
                                   u"Tepe noktası algılandığında Drogue (Apogee) hattı ateşlenir."_s);
    _apogee_ms = new DurationSlider(100, 8000, 100);
    _apogee_ms->setValue(apogee_start);
    _field(apogee_stage, ON_TIME_CAPTION, _apogee_ms,
           u"Ateşleme sırasında kanalın enerjili kalacağı süre (100 ms – 8 sn)."_s);
    _parameters->column()->addWidget(apogee_stage);
    _parameters->column()->addWidget(new Divider);

    _main_stage = _stage(u"arrow-down-to-line"_s, u"Main açılımı"_s,
                         u"İniş sırasında irtifa ayarlanan değerin altına inince Main hattı ateşlenir."_s);
    // Shown in metres; the device field is this value times 100 (see `collect` and `_load`).
    _main_altitude = new ValueStepper(100, 1000, 10, u" m"_s);
    _field(_main_stage, u"Main açılma irtifası (100–1000 m)"_s, _main_altitude,
           u"Ana paraşütün açılacağı yerden yükseklik."_s);
    _main_ms = new DurationSlider(100, 8000, 100);
    _main_ms->setValue(main_start);
    _field(_main_stage, ON_TIME_CAPTION, _main_ms,
           u"Ateşleme sırasında kanalın enerjili kalacağı süre (100 ms – 8 sn)."_s);
    _parameters->column()->addWidget(_main_stage);
    _parameters->column()->addWidget(new Divider);
    // The two on-time sliders share a caption; their names tell them apart.
    _apogee_ms->setAccessibleName(label_for(u"apogee_channel_open_ms"_s));
    _main_ms->setAccessibleName(label_for(u"main_channel_open_ms"_s));

    QWidget *safety_stage =
        _stage(u"triangle-alert"_s, u"Minimum irtifa eşiği"_s,
               u"Roket bu irtifayı geçene kadar hiçbir ayrılma sinyali üretilmez (emniyet irtifası)."_s);
    _safety_altitude = new ValueStepper(500, 2000, 10, u" m"_s);
    _safety_altitude->spin_box()->setValue(safety_start);
    _field(safety_stage, u"Emniyet irtifası"_s, _safety_altitude);
    _parameters->column()->addWidget(safety_stage);
    _parameters->column()->addStretch(1);
    left->addWidget(_parameters, 1);

    // ---- Alert settings
    _alerts = new Card;
    _alerts->column()->setContentsMargins(16, 8, 16, 6);
    _alerts->column()->setSpacing(4);
    _alerts->column()->addWidget(new IconTitle(u"Uyarı Ayarları"_s, u"volume-2"_s));
    auto *alert_row = new QHBoxLayout;
    alert_row->setSpacing(16);
    auto alert_column = [&](const QString &caption, DurationSlider *slider) {
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        auto *label = new QLabel(caption);
        label->setObjectName(u"configFieldLabel"_s);
        label->setBuddy(slider);
        slider->setAccessibleName(caption);
        slider->set_compact(true);
        column->addWidget(label);
        column->addWidget(slider);
        alert_row->addLayout(column, 1);
    };
    // The buzzer's full scale is 128, so 128 shows 100% and 64 shows 50%.
    _buzzer = new DurationSlider(32, 128, 8, {u"accent"_s}, [](int v) {
        return format_percent(percent_even(v, 128), 0, active_language());
    });
    // The LED's full scale is 255; for example, 64 gives 25.1, which shows as 25%.
    _led = new DurationSlider(64, 255, 5, {u"accent"_s}, [](int v) {
        return format_percent(qRound(v * 100.0 / 255), 0, active_language());
    });
    alert_column(u"Buzzer ses seviyesi"_s, _buzzer);
    auto *rule = new QFrame;
    rule->setObjectName(u"vdivider"_s);
    rule->setFrameShape(QFrame::VLine);
    alert_row->addWidget(rule);
    alert_column(u"LED parlaklığı"_s, _led);
    _alerts->column()->addLayout(alert_row);
    left->addWidget(_alerts);

    // Defaults to dual; any stored value other than "single" means dual. `initial` is true, so
    // nothing is stored and nothing is marked dirty.
    set_dual_deploy(_setting(KEY_DEPLOY, u"dual"_s) != u"single"_s, true);

    // ---- Right column
    _clock_card = new ClockCard(service(), settings_store());
    _pyro_card = new PyroTestCard(service());
    _pyro_card->set_language_manager(language_manager());
    _right->addWidget(_clock_card);
    _right->addWidget(_pyro_card, 1);

    connect(_read_button, &QPushButton::clicked, this, &ConfigurationPage::read_from_device);
    connect(_send_button, &QPushButton::clicked, this, &ConfigurationPage::send_to_device);
    // The editor is a child of the page, so it lives as long as the page does.
    _editor = new ConfigEditor(service(), EDIT_SOURCE, this);
    connect(_editor, &ConfigEditor::writeFinished, this, &ConfigurationPage::_on_write);
    connect(_editor, &ConfigEditor::readFinished, this, &ConfigurationPage::_on_read);
    if (DeviceService *s = service()) {
        connect(s, &DeviceService::connectionChanged, this, [this](bool connected) {
            if (!connected)
                _editor->abandon_requests(); // the service drops them; nothing more will answer
        });
    }

    // The settings mirror, also while the form is loaded from the device.
    connect(_apogee_ms, &DurationSlider::valueChanged, this, [this](int v) { _store(KEY_APOGEE_MS, v); });
    // Mirrors the main on-time just as the apogee slider's connection above it does.
    connect(_main_ms, &DurationSlider::valueChanged, this, [this](int v) { _store(KEY_MAIN_MS, v); });
    connect(_safety_altitude->spin_box(), &QSpinBox::valueChanged, this,
            [this](int v) { _store(KEY_SAFETY, v); });
    // Dirty marking, connected last so that the values set above mark nothing.
    connect(_dual_switch, &QAbstractButton::clicked, this, [this](bool on) { set_dual_deploy(on, false); });
    for (DurationSlider *slider : {_buzzer, _led})
        connect(slider, &DurationSlider::valueChanged, this, &ConfigurationPage::_form_changed);
    connect(_main_altitude->spin_box(), &QSpinBox::valueChanged, this, &ConfigurationPage::_form_changed);
    // Fields a version-1 board does not have never make the form dirty there.
    auto v2_changed = [this] {
        if (_is_v2(_state))
            _form_changed();
    };
    for (DurationSlider *slider : {_apogee_ms, _main_ms})
        connect(slider, &DurationSlider::valueChanged, this, v2_changed);
    connect(_safety_altitude->spin_box(), &QSpinBox::valueChanged, this, v2_changed);
    // `toggled` also fires when `_load` calls `setChecked`; the `_loading` check in
    // `_form_changed` keeps that from marking an edit.
    connect(_clock_card->gnss_switch(), &QAbstractButton::toggled, this, v2_changed);
    // Enables or disables the form for the current device state and, when it is ready, loads it.
    refresh();
}

// Pass `initial` as true for values that come from the device or from settings. Only operator
// changes are persisted and marked as edits.
void ConfigurationPage::set_dual_deploy(bool dual, bool initial)
{
    _dual = dual;
    if (_dual_switch->isChecked() != dual) {
        // Blocks the switch's signals so listeners do not see this programmatic change.
        const QSignalBlocker block(_dual_switch);
        _dual_switch->setChecked(dual);
    }
    // The main stage stays disabled in single mode or while the form is not ready; `refresh`
    // applies the same rule.
    set_enabled(_main_stage, dual && _form_ready(_state));
    set_source_text(_scheme_hint, dual ? u"Apogee'de Drogue, ayarlanan irtifada Main açılır."_s
                                       : u"Paraşüt apogee'de açılır; Main aşaması devre dışıdır."_s);
    if (!initial) {
        _store(KEY_DEPLOY, dual ? u"dual"_s : u"single"_s);
        // `collect` writes `deploy_mode` only to version-2 boards, so on older boards the switch
        // never creates an edit.
        if (_is_v2(_state))
            _form_changed();
    }
}

// Requires a live connection and fresh Identity and Config sections. Until then the form is
// disabled and both marking and sending do nothing.
bool ConfigurationPage::_form_ready(const DeviceState &state) const
{
    return state.connection.connected && state.is_fresh(Section::Identity) && state.is_fresh(Section::Config);
}

// Shows the device's config with this page's unsent edits laid over it. Edits that were carried
// over therefore survive a reload, and `_mark_unsent` then records them again against the current
// state.
void ConfigurationPage::_load(const DeviceState &state)
{
    ConfigState config = state.config;
    const FieldMap edits = state.unsent_edits.value(EDIT_SOURCE);
    const bool keep_edits = !edits.isEmpty();
    config.apply(edits);
    // Only what changed is set: a slider repaints on every value it is given,
    // and the form is loaded on every refresh while it holds no edits.
    auto set_slider = [](DurationSlider *slider, int value) {
        // Compares against the snapped value, so a device value off the step grid does not reset a
        // slider that already sits on its snapped position.
        if (slider->value() != slider->snap(value))
            slider->setValue(value);
    };
    // A spin box repaints on every value it is given, changed or not.
    auto set_spin = [](QSpinBox *spin, int value) {
        if (spin->value() != value)
            spin->setValue(value);
    };
    // Set around the control updates so that `_form_changed` ignores the signals they emit.
    _loading = true;
    set_spin(_main_altitude->spin_box(),
             int(std::clamp<qint64>(config.main_deploy_altitude / 100, 100, 1000)));
    set_slider(_buzzer, config.buzzer_volume);
    set_slider(_led, config.led_brightness);
    // Every control shows the device's value (or this page's unsent edit).
    if (_is_v2(state)) {
        set_slider(_apogee_ms, config.apogee_channel_open_ms);
        set_slider(_main_ms, config.main_channel_open_ms);
        set_spin(_safety_altitude->spin_box(), std::clamp(config.safety_altitude_m, 500, 2000));
        set_dual_deploy(config.deploy_mode != 0, true);
        if (_clock_card->gnss_switch()->isChecked() != config.gnss_time_sync)
            _clock_card->gnss_switch()->setChecked(config.gnss_time_sync);
    }
    _loading = false;
    // Records the connection this load happened on, so `refresh` reloads once per new session even
    // while edits exist.
    _loaded_session = state.session;
    if (keep_edits)
        _mark_unsent();
}

void ConfigurationPage::refresh()
{
    _apply_density();
    DeviceService *s = service();
    // With no service, both buttons are disabled and the rest of the page is left as it is.
    if (!s) {
        _read_button->setEnabled(false);
        _send_button->setEnabled(false);
        return;
    }
    _state = s->snapshot();
    const bool ready = _form_ready(_state);
    if (ready) {
        // `follow` may change the service state, so the snapshot is taken again before it is used.
        if (_editor->follow(_state)) // edits made for another board go
            _state = s->snapshot();
        const bool new_connection = _state.session != _loaded_session;
        // Within one session, a form that holds edits is not overwritten by later refreshes.
        if (new_connection || !_editor->has_edits())
            _load(_state);
    }
    const std::initializer_list<QWidget *> form = {_dual_switch,
                                                   _apogee_ms,
                                                   _main_altitude,
                                                   _main_ms,
                                                   _safety_altitude,
                                                   _alerts,
                                                   _clock_card->gnss_switch()};
    for (QWidget *w : form)
        set_enabled(w, ready);
    // The main-stage controls are in the list above, but the stage itself also needs dual mode.
    // Disabling the stage disables its children.
    set_enabled(_main_stage, ready && _dual);
    _clock_card->refresh(_state);
    _pyro_card->refresh(_state);
    // Reading needs only a connection, not fresh sections, so a read can be requested to make the
    // config fresh.
    _read_button->setEnabled(_state.connection.connected && !_editor->reading());
    _send_button->setEnabled(ready && !_editor->writing());
}

// Builds a complete write set. Editable keys take their form values; the other keys repeat the
// device's current values, so they are written back unchanged. Version-2 keys are included only
// for boards at protocol version 2 or higher.
FieldMap ConfigurationPage::collect(const DeviceState &state) const
{
    const ConfigState &c = state.config;
    FieldMap map;
    map.set(u"apogee_min_time"_s, c.apogee_min_time);
    // Metres to device hundredths: 300 gives 30000.
    map.set(u"main_deploy_altitude"_s, qint64(_main_altitude->spin_box()->value()) * 100);
    map.set(u"telemetry_interval"_s, c.telemetry_interval);
    map.set(u"gnss_mode"_s, c.gnss_mode);
    map.set(u"charge_mode"_s, c.charge_mode);
    map.set(u"led_brightness"_s, _led->value());
    map.set(u"buzzer_volume"_s, _buzzer->value());
    if (_is_v2(state)) {
        map.set(u"deploy_mode"_s, _dual ? 1 : 0);
        map.set(u"apogee_channel_open_ms"_s, _apogee_ms->value());
        map.set(u"main_channel_open_ms"_s, _main_ms->value());
        map.set(u"safety_altitude_m"_s, _safety_altitude->spin_box()->value());
        map.set(u"comms_enabled"_s, c.comms_enabled);
        map.set(u"gnss_time_sync"_s, _clock_card->gnss_switch()->isChecked());
    }
    return map;
}

QString ConfigurationPage::label_for(const QString &key)
{
    // Built once on first call. An unknown key falls back to the key itself.
    static const QHash<QString, QString> labels = {
        {u"main_deploy_altitude"_s, u"Main açılma irtifası"_s},
        {u"buzzer_volume"_s, u"Buzzer ses seviyesi"_s},
        {u"led_brightness"_s, u"LED parlaklığı"_s},
        {u"deploy_mode"_s, u"Çift deploy"_s},
        {u"apogee_channel_open_ms"_s, u"Apogee kanal açık kalma süresi"_s},
        {u"main_channel_open_ms"_s, u"Main kanal açık kalma süresi"_s},
        {u"safety_altitude_m"_s, u"Emniyet irtifası"_s},
        {u"gnss_time_sync"_s, u"Saati GNSS'ten al"_s},
        {u"apogee_min_time"_s, u"Apogee kilit süresi"_s},
        {u"telemetry_interval"_s, u"Telemetri aralığı"_s},
        {u"gnss_mode"_s, u"GNSS alıcısı"_s},
        {u"charge_mode"_s, u"Şarj modu"_s},
        {u"comms_enabled"_s, u"Haberleşme"_s},
    };
    return labels.value(key, key);
}

QString ConfigurationPage::value_text(const QString &key, const QVariant &value)
{
    const qint64 n = value.toLongLong();
    if (key == u"main_deploy_altitude"_s)
        return format_number(double(n / 100), 0, active_language()) + u" m"_s;
    if (key == u"buzzer_volume"_s)
        return format_percent(percent_even(int(n), 128), 0, active_language());
    if (key == u"led_brightness"_s)
        return format_percent(qRound(n * 100.0 / 255), 0, active_language());
    if (key == u"deploy_mode"_s || key == u"gnss_time_sync"_s || key == u"comms_enabled"_s)
        return on_off(value);
    if (key == u"apogee_channel_open_ms"_s || key == u"main_channel_open_ms"_s)
        return duration_text(n);
    if (key == u"safety_altitude_m"_s)
        return format_number(double(n), 0, active_language()) + u" m"_s;
    if (key == u"apogee_min_time"_s || key == u"telemetry_interval"_s)
        return QString::number(n) + u" ms"_s;
    // Only an index inside `CHARGE_MODES` is named; any other value falls through to its plain
    // string.
    if (key == u"charge_mode"_s && n >= 0 && n < qint64(CHARGE_MODES.size()))
        return CHARGE_MODES.at(size_t(n)).toString();
    // Keys without a rule, `gnss_mode` among them, show their raw value.
    return value.toString();
}

QStringList ConfigurationPage::difference_lines(const FieldMap &written, const DeviceState &state) const
{
    // Changes are reordered so that keys in `LISTED_KEYS` come first, in that list's order,
    // followed by all other changes in the order `changes` returned them.
    const QList<ConfigEditor::Change> changes = ConfigEditor::changes(written, state);
    QList<ConfigEditor::Change> ordered;
    for (const QString &key : LISTED_KEYS)
        for (const ConfigEditor::Change &c : changes)
            if (c.key == key)
                ordered << c;
    for (const ConfigEditor::Change &c : changes)
        if (!LISTED_KEYS.contains(c.key))
            ordered << c;
    QStringList lines;
    // A change with no previous value shows "—" on the left.
    for (const ConfigEditor::Change &c : ordered)
        lines << u"• "_s + label_for(c.key) + u":  "_s +
                     (c.before.isValid() ? value_text(c.key, c.before) : u"—"_s) + u"  →  "_s +
                     value_text(c.key, c.after);
    return lines;
}

void ConfigurationPage::_form_changed()
{
    // Signals emitted while `_load` sets controls are not operator edits.
    if (_loading)
        return;
    _mark_unsent();
}

void ConfigurationPage::_mark_unsent()
{
    DeviceService *s = service();
    if (!s)
        return;
    // Takes a fresh snapshot instead of the cached `_state`, so the edits are measured against the
    // device's current values.
    const DeviceState state = s->snapshot();
    if (!_form_ready(state))
        return;
    // The form's values that differ from the device's are this page's edits.
    _editor->set_all(collect(state));
}

// Both queries pass through to the editor, the only place request state is kept.
bool ConfigurationPage::is_reading() const
{
    return _editor->reading();
}

bool ConfigurationPage::is_writing() const
{
    return _editor->writing();
}

void ConfigurationPage::read_from_device()
{
    // A successful read replaces the form with the device's values, edits
    // included (the editor drops them).
    if (_editor->read() != 0)
        _read_button->setEnabled(false);
}

// The result is not inspected; `refresh` reloads the form whenever the editor holds no edits.
void ConfigurationPage::_on_read(const RequestResult &)
{
    refresh();
}

void ConfigurationPage::send_to_device()
{
    // Ignored while a write is in flight, so a second click cannot start another one.
    DeviceService *s = service();
    if (!s || _editor->writing())
        return;
    const DeviceState state = s->snapshot();
    if (!_form_ready(state))
        return;
    const FieldMap written = collect(state);
    const QStringList lines = difference_lines(written, state);
    // An unchanged form shows an info notice instead of the confirmation.
    if (lines.isEmpty()) {
        notify(this, u"Değişiklik yok"_s, u"Gönderilecek bir değişiklik yok."_s, u"info"_s);
        return;
    }
    const bool accepted = confirm(
        this, u"Konfigürasyonu gönder"_s,
        u"Aşağıdaki değişiklikler cihaza yazılacak ve geri okunarak doğrulanacak:\n\n"_s + lines.join(u'\n'),
        u"Yaz ve doğrula"_s, u"Vazgeç"_s, u"warn"_s);
    // `service()` is checked again because the dialog ran an event loop.
    if (!accepted || !service())
        return;
    // The question ran an event loop: write only to the board and the values
    // the operator was shown.
    const DeviceState now = s->snapshot();
    if (!_form_ready(now) || now.session != state.session || collect(now) != written)
        return;
    // On a nonzero return the send button is disabled until a refresh recomputes it from
    // `writing()`.
    if (_editor->write(written) != 0)
        _send_button->setEnabled(false);
}

void ConfigurationPage::_on_write(const RequestResult &result)
{
    // A write the connection's end dropped reports nothing here: the edits
    // stay and the operator sends again on the next connection.
    if (result.outcome == RequestOutcome::Dropped || result.outcome == RequestOutcome::LinkLost) {
        refresh();
        return;
    }
    const bool ok = result.ok();
    const QString &text = result.text;
    // The snapshot is taken before `refresh` and is used only for the version check below.
    const DeviceState state = service() ? service()->snapshot() : DeviceState{};
    // The page is refreshed before the notice, so the form already shows the new state when the
    // notice appears.
    refresh();
    if (ok) {
        if (_is_v2(state))
            _store(KEY_MIGRATED, u"true"_s);
        notify(this, u"Başarılı"_s, turkish_display_text(text), u"ok"_s);
    } else {
        notify(this, u"Yazma başarısız"_s, turkish_display_text(text), u"crit"_s);
    }
}

// With no edits the page can always be left; otherwise the operator's answer decides.
bool ConfigurationPage::can_navigate_away()
{
    if (!_editor->has_edits())
        return true;
    return confirm(this, u"Gönderilmemiş değişiklikler"_s,
                   u"Uçuş parametrelerinde cihaza gönderilmemiş değişiklikler var. Sayfadan ayrılmak istiyor "
                   u"musunuz?"_s,
                   u"Ayrıl"_s, u"Sayfada kal"_s, u"warn"_s);
}

void ConfigurationPage::resizeEvent(QResizeEvent *event)
{
    BasePage::resizeEvent(event);
    // Density is re-evaluated on every resize; `_apply_density` returns early when the mode has
    // not changed.
    _apply_density();
}

void ConfigurationPage::_apply_density()
{
    // `_compact` starts false, and the non-compact values below match the ones `build` sets, so
    // the first call changes nothing unless the page is shorter than `COMPACT_HEIGHT`.
    const bool compact = height() < COMPACT_HEIGHT;
    if (compact == _compact)
        return;
    _compact = compact;
    body()->setContentsMargins(compact ? QMargins(10, 2, 10, 6) : QMargins(16, 10, 16, 14));
    body()->setSpacing(compact ? 5 : 8);
    _columns->setSpacing(compact ? 7 : 10);
    _right->setSpacing(compact ? 7 : 10);
    _parameters->column()->setContentsMargins(compact ? QMargins(10, 8, 10, 7) : QMargins(16, 12, 16, 11));
    _parameters->column()->setSpacing(compact ? 5 : 9);
    for (QVBoxLayout *layout : _stage_layouts)
        layout->setSpacing(compact ? 4 : 6);
    _scheme_layout->setSpacing(compact ? 3 : 4);
    _apogee_ms->set_compact(compact);
    _main_ms->set_compact(compact);
    _pyro_card->set_compact(compact);
    _clock_card->set_compact(compact);
}

// Pushes the current palette to every custom-painted widget, then refreshes.
void ConfigurationPage::on_palette()
{
    const Palette &palette = palette_dict();
    _dual_switch->attach_palette(palette);
    for (DurationSlider *slider : {_apogee_ms, _main_ms, _buzzer, _led})
        slider->attach_palette(palette);
    // `findChildren` searches recursively, so it reaches the stage icons and card headers made in
    // `build`.
    for (IconTitle *title : findChildren<IconTitle *>())
        title->attach_palette(palette);
    for (ThemedIcon *icon : findChildren<ThemedIcon *>())
        icon->attach_palette(palette);
    _clock_card->attach_palette(palette);
    _pyro_card->attach_palette(palette);
    refresh();
}

} // namespace tolvane
