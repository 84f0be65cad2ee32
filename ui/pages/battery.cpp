#include "ui/pages/battery.h"

#include "core/device_fields.h"
#include "core/device_service.h"
#include "text/i18n.h"
#include "ui/widgets/battery.h"
#include "ui/widgets/battery_chart.h"
#include "ui/widgets/components.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace tolvane {

using namespace Qt::StringLiterals;

const BatteryPage::Metrics BatteryPage::NORMAL{132, 112, 108, 58, 150, QMargins(14, 12, 14, 12), 9};
const BatteryPage::Metrics BatteryPage::COMPACT{104, 88, 86, 48, 96, QMargins(11, 9, 11, 9), 6};

// ---- BatteryInfoRow, BatteryHero, BatteryPanel

BatteryInfoRow::BatteryInfoRow(const QString &text, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"batteryInfoRow"_s);
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    label = new QLabel(text, this);
    label->setObjectName(u"batteryRowLabel"_s);
    value = new QLabel(u"—"_s, this);
    value->setObjectName(u"batteryRowValue"_s);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    h->addWidget(label);
    h->addStretch(1);
    h->addWidget(value);
    setFixedHeight(BatteryPage::ROW_HEIGHT);
}

void BatteryInfoRow::set_value(const QString &text)
{
    if (value->text() != text)
        value->setText(text);
}

BatteryHero::BatteryHero(QWidget *content, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"batteryHero"_s);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    v->addStretch(1);
    auto *h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(1);
    h->addWidget(content, 100);
    h->addStretch(1);
    v->addLayout(h);
    v->addStretch(1);
    setFixedHeight(BatteryPage::NORMAL.hero);
}

BatteryPanel::BatteryPanel(const QString &text, const QString &icon, QWidget *parent) : QFrame(parent)
{
    setObjectName(u"batteryPanel"_s);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHorizontalStretch(1);
    setSizePolicy(policy);
    setMinimumWidth(0);
    column = new QVBoxLayout(this);
    column->setContentsMargins(BatteryPage::NORMAL.margins);
    column->setSpacing(BatteryPage::NORMAL.spacing);
    title_row = new QHBoxLayout;
    title_row->setContentsMargins(0, 0, 0, 0);
    title_row->setSpacing(8);
    title = new IconTitle(text, icon, true, 22, this);
    title->setFixedHeight(TITLE_HEIGHT);
    title_row->addWidget(title, 1);
    column->addLayout(title_row);
}

void BatteryPanel::add_widget(QWidget *widget, int stretch)
{
    column->addWidget(widget, stretch);
}

void BatteryPanel::add_divider()
{
    auto *line = new QFrame(this);
    line->setObjectName(u"batteryDivider"_s);
    line->setFixedHeight(1);
    column->addWidget(line);
}

BatteryInfoRow *BatteryPanel::add_row(const QString &label)
{
    auto *row = new BatteryInfoRow(label, this);
    column->addWidget(row);
    return row;
}

void BatteryPanel::attach_palette(const Palette &palette)
{
    title->attach_palette(palette);
}

// ---- BatteryPage

BatteryPage::BatteryPage(const PageContext &context, QWidget *parent)
    : BasePage(context, parent), _clock([] { return now_stamp(); })
{
    set_title(u"Batarya ve Güç"_s);
    set_subtitle(u"Batarya durumunu, şarj davranışını ve güç tüketimini izleyin"_s);
    build();
    if (language_manager()) {
        connect(language_manager(), &LanguageManager::languageChanged, this, [this] {
            _chart_connected.reset();
            refresh();
        });
    }
}

QString BatteryPage::tr_text(const QString &source) const
{
    return language_manager() ? language_manager()->text(source) : source;
}

namespace {

QLabel *make_chip(QWidget *parent, const QString &accessible)
{
    auto *chip = new QLabel(u"—"_s, parent);
    chip->setObjectName(u"batteryChip"_s);
    chip->setProperty("severity", u"neutral"_s);
    chip->setAccessibleName(accessible);
    return chip;
}

} // namespace

