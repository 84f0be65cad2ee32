/*
 * Builds and drives the battery page: three panels for charge level, charge path with editable
 * charge settings, and battery health, above two history charts. Each refresh() takes the device
 * service's snapshot into refresh_from(), which appends a reading to the page's own history,
 * evaluates it into a view state and pushes that into the gauge, flow, ring, rows and chips.
 * Charge settings go through a ConfigEditor: combo box and spin box edits become unsent edits, the
 * read and send buttons start requests, and their completions come back through on_read and
 * on_written, which refresh again. apply_density switches every panel between normal and compact
 * metrics by window height.
 */
#include "ui/pages/battery.h"

#include "core/config_editor.h"
#include "core/device_fields.h"
#include "core/device_service.h"
#include "core/protocol.h"
#include "text/display_text.h"
#include "text/i18n.h"
#include "ui/widgets/battery.h"
#include "ui/widgets/battery_chart.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/live_notice.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tolvane {

using namespace Qt::StringLiterals;

const QString BatteryPage::EDIT_SOURCE = QStringLiteral("battery");

namespace {
// Field keys shared by the editor, the unsent-edit map and the send path, so all of them name the
// same two settings.
const QString CHARGE_MODE_KEY = key_of(ConfigField::charge_mode);
const QString CAPACITY_KEY = key_of(ConfigField::battery_capacity_mah);
// Values outside this range never reach the editor: load_settings clamps the device's capacity
// into it and the spin box handler ignores anything below the minimum.
constexpr int CAPACITY_MIN = 500;
constexpr int CAPACITY_MAX = 8000;
// Shown as "—" while the device's capacity is not known.
constexpr int CAPACITY_UNKNOWN = CAPACITY_MIN - 100;
} // namespace

// Field order is hero, gauge, ring, flow, chart, margins, spacing; so the normal hero stage is 132
// px and the normal chart minimum is 150 px, against 104 px and 96 px when compact.
const BatteryPage::Metrics BatteryPage::NORMAL{132, 112, 108, 58, 150, QMargins(14, 12, 14, 12), 9};
const BatteryPage::Metrics BatteryPage::COMPACT{104, 88, 86, 48, 96, QMargins(11, 9, 11, 9), 6};

// ---- BatteryInfoRow, BatteryHero, BatteryPanel

BatteryInfoRow::BatteryInfoRow(const QString &text, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"batteryInfoRow"_s);
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    _label = new QLabel(text, this);
    _label->setObjectName(u"batteryRowLabel"_s);
    // Its readings change several times a second: a label that keeps its
    // size, so a new reading does not lay out the page again. Plain text:
    // a selection would not outlive the next reading, and a selectable
    // label lays out a text document for every one.
    _value = new LiveValueLabel(u"—"_s, this);
    _value->setObjectName(u"batteryRowValue"_s);
    _value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(_label);
    h->addStretch(1);
    h->addWidget(_value, 0, Qt::AlignRight | Qt::AlignVCenter);
    // Every row uses ROW_HEIGHT; apply_density sets it again, and it does not change with density.
    setFixedHeight(BatteryPage::ROW_HEIGHT);
}

void BatteryInfoRow::set_value(const QString &text)
{
    // Skipping an unchanged text keeps a steady reading from relaying out or repainting the row on
    // every refresh.
    if (_value->text() != text)
        _value->setText(text);
}

BatteryHero::BatteryHero(QWidget *content, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"batteryHero"_s);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    // The stretches above and below centre the content vertically within the fixed height.
    v->addStretch(1);
    auto *h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(1);
    // Stretch 100 against 1 on each side gives the content nearly all the width and keeps it
    // centred.
    h->addWidget(content, 100);
    h->addStretch(1);
    v->addLayout(h);
    v->addStretch(1);
    // Starts at the normal height; apply_density later sets the compact or normal height on each
    // hero.
    setFixedHeight(BatteryPage::NORMAL.hero);
}

