/*
 * Builds the flight comparison view from a header (back, title and state line, alignment,
 * simulation and export buttons), a chart panel with tabs, a legend and a zoom overlay, and a
 * table fed by a model. open, open_keys, add_simulation and remove_simulation each rebuild the
 * FlightComparison held in an optional and then call _show, which passes it to the chart and the
 * model and renders the legend, the state line and the table height again. set_align changes the
 * alignment of the held comparison in place. Texts stay in their Turkish source form and go
 * through _t, which translates them only when the language manager reports English. File choice
 * and notices go through function objects that the constructor sets and the setters can replace.
 */
#include "ui/pages/flight_compare.h"

#include "records/atomic_file.h"
#include "records/flight_export.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/resources.h"
#include "ui/translation_pass.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flight_compare_chart.h"
#include "ui/widgets/flight_compare_model.h"
#include "ui/widgets/settings_controls.h"

#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tolvane {

namespace {

// Gives each header and overlay button the same hand cursor and 15-pixel icon size, and uses one
// hint both as the tooltip and as the name a screen reader reads. The object name picks the style:
// "ghost" and "primary" are rank names shared by several buttons, not unique names.
QPushButton *view_button(const QString &text, const QString &object_name, const QString &hint,
                         QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(object_name);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(15, 15));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    return b;
}

// Only "en" translates. "tr" and any other code return the Turkish source unchanged.
QString translated(const QString &turkish, const QString &language)
{
    return language == u"en"_s ? translate(turkish, u"en"_s) : turkish;
}

// A short line in the flight's colour, dashed for a simulation.
QPixmap swatch(const QColor &color, bool dashed, qreal dpr)
{
    // The pixmap is dpr times the logical size and carries that ratio, so the 22×12 swatch stays
    // sharp on scaled screens. At dpr 2 it holds 44×24 pixels.
    QPixmap pm(QSize(22, 12) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    // A dash pattern counts in pen widths, so with width 3 each dash is 6 px and each gap 3.6 px.
    // Flat caps keep the dashes from growing past that pattern.
    QPen pen(color, 3, dashed ? Qt::DashLine : Qt::SolidLine, Qt::FlatCap);
    if (dashed)
        pen.setDashPattern({2.0, 1.2});
    p.setPen(pen);
    // The line runs at mid-height of the 12-pixel swatch and leaves 1 px clear at each end.
    p.drawLine(QPointF(1, 6), QPointF(21, 6));
    return pm;
}

} // namespace

// Builds the message from the error's reason, with the column name, the detail and the line filled
// in. Each text goes through translated, so it comes out in Turkish or in English as the language
// asks.
QString simulation_error_text(const SimulationImportError &error, const QString &language)
{
    using R = SimulationImportError::Reason;
    const auto t = [&language](const char *turkish) {
        return translated(QString::fromUtf8(turkish), language);
    };
    QString column = error.column();
    if (error.reason() == R::MissingColumn) {
        // For a missing column the error names one of these four English kinds. A match is
        // replaced by the Turkish word, passed through translated, so "altitude" shows as "irtifa"
        // in Turkish. A name that matches no kind stays as given, and so do the columns of every
        // other reason.
        const QString kinds[][2] = {{u"time"_s, u"zaman"_s},
                                    {u"altitude"_s, u"irtifa"_s},
                                    {u"vertical velocity"_s, u"dikey hız"_s},
                                    {u"acceleration"_s, u"ivme"_s}};
        for (const auto &k : kinds)
            if (column == k[0])
                column = translated(k[1], language);
    }
    QString text;
    switch (error.reason()) {
    case R::Unreadable:
        text = t("Dosya okunamadı: %1").arg(error.detail());
        break;
    case R::TooLarge:
        // The limit is shown in whole MiB. Integer division drops any remainder below 1 MiB.
        text = t("Dosya çok büyük (en fazla %1 MiB)").arg(MAX_SIMULATION_FILE_BYTES / (1024 * 1024));
        break;
    case R::NoHeader:
        text = t("Sütun adlarını veren bir satır yok");
        break;
    case R::MissingColumn:
        text = t("%1 sütunu yok").arg(column);
        break;
    case R::BadUnit:
        // An empty detail gets the "no unit" text. A non-empty detail is shown after the column
        // name as the unit that was not recognised.
        text = error.detail().isEmpty() ? t("%1 sütununun birimi yok").arg(column)
                                        : t("%1 sütununun birimi bilinmiyor: %2").arg(column, error.detail());
        break;
    case R::BadRow:
        text = t("Satırda sütunların gerektirdiğinden az alan var (%1)").arg(error.detail());
        break;
    case R::BadNumber:
        text = t("%1 sütunu: \"%2\" bir sayı değil").arg(column, error.detail());
        break;
    case R::NoData:
        text = t("Veri satırı yok");
        break;
    }
    if (error.line() > 0)
        text = t("Satır %1: %2").arg(error.line()).arg(text);
    return text;
}

