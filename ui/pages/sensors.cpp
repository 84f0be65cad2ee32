/*
 * Shows live sensor readings over a 3-D orientation view. Small widgets make up two panels: four
 * axis blocks, each a titled x/y/z triplet, and a barometer strip with calibration levels, where
 * strips are keyed by Turkish source caption. SensorsPage switches between two arrangements by
 * size. Scattered floats the panels in a mouse-transparent overlay above and below the view;
 * stacked puts the axis panel above the stage and moves the barometer panel into a scroll sheet.
 * refresh fills every value from the service snapshot and keeps a reference altitude until reset
 * or disconnection.
 */
#include "ui/pages/sensors.h"

#include "core/device_service.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/gl/orientation_3d.h"
#include "ui/resources.h"
#include "ui/widgets/components.h"
#include "ui/widgets/live_notice.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tolvane {

using namespace Qt::StringLiterals;

// Each caption doubles as the strip's lookup key, so refresh must pass the same source text. The
// units here are only defaults that refresh replaces when a unit formatter is at hand.
const std::array<StripRow, 4> BARO_ROWS = {{
    {"Sıcaklık", "°C"},
    {"Basınç", "hPa"},
    {"Referans irtifa", "m"},
    {"İrtifa (MSL)", "m"},
}};

// Order matters: refresh pairs these rows by index with the system, gyroscope, accelerometer and
// magnetometer levels of the sensor state.
const std::array<StripRow, 4> CALIBRATION_ROWS = {{
    {"Sistem", ""},
    {"Jiroskop", ""},
    {"İvmeölçer", ""},
    {"Manyetometre", ""},
}};

namespace {

const QString DASH = u"—"_s;

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

// AbsoluteSpacing adds that many pixels between letters, whatever the font size.
void set_letter_spacing(QLabel *label, double spacing)
{
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    label->setFont(font);
}

// A dynamic property only affects style rules after the widget is re-polished. The early return
// skips that re-polish when the value is unchanged, as on most refreshes.
void set_dynamic(QWidget *widget, const char *name, const QString &value)
{
    if (widget->property(name).toString() == value)
        return;
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// Empties a layout completely, spacers included; the widgets stay alive.
void empty_layout(QLayout *layout)
{
    // takeAt(0) returns null once the layout is empty, ending the loop. Unparented widgets become
    // hidden top-level widgets, so apply_layout shows every panel and block again after re-adding
    // them.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->setParent(nullptr);
        delete item;
    }
}

} // namespace

std::optional<double> sea_level_altitude(double pressure_hpa)
{
    // The negated test also rejects NaN, zero and negative pressures. Example: 1013.25 hPa gives 0
    // m, and 900 hPa gives 44330 × (1 − 0.8882^0.1903) ≈ 989 m.
    if (!(pressure_hpa > 0.0) || !std::isfinite(pressure_hpa))
        return std::nullopt;
    return 44330.0 * (1.0 - std::pow(pressure_hpa / 1013.25, 0.1903));
}

QString caption_text(const QString &text)
{
    return upper_case(text);
}

// ---------------------------------------------------------------------------
// Building blocks

Rule::Rule(QWidget *parent) : QFrame(parent)
{
    setObjectName(u"sensorRule"_s);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

ValueTriplet::ValueTriplet(const QStringList &captions, QWidget *parent) : QWidget(parent)
{
    // Each column's caption carries its axis letter as a property, and the stretches on either
    // side keep the three fixed-width columns centred.
    static const char *const AXES[] = {"x", "y", "z"};
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    for (int i = 0; i < 3; ++i) {
        auto *column = new QWidget(this);
        column->setFixedWidth(TRIPLET_COLUMN_WIDTH);
        auto *v = new QVBoxLayout(column);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(1);
        // captions.value(i) gives an empty caption when fewer than three are passed.
        auto *tag = new QLabel(caption_text(captions.value(i)), column);
        tag->setObjectName(u"sensorAxisTag"_s);
        tag->setProperty("axis", QString::fromLatin1(AXES[i]));
        tag->setAlignment(Qt::AlignCenter);
        set_letter_spacing(tag, 0.6);
        auto *value = new QLabel(DASH, column);
        value->setObjectName(u"sensorReadingValue"_s);
        value->setAlignment(Qt::AlignCenter);
        v->addWidget(tag);
        v->addWidget(value);
        row->addWidget(column);
        _values << value;
    }
    row->addStretch(1);
}

void ValueTriplet::set_values(const QStringList &values)
{
    // Missing entries show a dash, so an empty list blanks all three values.
    for (int i = 0; i < _values.size(); ++i)
        set_text_if_changed(_values[i], values.value(i, DASH));
}

QStringList ValueTriplet::values() const
{
    QStringList out;
    for (const QLabel *label : _values)
        out << label->text();
    return out;
}

AxisBlock::AxisBlock(const QString &title, const QString &unit, const QStringList &captions, QWidget *parent)
    : QWidget(parent)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(3);
    auto *header = new QHBoxLayout;
    header->setSpacing(7);
    header->addStretch(1);
    auto *title_label = new QLabel(caption_text(title), this);
    title_label->setObjectName(u"sensorSectionTitle"_s);
    set_letter_spacing(title_label, 1.1);
    auto *unit_label = new QLabel(unit, this);
    unit_label->setObjectName(u"sensorSectionUnit"_s);
    header->addWidget(title_label);
    header->addWidget(unit_label);
    header->addStretch(1);
    v->addLayout(header);
    _triplet = new ValueTriplet(captions, this);
    v->addWidget(_triplet);
}