BatteryPanel::BatteryPanel(const QString &text, const QString &icon, QWidget *parent) : QFrame(parent)
{
    setObjectName(u"batteryPanel"_s);
    // An ignored horizontal policy with stretch 1 makes panels in the same row share width by
    // stretch alone, not by their contents' size hints, so a long reading cannot widen one panel.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHorizontalStretch(1);
    setSizePolicy(policy);
    setMinimumWidth(0);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(BatteryPage::NORMAL.margins);
    _column->setSpacing(BatteryPage::NORMAL.spacing);
    _title_row = new QHBoxLayout;
    _title_row->setContentsMargins(0, 0, 0, 0);
    _title_row->setSpacing(8);
    // Title height is pinned so every panel's content starts at the same offset.
    _title = new IconTitle(text, icon, true, 22, this);
    _title->setFixedHeight(TITLE_HEIGHT);
    _title_row->addWidget(_title, 1);
    _column->addLayout(_title_row);
}

void BatteryPanel::add_widget(QWidget *widget, int stretch)
{
    _column->addWidget(widget, stretch);
}

void BatteryPanel::add_divider()
{
    auto *line = new QFrame(this);
    line->setObjectName(u"batteryDivider"_s);
    line->setFixedHeight(1);
    _column->addWidget(line);
}

BatteryInfoRow *BatteryPanel::add_row(const QString &label)
{
    auto *row = new BatteryInfoRow(label, this);
    _column->addWidget(row);
    return row;
}

void BatteryPanel::add_to_title(QWidget *widget)
{
    _title_row->addWidget(widget, 0, Qt::AlignVCenter);
}

void BatteryPanel::attach_palette(const Palette &palette)
{
    _title->attach_palette(palette);
}

// ---- BatteryPage

BatteryPage::BatteryPage(const PageContext &context, QWidget *parent)
    : BasePage(context, parent), _clock([] { return steady_seconds(); })
{
    set_title(u"Batarya ve Güç"_s);
    set_subtitle(u"Batarya durumunu, şarj davranışını ve güç tüketimini izleyin"_s);
    // The editor exists before build() so the handlers connected there, and the send and read
    // paths, always have it.
    _editor = new ConfigEditor(service(), EDIT_SOURCE, this);
    // Called explicitly: BasePage's constructor cannot reach this override.
    build();
    connect(_editor, &ConfigEditor::writeFinished, this, &BatteryPage::on_written);
    connect(_editor, &ConfigEditor::readFinished, this, &BatteryPage::on_read);
    if (DeviceService *svc = service()) {
        connect(svc, &DeviceService::connectionChanged, this, [this](bool connected) {
            // Whatever was in flight belongs to the connection that ended.
            if (!connected)
                _editor->abandon_requests();
            refresh();
        });
    }
    if (language_manager()) {
        // Clearing the remembered chart connection makes the next update_charts count as a
        // connection change, so the charts get their translated labels at once instead of waiting
        // for a new sample.
        connect(language_manager(), &LanguageManager::languageChanged, this, [this] {
            _chart_connected.reset();
            refresh();
        });
    }
}

QString BatteryPage::tr_text(const QString &source) const
{
    // Without a language manager the source text is shown unchanged.
    return language_manager() ? language_manager()->text(source) : source;
}

namespace {

QLabel *make_chip(QWidget *parent, const QString &accessible)
{
    auto *chip = new QLabel(u"—"_s, parent);
    chip->setObjectName(u"batteryChip"_s);
    // The chip starts neutral; set_chip compares against this property to decide whether to
    // restyle.
    chip->setProperty("severity", u"neutral"_s);
    chip->setAccessibleName(accessible);
    return chip;
}

} // namespace