FlightCompareView::FlightCompareView(LanguageManager *language, UnitFormatter *units, QWidget *parent)
    : QFrame(parent), _language(language), _units(units)
{
    setObjectName(u"flightCompareView"_s);
    // The default choosers and the notifier use this view as the dialog parent. _t runs when they
    // are called, so dialog titles follow the language at that moment, not at construction.
    _save_chooser = [this](const QString &title_text, const QString &proposed, const QString &filter) {
        return QFileDialog::getSaveFileName(this, _t(title_text), proposed, filter);
    };
    _open_chooser = [this](const QString &title_text, const QString &filter) {
        return QFileDialog::getOpenFileName(this, _t(title_text), QString(), filter);
    };
    _notifier = [this](const QString &title_text, const QString &message, const QString &severity) {
        notify(this, title_text, message, severity);
    };

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);

    // Header: back, title and state, alignment, simulation, export.
    auto *header = new QFrame(this);
    header->setObjectName(u"compareHeader"_s);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(14, 10, 12, 10);
    h->setSpacing(10);
    // Every text below is given in its Turkish source form. retranslate, called at the end of the
    // constructor, renders it in the interface language.
    _back_button = view_button(u"Uçuş listesi"_s, u"compareBack"_s, u"Uçuş listesine dön"_s, header);
    h->addWidget(_back_button);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    _title = new QLabel(u"Uçuş karşılaştırması"_s, header);
    _title->setObjectName(u"compareTitle"_s);
    _meta = new QLabel(header);
    _meta->setObjectName(u"compareMeta"_s);
    _meta->setWordWrap(true);
    mark_status(_meta);
    titles->addWidget(_title);
    titles->addWidget(_meta);
    h->addLayout(titles, 1);
    auto *align_label = new QLabel(u"Hizalama"_s, header);
    align_label->setObjectName(u"compareAlignLabel"_s);
    h->addWidget(align_label);
    // "liftoff" and "apogee" are the segment values. The valueChanged handler and
    // compare_align_name map them to CompareAlign; the second string of each pair is the shown
    // text.
    _align_control =
        new SegmentedControl({{u"liftoff"_s, u"Kalkış"_s}, {u"apogee"_s, u"Apoje"_s}}, u"liftoff"_s, header);
    _align_control->setObjectName(u"compareAlign"_s);
    _align_control->setAccessibleName(u"Hizalama"_s);
    _align_control->button(u"liftoff"_s)->setToolTip(u"Uçuşları kalkış anına göre hizala"_s);
    _align_control->button(u"liftoff"_s)->setAccessibleName(u"Uçuşları kalkış anına göre hizala"_s);
    _align_control->button(u"apogee"_s)->setToolTip(u"Uçuşları apoje anına göre hizala"_s);
    _align_control->button(u"apogee"_s)->setAccessibleName(u"Uçuşları apoje anına göre hizala"_s);
    // The label's buddy is the first segment button, so the label's shortcut focuses the control.
    align_label->setBuddy(_align_control->button(u"liftoff"_s));
    _align_control->setFixedWidth(170);
    h->addWidget(_align_control);
    _add_simulation_button = view_button(u"Simülasyon ekle"_s, u"ghost"_s,
                                         u"Bir simülasyonun CSV dosyasını karşılaştırmaya ekle"_s, header);
    h->addWidget(_add_simulation_button);
    _remove_simulation_button =
        view_button(u"Simülasyonu çıkar"_s, u"ghost"_s, u"Simülasyonu karşılaştırmadan çıkar"_s, header);
    // Stays hidden until _show finds a simulation in the last flight.
    _remove_simulation_button->hide();
    h->addWidget(_remove_simulation_button);
    _csv_button = view_button(u"CSV dışa aktar"_s, u"primary"_s,
                              u"Karşılaştırma tablosunu CSV olarak dışa aktar"_s, header);
    h->addWidget(_csv_button);
    v->addWidget(header);

    // Chart panel: the legend, the tabs, the chart with its zoom buttons.
    auto *panel = new QFrame(this);
    panel->setObjectName(u"comparePanel"_s);
    auto *pv = new QVBoxLayout(panel);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(0);
    auto *toolbar = new QFrame(panel);
    toolbar->setObjectName(u"compareToolbar"_s);
    auto *th = new QHBoxLayout(toolbar);
    th->setContentsMargins(10, 4, 8, 4);
    th->setSpacing(12);
    _tabs = new QTabBar(toolbar);
    _tabs->setObjectName(u"compareTabs"_s);
    _tabs->setDrawBase(false);
    // The tab order is the index order that the currentChanged handler uses in FLIGHT_CHART_MODES,
    // so reordering the tabs changes which mode each tab shows.
    for (const char *t : {"İrtifa", "Hız", "İvme"})
        _tabs->addTab(QString::fromUtf8(t));
    _tabs->setAccessibleName(u"Grafik"_s);
    th->addWidget(_tabs);
    _legend = new QFrame(toolbar);
    _legend->setObjectName(u"compareLegend"_s);
    _legend->setAccessibleName(u"Gösterge"_s);
    _legend_row = new QHBoxLayout(_legend);
    _legend_row->setContentsMargins(0, 0, 0, 0);
    _legend_row->setSpacing(14);
    th->addWidget(_legend, 1);
    pv->addWidget(toolbar);
    _chart = new FlightCompareChart(panel);
    pv->addWidget(_chart, 1);
    panel->setMinimumHeight(320);
    v->addWidget(panel, 3);

    // The overlay is a child of the chart that no layout places. The event filter installed below
    // calls _place_overlay on each chart resize and show so the buttons follow the chart's corner.
    _overlay = new QFrame(_chart);
    _overlay->setObjectName(u"compareChartOverlay"_s);
    auto *oh = new QHBoxLayout(_overlay);
    oh->setContentsMargins(0, 0, 0, 0);
    oh->setSpacing(4);
    _fit_button =
        view_button(u"Sığdır"_s, u"compareChartFit"_s, u"Grafiği tüm karşılaştırmaya sığdır"_s, _overlay);
    _fit_button->setFixedHeight(26);
    _fit_button->setMinimumWidth(66);
    _zoom_out_button = view_button(u"−"_s, u"compareChartTool"_s, u"Grafiği uzaklaştır"_s, _overlay);
    _zoom_out_button->setFixedSize(30, 26);
    _zoom_in_button = view_button(u"+"_s, u"compareChartTool"_s, u"Grafiği yakınlaştır"_s, _overlay);
    _zoom_in_button->setFixedSize(30, 26);
    for (QPushButton *b : {_fit_button, _zoom_out_button, _zoom_in_button})
        oh->addWidget(b);
    _overlay->adjustSize();
    _chart->installEventFilter(this);

    // The figures, side by side.
    _model = new FlightCompareModel(this);
    _model->set_units(_units);
    _table = new QTableView(this);
    _table->setObjectName(u"compareTable"_s);
    _table->setAccessibleName(u"Karşılaştırma tablosu"_s);
    _table->setModel(_model);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionMode(QAbstractItemView::SingleSelection);
    _table->setWordWrap(false);
    _table->setAlternatingRowColors(true);
    _table->setCornerButtonEnabled(false);
    _table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    _table->horizontalHeader()->setHighlightSections(false);
    _table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    _table->verticalHeader()->setHighlightSections(false);
    // No vertical scroll bar: _fit_table makes the table tall enough to hold every row.
    _table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->addWidget(_table);

    connect(_back_button, &QPushButton::clicked, this, &FlightCompareView::backRequested);
    connect(_align_control, &SegmentedControl::valueChanged, this, [this](const QVariant &value) {
        // Any value other than "apogee" selects liftoff.
        set_align(value.toString() == u"apogee"_s ? CompareAlign::Apogee : CompareAlign::Liftoff);
    });
    connect(_add_simulation_button, &QPushButton::clicked, this, &FlightCompareView::choose_simulation);
    connect(_remove_simulation_button, &QPushButton::clicked, this, &FlightCompareView::remove_simulation);
    connect(_csv_button, &QPushButton::clicked, this, &FlightCompareView::export_csv);
    connect(_tabs, &QTabBar::currentChanged, this, [this](int index) {
        // The clamp keeps the index inside the three-entry table, including the -1 that QTabBar
        // emits when it has no current tab.
        _chart->set_mode(FLIGHT_CHART_MODES[size_t(std::clamp(index, 0, 2))].mode);
    });
    connect(_fit_button, &QPushButton::clicked, _chart, &FlightCompareChart::fit_view);
    connect(_zoom_in_button, &QPushButton::clicked, _chart, &FlightCompareChart::zoom_in);
    connect(_zoom_out_button, &QPushButton::clicked, _chart, &FlightCompareChart::zoom_out);
    // Both pointers are QPointer and may be null. Without a language manager the view stays in
    // Turkish; without a formatter the table is not refreshed on unit changes.
    if (_language)
        connect(_language, &LanguageManager::languageChanged, this, &FlightCompareView::retranslate);
    if (_units)
        connect(_units, &UnitFormatter::changed, _model, &FlightCompareModel::refresh);
    // Fills the texts and the "no flights" state line before any comparison exists.
    retranslate();
}