// Each StripRow becomes a grid column, not a grid row: its caption on row 0, its value and unit on
// row 1, every column stretching equally. The fixed widths of value and unit keep a column from
// changing width as its text changes.
StatStrip::StatStrip(const QList<StripRow> &rows, QWidget *parent) : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(2);
    for (int column = 0; column < rows.size(); ++column) {
        const QString key = u8(rows[column].caption);
        auto *caption = new QLabel(caption_text(key), this);
        caption->setObjectName(u"sensorStatCaption"_s);
        caption->setAlignment(Qt::AlignCenter);
        set_letter_spacing(caption, 1.1);
        grid->addWidget(caption, 0, column);

        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        line->addStretch(1);
        auto *value = new QLabel(DASH, this);
        value->setObjectName(u"sensorStatValue"_s);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFixedWidth(STAT_VALUE_WIDTH);
        auto *unit = new QLabel(u8(rows[column].unit), this);
        unit->setObjectName(u"sensorStatUnit"_s);
        unit->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        unit->setFixedWidth(STAT_UNIT_WIDTH);
        line->addWidget(value);
        line->addWidget(unit);
        line->addStretch(1);
        grid->addLayout(line, 1, column);
        grid->setColumnStretch(column, 1);
        // Keyed by the untranslated source caption, not by the upper-cased text the label shows.
        _values.insert(key, value);
        _units.insert(key, unit);
    }
}

void StatStrip::set_value(const QString &caption, const QString &text)
{
    set_text_if_changed(_values.value(caption), text);
}

void StatStrip::set_unit(const QString &caption, const QString &text)
{
    set_text_if_changed(_units.value(caption), text);
}

void StatStrip::set_state(const QString &caption, const QString &state)
{
    if (QLabel *label = _values.value(caption))
        set_dynamic(label, "state", state);
}

QString StatStrip::value(const QString &caption) const
{
    // An unknown caption yields an empty string.
    const QLabel *label = _values.value(caption);
    return label ? label->text() : QString();
}

QString StatStrip::unit(const QString &caption) const
{
    const QLabel *label = _units.value(caption);
    return label ? label->text() : QString();
}

SensorStage::SensorStage(SensorsPage *page, QWidget *parent) : QFrame(parent), _page(page)
{
    setObjectName(u"sensorStage"_s);
}

// The overlay has no slot in the stage's layout. It is sized by hand to cover the whole stage on
// every resize and raised above the view, and only then does the page place its tools, which
// depend on the new size.
void SensorStage::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (_overlay) {
        _overlay->setGeometry(rect());
        _overlay->raise();
    }
    if (_page)
        _page->on_stage_resized();
}