void BatteryPage::build()
{
    body()->setContentsMargins(14, 10, 14, 10);
    body()->setSpacing(8);

    _live_notice = new LiveNotice(canvas());
    body()->addWidget(_live_notice);

    _top_row = new QHBoxLayout;
    _top_row->setSpacing(8);

    // 1. Charge level.
    auto *level = new BatteryPanel(u"Şarj Seviyesi"_s, u"battery-half"_s, canvas());
    _level_chip = make_chip(level, u"Batarya durumu"_s);
    level->add_to_title(_level_chip);
    _gauge = new BatteryGauge(level);
    _gauge->set_accessible_texts(u"Şarj seviyesi"_s, QString());
    auto *gauge_hero = new BatteryHero(_gauge, level);
    level->add_widget(gauge_hero);
    level->add_divider();
    _voltage_row = level->add_row(u"Voltaj"_s);
    _current_row = level->add_row(u"Akım"_s);
    _power_row = level->add_row(u"Güç"_s);
    level->column()->addStretch(1);

    // 2. Charge path.
    auto *path = new BatteryPanel(u"Şarj Yolu"_s, u"usb-plug"_s, canvas());
    _flow = new EnergyFlow(path);
    _flow->setAccessibleName(u"Şarj yolu"_s);
    auto *flow_hero = new BatteryHero(_flow, path);
    path->add_widget(flow_hero);
    path->add_divider();
    _mode_box = new QComboBox(path);
    for (QStringView name : CHARGE_MODES)
        _mode_box->addItem(name.toString());
    // Index -1 shows nothing selected until a fresh device config names a known mode.
    _mode_box->setCurrentIndex(-1);
    _mode_box->setAccessibleName(u"Şarj modu"_s);
    // The dirty property is toggled by set_dirty_marks; its starting value lets the first
    // comparison there work.
    _mode_box->setProperty("dirty", false);
    _capacity_box = new QSpinBox(path);
    // The range starts at CAPACITY_UNKNOWN (400) so that value, the minimum, shows the special "—"
    // text; real capacities are 500 to 8000.
    _capacity_box->setRange(CAPACITY_UNKNOWN, CAPACITY_MAX);
    _capacity_box->setSingleStep(100);
    _capacity_box->setSuffix(u" mAh"_s);
    _capacity_box->setSpecialValueText(u"—"_s);
    _capacity_box->setValue(CAPACITY_UNKNOWN);
    _capacity_box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    _capacity_box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _capacity_box->setAccessibleName(u"Nominal kapasite"_s);
    _capacity_box->setToolTip(
        u"Yakıt ölçer tasarım kapasitesi. Cihazdan okunur; değiştirip “Cihaza gönder” ile "
        u"yazabilirsiniz (sonraki açılışta etkinleşir)."_s);
    _capacity_box->setProperty("dirty", false);
    QWidget *mode_field = settings_field(path, u"Şarj modu"_s, _mode_box);
    QWidget *capacity_field = settings_field(path, u"Nominal kapasite"_s, _capacity_box);
    path->add_widget(mode_field);
    path->add_widget(capacity_field);
    auto *actions = new QWidget(path);
    actions->setObjectName(u"batteryField"_s);
    auto *ah = new QHBoxLayout(actions);
    ah->setContentsMargins(0, 0, 1, 0);
    ah->setSpacing(8);
    _read_button = new QPushButton(u"Cihazdan oku"_s, actions);
    _read_button->setObjectName(u"ghost"_s);
    _read_button->setAccessibleName(u"Cihazdan oku"_s);
    _send_button = new QPushButton(u"Cihaza gönder"_s, actions);
    _send_button->setObjectName(u"primary"_s);
    _send_button->setAccessibleName(u"Cihaza gönder"_s);
    for (QPushButton *b : {_read_button, _send_button}) {
        b->setCursor(Qt::PointingHandCursor);
        ah->addWidget(b, 1);
    }
    path->add_widget(actions);
    connect(_mode_box, &QComboBox::currentIndexChanged, this, [this](int index) {
        // _loading is set while load_settings writes device values into the widgets, so only
        // operator changes become edits; index -1 is the nothing-selected state.
        if (_loading || index < 0)
            return;
        _editor->set(CHARGE_MODE_KEY, index);
        edited();
    });
    connect(_capacity_box, &QSpinBox::valueChanged, this, [this](int value) {
        // Values below 500 include the "—" placeholder (400), which must never be sent.
        if (_loading || value < CAPACITY_MIN)
            return;
        _editor->set(CAPACITY_KEY, value);
        edited();
    });
    connect(_read_button, &QPushButton::clicked, this, &BatteryPage::read_settings);
    connect(_send_button, &QPushButton::clicked, this, &BatteryPage::send_settings);
    path->column()->addStretch(1);

    // 3. Battery health.
    auto *health = new BatteryPanel(u"Batarya Sağlığı"_s, u"shield-check"_s, canvas());
    _health_chip = make_chip(health, u"Batarya sağlığı"_s);
    health->add_to_title(_health_chip);
    _ring = new HealthRing(health);
    _ring->setAccessibleName(u"Batarya sağlığı"_s);
    auto *ring_hero = new BatteryHero(_ring, health);
    health->add_widget(ring_hero);
    health->add_divider();
    _remaining_row = health->add_row(u"Kalan kapasite"_s);
    _full_row = health->add_row(u"Tam kapasite"_s);
    _average_row = health->add_row(u"Ortalama akım"_s);
    health->column()->addStretch(1);

    for (BatteryPanel *p : {level, path, health})
        _top_row->addWidget(p, 1);
    // Kept so apply_density can resize the hero stages and rows without walking the layouts.
    _heroes = {gauge_hero, flow_hero, ring_hero};
    _rows = {_voltage_row, _current_row, _power_row, _remaining_row, _full_row, _average_row};

    // 4. Charts.
    _chart_row = new QHBoxLayout;
    _chart_row->setSpacing(8);
    auto *voltage_card = new BatteryPanel(u"Voltaj · Son 60 sn"_s, u"activity"_s, canvas());
    voltage_card->column()->setContentsMargins(12, 10, 12, 8);
    voltage_card->column()->setSpacing(4);
    _voltage_chart = new BatteryHistoryChart(BatteryHistoryChart::Mode::Voltage, voltage_card);
    _voltage_chart->setAccessibleName(u"Voltaj · Son 60 sn"_s);
    voltage_card->add_widget(_voltage_chart, 1);
    auto *current_card = new BatteryPanel(u"Akım ve Güç · Son 60 sn"_s, u"bar-chart-line"_s, canvas());
    current_card->column()->setContentsMargins(12, 10, 12, 8);
    current_card->column()->setSpacing(4);
    _current_chart = new BatteryHistoryChart(BatteryHistoryChart::Mode::CurrentPower, current_card);
    _current_chart->setAccessibleName(u"Akım ve Güç · Son 60 sn"_s);
    current_card->add_widget(_current_chart, 1);
    _chart_row->addWidget(voltage_card, 1);
    _chart_row->addWidget(current_card, 1);

    // All five panels, charts included, get their margins, spacing and palette from apply_density
    // and on_palette.
    _panels = {level, path, health, voltage_card, current_card};
    body()->addLayout(_top_row, 0);
    body()->addLayout(_chart_row, 1);
    // _compact is still empty here, so this first call always applies one set of metrics.
    apply_density();
}