QString FlightCompareView::_lang() const
{
    // A missing or destroyed language manager counts as Turkish.
    return _language && _language->is_english() ? u"en"_s : u"tr"_s;
}

QString FlightCompareView::_t(const QString &turkish) const
{
    return translated(turkish, _lang());
}

QStringList FlightCompareView::labels() const
{
    // Returns one text per flight, in the comparison's order; _fill_legend relies on that order to
    // index the flights. An empty list means there is no comparison.
    QStringList out;
    if (!_comparison)
        return out;
    for (const FlightComparison::Flight &f : _comparison->flights()) {
        if (f.simulation) {
            // A simulation is labelled by the record's source instead of an id, date and board.
            out.append(_t(u"Simülasyon"_s) + u" · "_s + f.record.source());
            continue;
        }
        QString label = _t(u"Uçuş #"_s) + format_flight_id(f.record.flight_id());
        // A start time of 0 is treated as unknown, and the date part is left out. Without a unit
        // formatter the date uses the fixed "yyyy-MM-dd HH:mm" pattern in local time.
        if (f.record.start_unix() != 0) {
            label +=
                u" · "_s +
                (_units
                     ? _units->datetime(double(f.record.start_unix()))
                     : QDateTime::fromSecsSinceEpoch(f.record.start_unix()).toString(u"yyyy-MM-dd HH:mm"_s));
        }
        label += u" · "_s + _t(u"Kart"_s) + u' ' + QString::number(f.record.board_serial());
        out.append(label);
    }
    return out;
}