StaticOrientationView::StaticOrientationView(QWidget *parent) : QFrame(parent)
{
    setObjectName(u"orientationViewport"_s);
    setMinimumSize(240, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *v = new QVBoxLayout(this);
    auto *label = new QLabel(u"3B görünüm bu ekranda kullanılamıyor."_s, this);
    label->setObjectName(u"orientationError"_s);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    v->addWidget(label);
    setAccessibleName(u"3B yönelim görünümü"_s);
}

void StaticOrientationView::set_angles(double roll, double pitch, double yaw)
{
    _angles = std::array<double, 3>{roll, pitch, yaw};
    ++_angle_updates;
}

void StaticOrientationView::set_content_margins(int left, int top, int right, int bottom)
{
    _margins = QMargins(left, top, right, bottom);
}

OrientationSurface *make_orientation_view(QWidget *parent)
{
    // The platforms that draw without OpenGL get the stand-in.
    const QString platform = QGuiApplication::platformName();
    if (platform == u"offscreen"_s || platform == u"minimal"_s)
        return new StaticOrientationView(parent);
    return new Orientation3DView(parent);
}

// ---------------------------------------------------------------------------
// The page

SensorsPage::SensorsPage(const PageContext &context, QWidget *parent) : BasePage(context, parent)
{
    set_title(u"Sensörler"_s);
    set_subtitle(u"Canlı telemetriyi izleyin"_s);
    build();
    // The page acts only on disconnection, which drops the reference altitude.
    if (DeviceService *s = service())
        connect(s, &DeviceService::connectionChanged, this, &SensorsPage::on_connection_changed);
}

void SensorsPage::build()
{
    body()->setContentsMargins(18, 14, 18, 14);
    body()->setSpacing(0);

    auto *card = new Card(canvas());
    card->setObjectName(u"card"_s);
    _card_layout = card->column();
    _card_layout->setContentsMargins(16, 12, 16, 12);
    _card_layout->setSpacing(10);
    body()->addWidget(card, 1);

    // The stage and its view.
    _stage = new SensorStage(this, card);
    auto *stage_layout = new QVBoxLayout(_stage);
    stage_layout->setContentsMargins(2, 2, 2, 2);
    const auto &factory = context().orientation_view;
    _view = factory ? factory(_stage) : make_orientation_view(_stage);
    _view->set_background_key(u"card"_s);
    stage_layout->addWidget(_view->surface_widget());

    // The overlay over the stage, transparent to the mouse.
    _overlay = new QWidget(_stage);
    _overlay->setObjectName(u"sensorOverlay"_s);
    _overlay->setAttribute(Qt::WA_NoSystemBackground);
    // Being transparent to the mouse, the overlay lets clicks and drags reach the view underneath;
    // make_transparent_to_mouse extends this to the panels placed in it.
    _overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    _overlay_layout = new QVBoxLayout(_overlay);
    _overlay_layout->setContentsMargins(2, 0, 2, 0);
    _overlay_layout->setSpacing(10);
    _stage->set_overlay(_overlay);

    // The view tools.
    _tools = new QFrame(_stage);
    // The tool row floats over the stage without a layout slot; on_stage_resized is what positions
    // it.
    _tools->setObjectName(u"sensorViewTools"_s);
    auto *tools = new QHBoxLayout(_tools);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(6);
    auto tool = [this, tools](const QString &icon, const QString &tip) {
        auto *button = new QPushButton(_tools);
        button->setObjectName(u"sensorTool"_s);
        button->setProperty("iconName", icon);
        button->setFixedSize(30, 30);
        button->setIconSize(QSize(16, 16));
        set_tooltip_and_name(button, tip);
        button->setCursor(Qt::PointingHandCursor);
        tools->addWidget(button);
        return button;
    };
    _reference_button = tool(u"refresh-cw"_s, u"Referans irtifayı sıfırla"_s);
    _reset_button = tool(u"arrow-counterclockwise"_s, u"Görünümü Sıfırla"_s);
    _fit_button = tool(u"zoom-in"_s, u"Modeli görünüme sığdır"_s);
    connect(_reset_button, &QPushButton::clicked, this, [this] { _view->reset_view(); });
    connect(_fit_button, &QPushButton::clicked, this, [this] { _view->fit_view(); });
    connect(_reference_button, &QPushButton::clicked, this, &SensorsPage::reset_reference_altitude);

    // The reading sheet (stacked mode).
    _sheet = new QScrollArea(card);
    _sheet->setObjectName(u"sensorReadings"_s);
    _sheet->setFrameShape(QFrame::NoFrame);
    _sheet->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _sheet->setWidgetResizable(true);
    _sheet->setMinimumHeight(64);
    _sheet_host = new QWidget;
    _sheet_host->setObjectName(u"sensorReadingsHost"_s);
    _sheet_grid = new QGridLayout(_sheet_host);
    _sheet_grid->setContentsMargins(0, 0, 0, 0);
    _sheet_grid->setHorizontalSpacing(18);
    _sheet_grid->setVerticalSpacing(12);
    _sheet->setWidget(_sheet_host);

    _live_notice = new LiveNotice(card);
    _card_layout->addWidget(_live_notice);
    // The stretches 5 and 4 given here are replaced by 1 and 0 on every layout change.
    _card_layout->addWidget(_stage, 5);
    _card_layout->addWidget(_sheet, 4);

    // The axis panel: the four blocks over a rule.
    _axis_panel = new QWidget;
    auto *axis_v = new QVBoxLayout(_axis_panel);
    axis_v->setContentsMargins(0, 0, 0, 0);
    axis_v->setSpacing(8);
    _axis_grid = new QGridLayout;
    _axis_grid->setHorizontalSpacing(18);
    _axis_grid->setVerticalSpacing(12);
    axis_v->addLayout(_axis_grid);
    axis_v->addWidget(new Rule(_axis_panel));
    const QStringList xyz = {u"X"_s, u"Y"_s, u"Z"_s};
    // The block order is fixed: refresh addresses them by index, 0 orientation, 1 accelerometer, 2
    // gyroscope, 3 magnetometer.
    _blocks = {
        // The Euler angles keep their English names, in English capitals.
        new AxisBlock(u"Yönelim"_s, u"°"_s, {u"ROLL"_s, u"PITCH"_s, u"YAW"_s}),
        new AxisBlock(u"İvmeölçer"_s, u"g"_s, xyz),
        new AxisBlock(u"Jiroskop"_s, u"°/s"_s, xyz),
        new AxisBlock(u"Manyetometre"_s, u"µT"_s, xyz),
    };

    // The barometer panel: a rule over the barometer strip, then the
    // calibration levels.
    _baro_panel = new QWidget;
    auto *baro_v = new QVBoxLayout(_baro_panel);
    baro_v->setContentsMargins(0, 0, 0, 0);
    baro_v->setSpacing(8);
    baro_v->addWidget(new Rule(_baro_panel));
    _baro = new StatStrip(BARO_ROWS, _baro_panel);
    baro_v->addWidget(_baro);
    auto *calibration_title = new QLabel(u"KALİBRASYON (0–3)"_s, _baro_panel);
    calibration_title->setObjectName(u"sensorSectionTitle"_s);
    calibration_title->setAlignment(Qt::AlignCenter);
    set_letter_spacing(calibration_title, 1.1);
    baro_v->addWidget(calibration_title);
    _calibration = new StatStrip(CALIBRATION_ROWS, _baro_panel);
    _calibration->setObjectName(u"sensorCalibration"_s);
    baro_v->addWidget(_calibration);

    // findChildren covers every descendant existing at this call, which is why the panels are
    // fully built before this point.
    for (AxisBlock *block : _blocks)
        make_transparent_to_mouse(block);
    make_transparent_to_mouse(_axis_panel);
    make_transparent_to_mouse(_baro_panel);

    // Placing everything in the scattered layout at once gives every panel a home; the first show
    // or resize then picks the layout by size.
    apply_layout(Layout::Scattered);
}

void SensorsPage::make_transparent_to_mouse(QWidget *root)
{
    root->setAttribute(Qt::WA_TransparentForMouseEvents);
    const auto children = root->findChildren<QWidget *>();
    for (QWidget *child : children)
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SensorsPage::apply_layout(Layout mode)
{
    // Only a real change rebuilds anything; Undecided is never applied, so the current arrangement
    // stays.
    if (mode == _mode || mode == Layout::Undecided)
        return;

    // 1. Empty both hosts completely (a stretch left behind would push the
    //    upper band down on every change) and detach panels and blocks.
    empty_layout(_overlay_layout);
    empty_layout(_sheet_grid);
    _card_layout->removeWidget(_axis_panel);
    _axis_panel->setParent(nullptr);
    _baro_panel->setParent(nullptr);
    empty_layout(_axis_grid);

    // 2. The blocks, row by row.
    const bool scattered = mode == Layout::Scattered;
    // Four blocks fill one row of four when scattered, or two rows of two when stacked: block 3
    // goes to row 3/2 = 1, column 3%2 = 1.
    const int columns = scattered ? 4 : 2;
    for (int i = 0; i < int(_blocks.size()); ++i)
        _axis_grid->addWidget(_blocks[size_t(i)], i / columns, i % columns, Qt::AlignTop);
    // Columns beyond the current count lose their stretch, so a switch from four columns to two
    // leaves no empty stretching columns.
    for (int c = 0; c < 4; ++c)
        _axis_grid->setColumnStretch(c, c < columns ? 1 : 0);

    // 3. Place the panels.
    if (scattered) {
        // The overlay holds the axis panel at the top and the barometer panel at the bottom, with
        // a stretch between that leaves the middle of the view clear.
        _overlay_layout->addWidget(_axis_panel);
        _overlay_layout->addStretch(1);
        _overlay_layout->addWidget(_baro_panel);
        _sheet_grid->setColumnStretch(0, 0);
        _overlay->show();
        _sheet->hide();
    } else {
        // Stacked, the axis panel goes above everything in the card, the live notice included, and
        // the barometer panel scrolls in the sheet.
        _card_layout->insertWidget(0, _axis_panel);
        _sheet_grid->addWidget(_baro_panel, 0, 0);
        _sheet_grid->setColumnStretch(0, 1);
        _overlay->hide();
        _sheet->show();
    }

    // 4. Stretches, visibility, the stage's own layout.
    _card_layout->setStretchFactor(_stage, 1);
    _card_layout->setStretchFactor(_sheet, 0);
    _axis_panel->show();
    _baro_panel->show();
    for (AxisBlock *block : _blocks)
        block->show();
    // The mode is stored before the call below, since on_stage_resized does nothing while the mode
    // is Undecided.
    _mode = mode;
    on_stage_resized();
}

void SensorsPage::update_layout_for_size()
{
    // Both width and height must reach their minimum; a wide but short page stacks.
    const bool scattered = width() >= SCATTER_MIN_WIDTH && height() >= SCATTER_MIN_HEIGHT;
    apply_layout(scattered ? Layout::Scattered : Layout::Stacked);
}

void SensorsPage::resizeEvent(QResizeEvent *event)
{
    BasePage::resizeEvent(event);
    update_layout_for_size();
}

void SensorsPage::showEvent(QShowEvent *event)
{
    BasePage::showEvent(event);
    // Checking on show as well as on resize settles the layout before the page is first painted.
    update_layout_for_size();
}

void SensorsPage::on_stage_resized()
{
    // The stage calls this on every resize, possibly before apply_layout has run, so nothing is
    // placed until a mode is set.
    if (_mode == Layout::Undecided || !_stage)
        return;
    const bool scattered = _mode == Layout::Scattered;
    _tools->resize(_tools->sizeHint());
    const int bottom_band = scattered ? _baro_panel->sizeHint().height() : 0;
    // The tools sit 8 px from the stage's right edge and 14 px above the bottom band, which is the
    // barometer panel's height when scattered and 0 when stacked. Example: an 800×600 stage,
    // 102×30 tools and a 90 px panel give x = 690, y = 466. max(0, …) keeps a too-small stage from
    // pushing them off the top-left.
    const int x = std::max(0, _stage->width() - _tools->width() - 8);
    const int y = std::max(0, _stage->height() - bottom_band - _tools->height() - 14);
    _tools->move(x, y);
    _tools->raise();

    // Scattered, the view's content keeps clear of the overlay panels: its top and bottom margins
    // are each panel's height plus 14 px.
    if (scattered)
        _view->set_content_margins(0, _axis_panel->sizeHint().height() + 14, 0,
                                   _baro_panel->sizeHint().height() + 14);
    else
        _view->set_content_margins(0, 6, 0, 6);
}

DeviceState SensorsPage::current_state() const
{
    // Without a service the page shows a default state.
    return service() ? service()->snapshot() : DeviceState{};
}

void SensorsPage::on_connection_changed(bool connected)
{
    // A new connection then starts its own reference from its first valid reading.
    if (!connected)
        _reference.reset();
}

void SensorsPage::reset_reference_altitude()
{
    // The next valid reading (this one, when there is one) becomes the reference.
    _reference.reset();
    refresh();
}

void SensorsPage::refresh()
{
    const DeviceState state = current_state();
    const SensorState &s = state.sensors;
    // Only readings of this connection, no older than the live age, are
    // shown; otherwise dashes and the reason.
    const Liveness live = state.liveness(Section::Sensors);
    const bool fresh = live.live();
    _live_notice->show_liveness(Section::Sensors, live);
    // Each group needs both fresh readings and its own validity flag. The magnetometer also needs
    // all three optional axis values present.
    const bool imu = fresh && s.imu_valid;
    const bool baro = fresh && s.baro_valid;
    const bool mag = fresh && s.mag_valid && s.mx_ut && s.my_ut && s.mz_ut;

    // Axis values with their sign, in the interface language's separators
    // like every other number on the page.
    const auto axis_value = [this](double value, int decimals) {
        // A non-finite value shows as a dash instead of a number.
        return std::isfinite(value) ? number_text(value, decimals, true) : DASH;
    };
    const QStringList dashes = {DASH, DASH, DASH};
    if (imu) {
        _blocks[0]->triplet()->set_values(
            {axis_value(s.roll, 1), axis_value(s.pitch, 1), axis_value(s.yaw, 1)});
        // The accelerometer reports milli-g; dividing by 1000 shows g, e.g. 981 mg as 0.98 at two
        // decimals.
        _blocks[1]->triplet()->set_values({axis_value(s.ax_mg / 1000.0, 2), axis_value(s.ay_mg / 1000.0, 2),
                                           axis_value(s.az_mg / 1000.0, 2)});
        _blocks[2]->triplet()->set_values({axis_value(s.gx, 1), axis_value(s.gy, 1), axis_value(s.gz, 1)});
    } else {
        for (int i = 0; i < 3; ++i)
            _blocks[size_t(i)]->triplet()->set_values(dashes);
    }
    if (mag)
        _blocks[3]->triplet()->set_values(
            {axis_value(*s.mx_ut, 1), axis_value(*s.my_ut, 1), axis_value(*s.mz_ut, 1)});
    else
        _blocks[3]->triplet()->set_values(dashes);

    // Barometer.
    const UnitFormatter *fmt = units() ? units() : formatter();
    const QString temperature = u8(BARO_ROWS[0].caption);
    const QString pressure = u8(BARO_ROWS[1].caption);
    const QString reference = u8(BARO_ROWS[2].caption);
    const QString altitude = u8(BARO_ROWS[3].caption);
    if (fmt) {
        _baro->set_unit(temperature, fmt->temperature_unit());
        _baro->set_unit(pressure, fmt->pressure_unit());
        _baro->set_unit(reference, fmt->altitude_unit());
        _baro->set_unit(altitude, fmt->altitude_unit());
    }

    std::optional<double> sea_level;
    if (baro) {
        sea_level = sea_level_altitude(s.pressure_mbar());
        // The first valid altitude becomes the reference. It is kept across refreshes until
        // reset_reference_altitude or a disconnection clears it.
        if (sea_level && !_reference)
            _reference = sea_level;
    }
    auto alt_text = [this, fmt](std::optional<double> metres) {
        if (!metres)
            return DASH;
        return fmt ? fmt->altitude(metres, std::nullopt, false, false) : number_text(*metres, 1);
    };
    if (baro) {
        _baro->set_value(temperature, fmt ? fmt->temperature(s.temperature_c, std::nullopt, false)
                                          : number_text(s.temperature_c, 1));
        _baro->set_value(pressure, fmt ? fmt->pressure(s.pressure_mbar(), std::nullopt, false)
                                       : number_text(s.pressure_mbar(), 2));
        _baro->set_value(reference, alt_text(_reference));
        _baro->set_value(altitude, alt_text(sea_level));
    } else {
        for (const StripRow &row : BARO_ROWS)
            _baro->set_value(u8(row.caption), DASH);
    }
    // The reset is offered only while a barometer reading is there to become the new reference.
    _reference_button->setEnabled(baro);

    // Calibration levels come with the IMU's readings.
    const int levels[] = {s.calib_sys, s.calib_gyro, s.calib_acc, s.calib_mag};
    for (size_t i = 0; i < CALIBRATION_ROWS.size(); ++i) {
        const QString key = u8(CALIBRATION_ROWS[i].caption);
        // Calibration depends only on freshness, not on the IMU flag. Levels are clamped into 0–3,
        // so 5 shows as 3 (ok) and -1 as 0 (warn); only level 3 counts as ok.
        if (fresh) {
            const int level = std::clamp(levels[i], 0, 3);
            _calibration->set_value(key, QString::number(level));
            _calibration->set_state(key, level >= 3 ? u"ok"_s : u"warn"_s);
        } else {
            _calibration->set_value(key, DASH);
            // An empty state clears any ok or warn styling along with the value.
            _calibration->set_state(key, QString());
        }
    }

    // Without IMU readings the view keeps the last angles it was given.
    if (imu)
        _view->set_angles(s.roll, s.pitch, s.yaw);
}

void SensorsPage::on_palette()
{
    const Palette &palette = palette_dict();
    _view->attach_palette(palette);
    // The palette's name picks the icon theme, light when absent; the refresh that follows sets
    // values and states again under the new palette.
    const QString theme = palette.value(u"name"_s, u"light"_s);
    for (QPushButton *button : {_reference_button, _reset_button, _fit_button})
        button->setIcon(themed_icon(button->property("iconName").toString(), theme));
    refresh();
}

} // namespace tolvane