void BatteryPage::resizeEvent(QResizeEvent *event)
{
    BasePage::resizeEvent(event);
    // A resize can cross COMPACT_HEIGHT; apply_density returns early when it does not.
    apply_density();
}

void BatteryPage::apply_density()
{
    // For example a height of 650 is compact and 700 is normal; equal to the previous state
    // returns without touching the layouts.
    const bool compact = height() < COMPACT_HEIGHT;
    if (_compact == compact)
        return;
    _compact = compact;
    const Metrics &m = compact ? COMPACT : NORMAL;
    if (compact) {
        body()->setContentsMargins(10, 6, 10, 6);
        body()->setSpacing(6);
    } else {
        body()->setContentsMargins(14, 10, 14, 10);
        body()->setSpacing(8);
    }
    _top_row->setSpacing(compact ? 6 : 8);
    _chart_row->setSpacing(compact ? 6 : 8);
    _gauge->set_height(m.gauge);
    _flow->set_flow_height(m.flow);
    _ring->set_ring_size(m.ring);
    for (BatteryHero *hero : _heroes)
        hero->setFixedHeight(m.hero);
    for (QWidget *row : _rows)
        row->setFixedHeight(ROW_HEIGHT);
    for (BatteryPanel *panel : _panels) {
        panel->column()->setContentsMargins(m.margins);
        panel->column()->setSpacing(m.spacing);
    }
    _voltage_chart->setMinimumHeight(m.chart);
    _current_chart->setMinimumHeight(m.chart);
    // Retranslates the page after the metrics change.
    retranslate();
}

void BatteryPage::set_chip(QLabel *chip, const QString &text, const QString &severity)
{
    if (chip->text() != text)
        chip->setText(text);
    if (chip->property("severity").toString() != severity) {
        chip->setProperty("severity", severity);
        // The style is repolished only when severity changes, so a style keyed on the property
        // picks up the new value without restyling on every refresh.
        repolish(chip);
    }
}