QStringList FlightCompareView::short_labels() const
{
    QStringList out;
    if (!_comparison)
        return out;
    for (const FlightComparison::Flight &f : _comparison->flights())
        out.append(f.simulation ? _t(u"Simülasyon"_s)
                                : _t(u"Uçuş #"_s) + format_flight_id(f.record.flight_id()));
    return out;
}

// Keys are looked up in a single listing taken from the archive. The first missing key gives a
// notice and returns false before open runs, so _comparison is untouched. Records that are found
// go in as non-simulation inputs, in key order. open then checks their number.
bool FlightCompareView::open_keys(const QStringList &keys, FlightArchive &archive)
{
    const FlightRecordListing listing = archive.records();
    QList<ComparisonInput> flights;
    for (const QString &key : keys) {
        const std::optional<LocalFlightRecord> record = listing.value(key);
        if (!record) {
            if (_notifier)
                _notifier(_t(u"Karşılaştırma açılamadı"_s), _t(u"Yerel arşivde bu kayıt yok: %1"_s).arg(key),
                          u"warn"_s);
            return false;
        }
        flights.append({key, *record, false});
    }
    return open(flights);
}

bool FlightCompareView::open(const QList<ComparisonInput> &flights)
{
    try {
        // The current alignment is read before emplace replaces the comparison. A rebuild, such as
        // adding or removing a simulation, therefore keeps liftoff or apogee; a first comparison
        // starts on liftoff.
        const CompareAlign align = _comparison ? _comparison->align() : CompareAlign::Liftoff;
        _comparison.emplace(flights, align);
    } catch (const ComparisonError &) {
        // The FlightComparison constructor refuses a set of inputs by throwing ComparisonError.
        // The notice then quotes MIN_FLIGHTS and MAX_FLIGHTS as the allowed range.
        if (_notifier)
            _notifier(_t(u"Karşılaştırma açılamadı"_s),
                      _t(u"%1 ile %2 arasında uçuş seçin"_s)
                          .arg(FlightComparison::MIN_FLIGHTS)
                          .arg(FlightComparison::MAX_FLIGHTS),
                      u"warn"_s);
        return false;
    }
    _show();
    return true;
}