void BatteryPage::build()
{
    body()->setContentsMargins(14, 10, 14, 10);
    body()->setSpacing(8);

    _top_row = new QHBoxLayout;
    _top_row->setSpacing(8);

    // 1. Charge level.
    auto *level = new BatteryPanel(u"Şarj Seviyesi"_s, u"battery-half"_s, canvas());
    level_chip = make_chip(level, u"Batarya durumu"_s);
    level->title_row->addWidget(level_chip, 0, Qt::AlignVCenter);
    gauge = new BatteryGauge(level);
    gauge->set_accessible_texts(u"Şarj seviyesi"_s, QString());
    auto *gauge_hero = new BatteryHero(gauge, level);
    level->add_widget(gauge_hero);
    level->add_divider();
    voltage_row = level->add_row(u"Voltaj"_s);
    current_row = level->add_row(u"Akım"_s);
    power_row = level->add_row(u"Güç"_s);
    level->column->addStretch(1);

    // 2. Charge path.
    auto *path = new BatteryPanel(u"Şarj Yolu"_s, u"usb-plug"_s, canvas());
    flow = new EnergyFlow(path);
    flow->setAccessibleName(u"Şarj yolu"_s);
    auto *flow_hero = new BatteryHero(flow, path);
    path->add_widget(flow_hero);
    path->add_divider();
    source_row = path->add_row(u"Giriş kaynağı"_s);
    mode_row = path->add_row(u"Şarj modu"_s);
    capacity_row = path->add_row(u"Nominal kapasite"_s);
    path->column->addStretch(1);

    // 3. Battery health.
    auto *health = new BatteryPanel(u"Batarya Sağlığı"_s, u"shield-check"_s, canvas());
    health_chip = make_chip(health, u"Batarya sağlığı"_s);
    health->title_row->addWidget(health_chip, 0, Qt::AlignVCenter);
    ring = new HealthRing(health);
    ring->setAccessibleName(u"Batarya sağlığı"_s);
    auto *ring_hero = new BatteryHero(ring, health);
    health->add_widget(ring_hero);
    health->add_divider();
    remaining_row = health->add_row(u"Kalan kapasite"_s);
    full_row = health->add_row(u"Tam kapasite"_s);
    average_row = health->add_row(u"Ortalama akım"_s);
    health->column->addStretch(1);

    for (BatteryPanel *p : {level, path, health})
        _top_row->addWidget(p, 1);
    _heroes = {gauge_hero, flow_hero, ring_hero};
    _rows = {voltage_row,  current_row,   power_row, source_row, mode_row,
             capacity_row, remaining_row, full_row,  average_row};

    // 4. Charts.
    _chart_row = new QHBoxLayout;
    _chart_row->setSpacing(8);
    auto *voltage_card = new BatteryPanel(u"Voltaj · Son 60 sn"_s, u"activity"_s, canvas());
    voltage_card->column->setContentsMargins(12, 10, 12, 8);
    voltage_card->column->setSpacing(4);
    voltage_chart = new BatteryHistoryChart(BatteryHistoryChart::Mode::Voltage, voltage_card);
    voltage_chart->setAccessibleName(u"Voltaj · Son 60 sn"_s);
    voltage_card->add_widget(voltage_chart, 1);
    auto *current_card = new BatteryPanel(u"Akım ve Güç · Son 60 sn"_s, u"bar-chart-line"_s, canvas());
    current_card->column->setContentsMargins(12, 10, 12, 8);
    current_card->column->setSpacing(4);
    current_chart = new BatteryHistoryChart(BatteryHistoryChart::Mode::CurrentPower, current_card);
    current_chart->setAccessibleName(u"Akım ve Güç · Son 60 sn"_s);
    current_card->add_widget(current_chart, 1);
    _chart_row->addWidget(voltage_card, 1);
    _chart_row->addWidget(current_card, 1);

    _panels = {level, path, health, voltage_card, current_card};
    body()->addLayout(_top_row, 0);
    body()->addLayout(_chart_row, 1);
    apply_density();
}

void BatteryPage::resizeEvent(QResizeEvent *event)
{
    BasePage::resizeEvent(event);
    apply_density();
}