void BatteryPage::refresh()
{
    // Without a service the page refreshes from a default-built state.
    refresh_from(service() ? service()->snapshot() : DeviceState{});
}

void BatteryPage::refresh_from(const DeviceState &state)
{
    // Called on every refresh as well as on resize; it costs nothing unless the density changes.
    apply_density();
    const bool connected = state.connection.connected;
    _connected = connected;
    // A request of a connection that has ended is over for the page; its
    // completion (dropped) may come later and is then not waited for.
    if (!connected)
        _editor->abandon_requests();

    // The reading is stamped with the page's clock, so tests that pin it get repeatable ages.
    const PowerReading reading = PowerReading::of(state, _clock());
    // Whether a sample was actually appended decides, together with the connection, whether the
    // charts are fed.
    const bool added = _history.append_state(reading);
    _view = evaluate_battery(reading, _history);
    const BatteryViewState &v = _view;
    // The readings stay in view, marked not live with the reason.
    _live_notice->show_reason(v.stale ? v.stale_reason : QString());

    // The chip names what matters most: the data's freshness unless it is
    // live, else the battery's situation.
    const bool live = v.has_data && !v.stale && v.soc_value;
    // Live needs data, freshness and a charge value; otherwise the chip shows the data state, such
    // as stale or missing, instead of a charge status.
    set_chip(_level_chip, live ? v.status : v.data_state, v.severity);
    set_chip(_health_chip, v.health_label, v.health_severity);

    const QString language = interface_language();
    _gauge->set_language(language);
    _ring->set_language(language);
    for (BatteryHistoryChart *c : {_voltage_chart, _current_chart})
        c->set_language(language);
    _gauge->set_state(v.soc_value ? std::optional<double>(*v.soc_value) : std::nullopt, v.severity,
                      v.charging);
    _gauge->set_accessible_texts(tr_text(u"Şarj seviyesi"_s),
                                 tr_text(v.status) + u" · "_s + tr_text(v.data_state));
    // The readings in the interface language's separators; current and
    // power with their sign as the chart reads them (a draining battery's
    // power below zero).
    const auto measure = [this](const std::optional<double> &value, int decimals, const QString &unit,
                                bool with_sign = false) {
        return value ? measure_text(*value, decimals, unit, with_sign) : u"—"_s;
    };
    _voltage_row->set_value(measure(v.voltage_v, 3, u"V"_s));
    _current_row->set_value(measure(v.current_ma, 0, u"mA"_s, true));
    _power_row->set_value(measure(v.power_w, 2, u"W"_s));

    QStringList labels;
    // Flow labels are translated on every refresh so a language change shows up without rebuilding
    // the widget.
    for (const QString &l : EnergyFlow::SOURCE_LABELS)
        labels << tr_text(l);
    _flow->set_labels(labels);
    if (v.has_data) {
        _flow->set_flow(v.usb_present, v.charging, v.discharging);
        _flow->setToolTip(tr_text(v.charger_state) + u" · "_s + tr_text(v.power_system));
    } else {
        _flow->clear_flow();
        _flow->setToolTip(QString());
    }
    // Settings are loaded after the readings so the widgets' enabled states reflect this same
    // snapshot.
    load_settings(state);

    _ring->set_value(v.soh_value, v.health_severity);
    _ring->setToolTip(v.soh_value ? tr_text(v.health_label) : QString());
    _remaining_row->set_value(measure(v.remaining_mah, 0, u"mAh"_s));
    _full_row->set_value(measure(v.full_mah, 0, u"mAh"_s));
    _average_row->set_value(measure(v.average_current_ma, 0, u"mA"_s, true));

    update_charts(added, connected);
}