void FlightCompareView::_show()
{
    // The same full labels go to the chart, the model and the legend, so all three name each
    // flight alike.
    const QStringList full = labels();
    if (_comparison) {
        _chart->set_flights(*_comparison, full);
        _model->set_comparison(*_comparison, full, short_labels());
        _align_control->set_value(compare_align_name(_comparison->align()));
    } else {
        _chart->clear();
        _model->clear();
    }
    // This view adds a simulation only as the last input, so only the last flight is checked to
    // decide whether the remove button shows.
    const bool has_sim = _comparison && _comparison->flights().back().simulation;
    _remove_simulation_button->setVisible(has_sim);
    _csv_button->setEnabled(_comparison.has_value());
    _fill_legend();
    _update_meta();
    // Runs last because the row heights depend on the rows the model has just received.
    _fit_table();
}

bool FlightCompareView::add_simulation(const QString &path)
{
    if (!_comparison)
        return false;
    // Only the recorded flights are copied, so a simulation added earlier is dropped and the new
    // file replaces it.
    QList<ComparisonInput> flights;
    for (const FlightComparison::Flight &f : _comparison->flights())
        if (!f.simulation)
            flights.append({f.key, f.record, false});
    // When the recorded flights already reach MAX_FLIGHTS, there is no room for a simulation. The
    // add is refused before the file is read.
    if (flights.size() >= FlightComparison::MAX_FLIGHTS) {
        if (_notifier)
            _notifier(_t(u"Simülasyon eklenemedi"_s),
                      _t(u"En fazla %1 uçuş karşılaştırılabilir"_s).arg(FlightComparison::MAX_FLIGHTS),
                      u"warn"_s);
        return false;
    }
    try {
        // read_simulation_file reports every failure as a SimulationImportError. The notice text
        // comes from simulation_error_text, and open is not reached, so the comparison stays as it
        // was. The simulation's name becomes its key.
        const SimulatedFlight sim = read_simulation_file(path);
        flights.append({sim.name, sim.record(), true});
    } catch (const SimulationImportError &e) {
        if (_notifier)
            _notifier(_t(u"Simülasyon okunamadı"_s), simulation_error_text(e, _lang()), u"warn"_s);
        return false;
    }
    return open(flights);
}

void FlightCompareView::choose_simulation()
{
    // The filter offers *.csv and *.txt first, then any file. An empty path, from a cancel or from
    // no chooser, does nothing.
    const QString path =
        _open_chooser ? _open_chooser(u"Simülasyon dosyası seç"_s, u"CSV (*.csv *.txt);;*"_s) : QString();
    if (!path.isEmpty())
        add_simulation(path);
}