void BatteryPage::apply_density()
{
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
    gauge->set_height(m.gauge);
    flow->set_flow_height(m.flow);
    ring->set_ring_size(m.ring);
    for (BatteryHero *hero : _heroes)
        hero->setFixedHeight(m.hero);
    for (QWidget *row : _rows)
        row->setFixedHeight(ROW_HEIGHT);
    for (BatteryPanel *panel : _panels) {
        panel->column->setContentsMargins(m.margins);
        panel->column->setSpacing(m.spacing);
    }
    voltage_chart->setMinimumHeight(m.chart);
    current_chart->setMinimumHeight(m.chart);
    retranslate();
}

void BatteryPage::set_chip(QLabel *chip, const QString &text, const QString &severity)
{
    if (chip->text() != text)
        chip->setText(text);
    if (chip->property("severity").toString() != severity) {
        chip->setProperty("severity", severity);
        repolish(chip);
    }
}

void BatteryPage::refresh()
{
    refresh_from(service() ? service()->snapshot() : DeviceState{});
}

void BatteryPage::refresh_from(const DeviceState &state)
{
    apply_density();
    const bool connected = state.connection.connected;

    const PowerReading reading = PowerReading::of(state);
    const bool added = _history.append_state(reading);
    _view = evaluate_battery(reading, _history, _clock());
    const BatteryViewState &v = _view;

    // The chip names what matters most: the data's freshness unless it is
    // live, else the battery's situation.
    const bool live = v.has_data && !v.stale && v.soc_value;
    set_chip(level_chip, live ? v.status : v.data_state, v.severity);
    set_chip(health_chip, v.health_label, v.health_severity);

    gauge->set_state(v.soc_value ? std::optional<double>(*v.soc_value) : std::nullopt, v.severity,
                     v.charging);
    gauge->set_accessible_texts(tr_text(u"Şarj seviyesi"_s),
                                tr_text(v.status) + u" · "_s + tr_text(v.data_state));
    voltage_row->set_value(v.voltage_text);
    current_row->set_value(v.current_text);
    power_row->set_value(v.power_text);

    QStringList labels;
    for (const QString &l : EnergyFlow::SOURCE_LABELS)
        labels << tr_text(l);
    flow->set_labels(labels);
    if (v.has_data) {
        flow->set_flow(v.usb_present, v.charging, v.discharging);
        flow->setToolTip(tr_text(v.charger_state) + u" · "_s + tr_text(v.power_system));
    } else {
        flow->clear_flow();
        flow->setToolTip(QString());
    }
    source_row->set_value(v.input_source);
    // The charge settings as the device last reported them on this connection.
    const bool config_known = connected && state.info.proto_version > 0;
    mode_row->set_value(config_known ? charge_mode_name(state.config.charge_mode) : u"—"_s);
    capacity_row->set_value(config_known && state.info.proto_version >= 2
                                ? format_capacity(double(state.config.battery_capacity_mah))
                                : u"—"_s);

    ring->set_value(v.soh_value, v.health_severity);
    ring->setToolTip(v.soh_value ? tr_text(v.health_label) : QString());
    remaining_row->set_value(v.remaining_text);
    full_row->set_value(v.full_text);
    average_row->set_value(v.average_current_text);

    update_charts(added, connected);
}

void BatteryPage::update_charts(bool sample_added, bool connected)
{
    const bool connection_changed = _chart_connected != connected;
    const QList<BatterySample> newest = _history.samples(0.0);
    const double stamp = newest.isEmpty() ? 0.0 : newest.last().timestamp;
    if (!connection_changed && !(sample_added && stamp - _chart_stamp >= CHART_INTERVAL_S))
        return;
    _chart_connected = connected;
    _chart_stamp = stamp;
    const QList<BatterySample> samples = connected ? _history.samples(60.0) : QList<BatterySample>{};
    const QString empty = tr_text(connected ? u"Veri toplanıyor"_s : u"Bağlantı yok"_s);
    const QString current = tr_text(u"Akım"_s), power = tr_text(u"Güç"_s);
    for (BatteryHistoryChart *c : {voltage_chart, current_chart}) {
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
    gauge->attach_palette(palette);
    flow->attach_palette(palette);
    ring->attach_palette(palette);
    voltage_chart->attach_palette(palette);
    current_chart->attach_palette(palette);
    refresh();
}

} // namespace tolvane