void BatteryPage::update_charts(bool sample_added, bool connected)
{
    // An empty optional never equals a bool, so the first call, and the first after a language
    // change, always draws.
    const bool connection_changed = _chart_connected != connected;
    const QList<BatterySample> newest = _history.samples(0.0);
    const double stamp = newest.isEmpty() ? 0.0 : newest.last().timestamp;
    // For example with the last chart stamp at 10.0, a new sample at 10.6 is skipped and one at
    // 11.0 redraws; a connection change redraws regardless.
    if (!connection_changed && !(sample_added && stamp - _chart_stamp >= CHART_INTERVAL_S))
        return;
    _chart_connected = connected;
    _chart_stamp = stamp;
    // When disconnected the charts get no samples and the no-connection text instead of the
    // collecting text.
    const QList<BatterySample> samples = connected ? _history.samples(60.0) : QList<BatterySample>{};
    const QString empty = tr_text(connected ? u"Veri toplanıyor"_s : u"Bağlantı yok"_s);
    const QString current = tr_text(u"Akım"_s), power = tr_text(u"Güç"_s);
    for (BatteryHistoryChart *c : {_voltage_chart, _current_chart}) {
        c->set_series_labels(current, power);
        c->set_voltage_label(tr_text(u"Voltaj"_s));
        c->set_samples(samples, empty);
    }
}

void BatteryPage::on_palette()
{
    const Palette &palette = palette_dict();
    for (BatteryPanel *panel : _panels)
        panel->attach_palette(palette);
    _gauge->attach_palette(palette);
    _flow->attach_palette(palette);
    _ring->attach_palette(palette);
    _voltage_chart->attach_palette(palette);
    _current_chart->attach_palette(palette);
    refresh();
}

// ---- Charge settings

QWidget *BatteryPage::settings_field(QWidget *parent, const QString &label, QWidget *editor)
{
    auto *field = new QWidget(parent);
    field->setObjectName(u"batteryField"_s);
    auto *h = new QHBoxLayout(field);
    h->setContentsMargins(0, 0, 1, 0);
    h->setSpacing(10);
    auto *text = new QLabel(label, field);
    text->setObjectName(u"batterySettingsLabel"_s);
    text->setBuddy(editor);
    // The editor width is bounded to 104–148 px so both setting rows line up.
    editor->setMinimumWidth(104);
    editor->setMaximumWidth(148);
    h->addWidget(text);
    h->addStretch(1);
    h->addWidget(editor);
    return field;
}

void BatteryPage::load_settings(const DeviceState &state)
{
    // Only a fresh config section counts as the device's values; otherwise the mode shows nothing
    // and the capacity "—".
    const bool fresh = state.is_fresh(Section::Config);
    const int proto = state.info.proto_version;
    // Edits made for another board are not carried over to this one.
    if (state.connection.connected && _editor->follow(state))
        set_dirty_marks();

    // An unsent edit for a field wins over the device value, so refreshes never overwrite what the
    // operator typed.
    const FieldMap edits = state.unsent_edits.value(EDIT_SOURCE);
    _loading = true;
    if (!edits.contains(CHARGE_MODE_KEY)) {
        const int mode = state.config.charge_mode;
        // A mode outside CHARGE_MODES (or negative) selects nothing instead of a wrong entry.
        const bool known = fresh && mode >= 0 && mode < int(CHARGE_MODES.size());
        const int index = known ? mode : -1; // an unknown mode selects nothing
        if (_mode_box->currentIndex() != index)
            _mode_box->setCurrentIndex(index);
    }
    // Capacity is shown and editable only from protocol version 2; earlier devices show "—".
    const bool has_capacity = fresh && proto >= 2;
    if (!edits.contains(CAPACITY_KEY)) {
        // A spin box (and a combo box) repaints on every set, even of the
        // value it holds, and this runs on every refresh.
        const int capacity = has_capacity
                                 ? std::clamp(state.config.battery_capacity_mah, CAPACITY_MIN, CAPACITY_MAX)
                                 : CAPACITY_UNKNOWN;
        if (_capacity_box->value() != capacity)
            _capacity_box->setValue(capacity);
    }
    // Cleared before the enabled states, which do not emit edits.
    _loading = false;

    const bool connected = state.connection.connected;
    // No control is enabled while a read or write is running, so a second request cannot start
    // over the first.
    const bool busy = is_sending() || is_reading();
    _mode_box->setEnabled(connected && fresh && !busy);
    _capacity_box->setEnabled(connected && has_capacity && !busy);
    _read_button->setEnabled(connected && !busy);
    // Send needs a fresh config and at least one unsent edit.
    _send_button->setEnabled(connected && fresh && is_dirty() && !busy);
}

bool BatteryPage::is_dirty() const
{
    return _editor->has_edits();
}

bool BatteryPage::is_sending() const
{
    return _editor->writing();
}