void FlightCompareView::remove_simulation()
{
    // Acts only when the last flight is a simulation.
    if (!_comparison || !_comparison->flights().back().simulation)
        return;
    QList<ComparisonInput> flights;
    for (const FlightComparison::Flight &f : _comparison->flights())
        if (!f.simulation)
            flights.append({f.key, f.record, false});
    // For example, one recorded flight plus a simulation leaves one input, which is below
    // MIN_FLIGHTS. The view clears and asks to go back instead of showing a refused comparison.
    if (flights.size() < FlightComparison::MIN_FLIGHTS) {
        // One flight and its simulation: without the simulation there is
        // nothing to compare.
        _comparison.reset();
        _show();
        emit backRequested();
        return;
    }
    // Reopening carries the current alignment over through open.
    open(flights);
}

void FlightCompareView::set_align(CompareAlign align)
{
    // Without a comparison only the control moves. The next open still starts on liftoff, and
    // _show then sets the control from the comparison.
    if (!_comparison) {
        _align_control->set_value(compare_align_name(align));
        return;
    }
    // Choosing the alignment already in use does nothing.
    if (_comparison->align() == align)
        return;
    _comparison->set_align(align);
    _align_control->set_value(compare_align_name(align));
    // Only the alignment changed, so the chart re-aligns the flights it already has instead of
    // taking them again. The legend is left alone because its labels do not depend on alignment.
    _chart->set_alignment(*_comparison);
    _model->set_comparison(*_comparison, labels(), short_labels());
    _update_meta();
}

void FlightCompareView::export_csv()
{
    if (!_comparison)
        return;
    // The proposed name adds one part per flight in order, "sim" for a simulation. For example,
    // two flights and a simulation give "karsilastirma_<id>_<id>_sim.csv".
    QString proposed = u"karsilastirma"_s;
    for (const FlightComparison::Flight &f : _comparison->flights())
        proposed += u'_' + (f.simulation ? u"sim"_s : format_flight_id(f.record.flight_id()));
    proposed += u".csv"_s;
    const QString path = _save_chooser
                             ? _save_chooser(u"Karşılaştırmayı dışa aktar"_s, proposed, u"CSV (*.csv)"_s)
                             : QString();
    if (path.isEmpty())
        return;
    // write_file_atomically returns an empty string on success and an error text otherwise.
    // Without a notifier the file is still written, but neither outcome is shown.
    const QString error = write_file_atomically(path, comparison_csv_document(*_comparison));
    if (!_notifier)
        return;
    if (!error.isEmpty())
        _notifier(_t(u"CSV dışa aktarma"_s), error, u"crit"_s);
    else
        _notifier(_t(u"CSV dışa aktarma"_s), _t(u"Dosya kaydedildi:"_s) + u'\n' + path, u"ok"_s);
}

void FlightCompareView::_fill_legend()
{
    // Each legend entry is a container holding a swatch and a text, and only the text is kept.
    // Deleting its parent removes the whole entry. The loop below then deletes the remaining
    // layout items, such as the trailing stretch, so entries do not pile up across refills.
    for (QLabel *l : std::as_const(_legend_entries))
        delete l->parentWidget();
    _legend_entries.clear();
    while (QLayoutItem *item = _legend_row->takeAt(0))
        delete item;
    if (!_comparison)
        return;
    const QStringList full = labels();
    const QString theme = palette_theme_name(_palette);
    // The position i indexes both the labels and the flights and picks the colour, together with
    // the theme. The colour follows the flight's place in the comparison.
    for (int i = 0; i < full.size(); ++i) {
        const bool sim = _comparison->flights()[i].simulation;
        auto *entry = new QWidget(_legend);
        entry->setObjectName(u"compareLegendEntry"_s);
        auto *eh = new QHBoxLayout(entry);
        eh->setContentsMargins(0, 0, 0, 0);
        eh->setSpacing(5);
        auto *mark = new QLabel(entry);
        mark->setPixmap(swatch(compare_flight_color(i, theme), sim, devicePixelRatioF()));
        // The empty accessible name leaves the swatch silent, so a screen reader reads only the
        // flight's text.
        mark->setAccessibleName(QString());
        eh->addWidget(mark);
        auto *text = new QLabel(full[i], entry);
        text->setObjectName(u"compareLegendText"_s);
        // The "simulation" property lets the style sheet set the simulation's text apart.
        text->setProperty("simulation", sim);
        eh->addWidget(text);
        _legend_row->addWidget(entry);
        _legend_entries.append(text);
    }
    // The trailing stretch keeps the entries packed to the left.
    _legend_row->addStretch(1);
}

void FlightCompareView::_update_meta()
{
    QString text = _t(u"Karşılaştırılacak uçuş yok"_s);
    if (_comparison) {
        const int n = int(_comparison->flights().size());
        const bool apogee = _comparison->align() == CompareAlign::Apogee;
        text = _t(apogee ? u"%1 uçuş · apoje anına göre hizalı"_s : u"%1 uçuş · kalkış anına göre hizalı"_s)
                   .arg(n);
    }
    _meta->setText(text);
    // The state line is also announced, so a screen reader hears each change of flight count or
    // alignment.
    announce(_meta, text);
}

void FlightCompareView::_fit_table()
{
    // Every row shown, without a scroll bar: the rows and the header as the
    // current style and texts make them.
    _table->ensurePolished();
    _table->resizeRowsToContents();
    const int header = _table->horizontalHeader()->sizeHint().height();
    // For example, a 24-pixel header, rows totalling 90 pixels and a 1-pixel frame give 24 + 90 +
    // 2 + 2 = 118. The 60-pixel minimum keeps an empty table visible.
    _table->setFixedHeight(
        std::max(60, header + _table->verticalHeader()->length() + 2 * _table->frameWidth() + 2));
}

void FlightCompareView::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Row and header sizes depend on the style and font, which are settled only once the view is
    // shown, so the height is fitted again.
    _fit_table();
}

void FlightCompareView::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        QMetaObject::invokeMethod(this, &FlightCompareView::_fit_table, Qt::QueuedConnection);
}

void FlightCompareView::retranslate()
{
    const QString lang = _lang();
    // apply_translation renders the Turkish source texts of this view's widgets in the current
    // language. The chart and the model get the language code to render their own texts.
    if (_language)
        apply_translation(_language, this);
    _chart->set_language(lang);
    _model->set_language(lang);
    // Labels are rebuilt because they contain translated words and formatted dates.
    if (_comparison) {
        const QStringList full = labels();
        _chart->set_labels(full);
        _model->set_comparison(*_comparison, full, short_labels());
    }
    _fill_legend();
    _update_meta();
    _fit_table();
}

void FlightCompareView::attach_palette(const Palette &palette)
{
    // The palette is kept because _tint and _fill_legend take the theme name from it. The legend
    // is refilled because the swatch colours depend on the theme.
    _palette = palette;
    _chart->set_palette_map(palette);
    _tint();
    _fill_legend();
}

void FlightCompareView::_tint()
{
    const QString theme = palette_theme_name(_palette);
    _back_button->setIcon(themed_icon(u"arrow-left"_s, theme));
    _csv_button->setIcon(themed_icon(u"clipboard-data"_s, theme, false, true));
    _add_simulation_button->setIcon(themed_icon(u"file-earmark-bar-graph"_s, theme));
    _remove_simulation_button->setIcon(themed_icon(u"x"_s, theme));
    _fit_button->setIcon(themed_icon(u"arrow-counterclockwise"_s, theme));
}

void FlightCompareView::_place_overlay()
{
    _overlay->adjustSize();
    // Sits 16 px from the chart's right edge and 10 px from its top. For example, a 500-pixel
    // chart and a 134-pixel overlay give x = 350. The max keeps the overlay at the left edge when
    // the chart is narrower than the overlay plus the margin. raise keeps it above the chart's
    // drawing.
    _overlay->move(std::max(0, _chart->width() - _overlay->width() - 16), 10);
    _overlay->raise();
}

bool FlightCompareView::eventFilter(QObject *watched, QEvent *event)
{
    // Only re-places the overlay. The event always goes on to the base class, so the chart still
    // handles it.
    if (watched == _chart && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        _place_overlay();
    return QFrame::eventFilter(watched, event);
}

} // namespace tolvane