bool BatteryPage::is_reading() const
{
    return _editor->reading();
}

std::optional<int> BatteryPage::edited_mode() const
{
    const FieldMap edits = _editor->edits();
    // Empty optional when the mode was not edited; send_settings then leaves that field out.
    return edits.contains(CHARGE_MODE_KEY) ? std::optional<int>(edits.value(CHARGE_MODE_KEY).toInt())
                                           : std::nullopt;
}

std::optional<int> BatteryPage::edited_capacity() const
{
    const FieldMap edits = _editor->edits();
    return edits.contains(CAPACITY_KEY) ? std::optional<int>(edits.value(CAPACITY_KEY).toInt())
                                        : std::nullopt;
}

void BatteryPage::edited()
{
    set_dirty_marks();
    // Same rule as load_settings except freshness, which send_settings checks again before
    // writing.
    _send_button->setEnabled(_connected && !is_sending() && !is_reading() && is_dirty());
}

void BatteryPage::set_dirty_marks()
{
    const auto mark = [](QWidget *w, bool dirty) {
        // The style is repolished only when the mark changes, as in set_chip.
        if (w->property("dirty").toBool() != dirty) {
            w->setProperty("dirty", dirty);
            repolish(w);
        }
    };
    const FieldMap edits = _editor->edits();
    mark(_mode_box, edits.contains(CHARGE_MODE_KEY));
    mark(_capacity_box, edits.contains(CAPACITY_KEY));
}

void BatteryPage::read_settings()
{
    // Also blocks a read during a write and the reverse, matching the disabled buttons.
    if (!service() || !_connected || is_reading() || is_sending())
        return;
    _read_button->setToolTip(QString());
    // The refresh right after lets load_settings disable the controls while the read runs.
    _editor->read();
    refresh();
}

void BatteryPage::send_settings()
{
    if (!service() || !_connected || !is_dirty() || is_sending() || is_reading())
        return;
    const DeviceState state = service()->snapshot();
    // A stale config is not written over; the press then does nothing.
    if (!state.is_fresh(Section::Config))
        return;
    const int proto = state.info.proto_version;
    // Only what the operator changed; every other field keeps the device's value.
    FieldMap changes;
    if (const std::optional<int> mode = edited_mode())
        changes.set(CHARGE_MODE_KEY, *mode);
    // A capacity edit is dropped for a device below protocol version 2, while a mode edit is still
    // sent.
    if (const std::optional<int> capacity = edited_capacity(); capacity && proto >= 2)
        changes.set(CAPACITY_KEY, *capacity);
    try {
        // A write_changes exception is shown on the send button's tooltip and ends the send
        // without a refresh; the edits stay unsent.
        _editor->write_changes(changes);
    } catch (const std::exception &) {
        _send_button->setToolTip(shown_text(u"Deger sinir disi"_s));
        return;
    }
    _send_button->setToolTip(QString());
    refresh();
}

QString BatteryPage::shown_text(const QString &device_text) const
{
    // The device's text goes through turkish_display_text and then the page's translation.
    return tr_text(turkish_display_text(device_text));
}

void BatteryPage::on_written(const RequestResult &result)
{
    // The edits that went out are now the device's values (the editor has
    // cleared them); an edit changed while the write ran stays.
    _send_button->setToolTip(result.ok() ? QString() : shown_text(result.text));
    // Marks are recomputed from the editor's remaining edits, so an edit made during the write
    // keeps its mark.
    set_dirty_marks();
    refresh();
}

void BatteryPage::on_read(const RequestResult &result)
{
    // Only a successful read replaces the edits with the device's values.
    _read_button->setToolTip(result.ok() ? QString() : shown_text(result.text));
    set_dirty_marks();
    refresh();
}

bool BatteryPage::can_navigate_away()
{
    if (!is_dirty())
        return true;
    // Returns the operator's answer from the confirmation dialog; without unsent edits the page
    // leaves at once.
    return confirm(this, u"Kaydedilmemiş batarya ayarı"_s,
                   u"Şarj modu cihaza uygulanmadı. Sayfadan ayrılmak istiyor musunuz?"_s, u"Ayrıl"_s,
                   u"Sayfada kal"_s, u"warn"_s);
}

} // namespace tolvane
