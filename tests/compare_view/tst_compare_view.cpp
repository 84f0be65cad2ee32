// The compare view of the records page on two small flights worked out by
// hand: the table of figures and differences as a screen reader reads it
// (a table, named controls, the alignment switched through accessibility),
// both languages, the overlaid chart's alignment, hover read-out, zoom and
// pan, the CSV export read back by a strict reader, a simulation added from
// a file (and refused, naming the line, when the file is malformed), and
// records opened by archive key.

#include "core/device_service.h"
#include "prefs/app_settings.h"
#include "records/flight_archive.h"
#include "tests/support/accessibility.h"
#include "tests/support/compare_fixtures.h"
#include "tests/support/find_named.h"
#include "tests/support/strict_csv.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/pages/flight_compare.h"
#include "ui/pages/logs.h"
#include "ui/theme.h"
#include "ui/widgets/flight_chart.h"
#include "ui/widgets/flight_compare_chart.h"
#include "ui/widgets/flight_compare_model.h"
#include "ui/widgets/settings_controls.h"

#include <QAccessibleTableInterface>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// One call to the view's notifier. Calls are kept in the order they arrive, so tests can read the
// first or the last.
struct Notice {
    QString title, message, severity;
};

// Flights A and B of the comparison fixtures, saved into an archive: their
// keys, or none when a save failed.
QStringList save_compare_flights(FlightArchive &archive)
{
    // The fixture records supply the start time, samples and events. The saves use flight numbers
    // 7 and 9 and board 42, with the other header fields zero.
    const LocalFlightRecord a = test::compare_flight_a();
    const LocalFlightRecord b = test::compare_flight_b();
    const auto sa = archive.save({7, a.start_unix(), 0, 0, 0}, a.samples(), u"Halvek"_s, a.events(), {}, 42);
    const auto sb = archive.save({9, b.start_unix(), 0, 0, 0}, b.samples(), u"Halvek"_s, b.events(), {}, 42);
    // An empty list signals a failed save; callers check for exactly two keys.
    if (!sa.ok() || !sb.ok())
        return {};
    return {sa.record->key(), sb.record->key()};
}

} // namespace

// QTest runs init before and cleanup after each test slot. Every slot therefore starts from a new
// view opened on fixture flights A and B, in Turkish, as the accessible names looked up in init
// show.
class TstCompareView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void tableAsAScreenReaderReadsIt();
    void alignmentSwitch();
    void englishTexts();
    void chartHoverZoomAndPan();
    void csvExport();
    void simulationAddedAndRefused();
    void openByKey();
    void recordsPageOpensAndReturns();
    void chartsRepaintOnlyThemselves();

private:
    // The view's parts, found as a user's tools find them.
    FlightCompareChart *chart() const { return _view->findChild<FlightCompareChart *>(); }
    QTableView *table() const { return _view->findChild<QTableView *>(u"compareTable"_s); }
    const FlightCompareModel *model() const
    {
        // The table's model read as the compare model; the figures tested below come from it, not
        // from the painted cells.
        return qobject_cast<const FlightCompareModel *>(table()->model());
    }
    SegmentedControl *align_control() const
    {
        return _view->findChild<SegmentedControl *>(u"compareAlign"_s);
    }
    QLabel *meta() const { return _view->findChild<QLabel *>(u"compareMeta"_s); }
    QList<QLabel *> legend_entries() const { return _view->findChildren<QLabel *>(u"compareLegendText"_s); }
    // Looks up any child of the view by object name and type.
    template <class T> T *part(const QString &object_name) const
    {
        return _view->findChild<T *>(object_name);
    }

    // A cell's display text, in the current language and number format.
    QString cell(int row, int column) const { return model()->data(model()->index(row, column)).toString(); }
    // Writes the bytes to a file in one go; the file is closed when f goes out of scope at the end
    // of the helper.
    void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // One scratch directory for the whole test object, not renewed by init. Files such as
    // prefs.ini and bad.csv are therefore rewritten by later tests.
    QTemporaryDir _dir;
    // Owned in dependency order: the settings read the store, the formatter reads the settings and
    // the language, and the view reads the language and the formatter. Cleanup resets them in
    // reverse.
    std::unique_ptr<QSettings> _store;
    std::unique_ptr<AppSettings> _prefs;
    std::unique_ptr<LanguageManager> _language;
    std::unique_ptr<UnitFormatter> _units;
    std::unique_ptr<FlightCompareView> _view;
    // Found by the names a screen reader reads while the view is in Turkish.
    QPushButton *_add_simulation = nullptr;
    QPushButton *_remove_simulation = nullptr;
    QPushButton *_csv = nullptr;
    // Every notice the view or the page raised during the current test; init clears it.
    QList<Notice> _notices;
};

void TstCompareView::init()
{
    // Settings go to an INI file in the scratch directory, so the test reads and writes no user
    // settings.
    _store = std::make_unique<QSettings>(_dir.filePath(u"prefs.ini"_s), QSettings::IniFormat);
    _prefs = std::make_unique<AppSettings>(_store.get());
    _language = std::make_unique<LanguageManager>();
    _units = std::make_unique<UnitFormatter>(_prefs.get(), _language.get());
    _view = std::make_unique<FlightCompareView>(_language.get(), _units.get());
    _notices.clear();
    // The notifier appends to _notices instead of showing anything. Each test can then check how
    // many notices were raised and with what title, message and severity.
    _view->set_notifier([this](const QString &t, const QString &m, const QString &s) {
        _notices.append({t, m, s});
    });
    // A fixed size gives the chart a plot area of known width for the pointer and zoom tests.
    _view->resize(1100, 760);
    _view->show();
    // Buttons are found by their accessible names, the way a screen reader finds them. A renamed
    // or unnamed button fails init.
    _add_simulation = testing::find_named<QPushButton>(
        _view.get(), u"Bir simülasyonun CSV dosyasını karşılaştırmaya ekle"_s);
    _remove_simulation =
        testing::find_named<QPushButton>(_view.get(), u"Simülasyonu karşılaştırmadan çıkar"_s);
    _csv = testing::find_named<QPushButton>(_view.get(), u"Karşılaştırma tablosunu CSV olarak dışa aktar"_s);
    QVERIFY(_add_simulation && _remove_simulation && _csv);
    // open takes the inputs in order. A comes first and is the reference every difference column
    // is measured from.
    QVERIFY(_view->open(
        {test::compare_input(test::compare_flight_a()), test::compare_input(test::compare_flight_b())}));
}

void TstCompareView::cleanup()
{
    // Reset in reverse order of creation, so nothing outlives what it points to.
    _view.reset();
    _units.reset();
    _language.reset();
    _prefs.reset();
    _store.reset();
}

// The table holds three columns (A, B, and B minus A) and seven rows: the alignment time followed
// by six figures. Turkish numbers use a decimal comma and "sn" for seconds. Row 0's difference is
// 0 − 0.5 = −0.5 s. The rest follow B minus A: +10 m, +10 m/s, −2 g, −1.5 s, +1 sample, and −0.5 s
// apogee time.
void TstCompareView::tableAsAScreenReaderReadsIt()
{
    // A column per flight and one of B's differences to A; a row per figure.
    QCOMPARE(model()->columnCount(), 3);
    QCOMPARE(model()->rowCount(), 7);
    QCOMPARE(cell(0, 0), u"0,50 sn"_s);  // A aligned on its first LIFTOFF
    QCOMPARE(cell(0, 1), u"0,00 sn"_s);  // B has none
    QCOMPARE(cell(0, 2), u"-0,50 sn"_s); // B lies 0.5 s before A on the shared axis
    QCOMPARE(cell(1, 0), u"50,0 m"_s);
    QCOMPARE(cell(1, 1), u"60,0 m"_s);
    QCOMPARE(cell(1, 2), u"+10,0 m"_s);
    QCOMPARE(cell(2, 2), u"+10,0 m/s"_s);
    QCOMPARE(cell(3, 2), u"-2,00 g"_s);
    QCOMPARE(cell(4, 2), u"-1,50 sn"_s);
    QCOMPARE(cell(5, 2), u"+1"_s);
    QCOMPARE(cell(6, 2), u"-0,50 sn"_s);

    // The same table as the accessibility layer exposes it, which must report the same size as the
    // model.
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(this->table());
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->role(), QAccessible::Table);
    QCOMPARE(table->text(QAccessible::Name), u"Karşılaştırma tablosu"_s);
    QAccessibleTableInterface *t = table->tableInterface();
    QCOMPARE(t->columnCount(), 3);
    QCOMPARE(t->rowCount(), 7);
    // Headings: two lines on screen, one for a screen reader.
    QVERIFY(_view->labels()[0].startsWith(u"Uçuş #007 · "_s));
    QVERIFY(_view->labels()[0].endsWith(u" · Kart 42"_s));
    // The column description breaks the label after the flight number into two lines, while
    // AccessibleTextRole gives the one-line form. In that role the difference column joins its
    // title and operands with ": " instead of a newline.
    QCOMPARE(t->columnDescription(0),
             QString(_view->labels()[0]).replace(u"Uçuş #007 · "_s, u"Uçuş #007\n"_s));
    QCOMPARE(t->columnDescription(2), u"Fark\nUçuş #009 − Uçuş #007"_s);
    QCOMPARE(model()->headerData(0, Qt::Horizontal, Qt::AccessibleTextRole).toString(), _view->labels()[0]);
    QCOMPARE(model()->headerData(2, Qt::Horizontal, Qt::AccessibleTextRole).toString(),
             u"Fark: Uçuş #009 − Uçuş #007"_s);
    QCOMPARE(t->rowDescription(1), u"Maksimum irtifa"_s);
    QCOMPARE(t->cellAt(1, 2)->text(QAccessible::Name), u"+10,0 m"_s);

    // Lists the controls that have no accessible name; their descriptions become the failure
    // message.
    const QStringList unnamed = testing::unnamed_controls(_view.get());
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
    // The legend names every flight.
    QCOMPARE(legend_entries().size(), 2);
    QCOMPARE(legend_entries()[1]->text(), _view->labels()[1]);
}

void TstCompareView::alignmentSwitch()
{
    // On liftoff, A spans −0.5 to 3.5 s (its samples shifted back by its liftoff at 0.5 s). B
    // spans 0 to 2.5 s, since it has no LIFTOFF. The shared range is therefore −0.5 to 3.5.
    QCOMPARE(chart()->full_range(), std::make_pair(-0.5, 3.5));
    // A screen reader activates the apogee segment.
    QAccessibleInterface *apogee = testing::find_control(_view.get(), u"Uçuşları apoje anına göre hizala"_s);
    // Activation goes through the accessibility action, the path a screen reader takes. It must
    // update both the comparison and the segmented control.
    QVERIFY(apogee && testing::activate(apogee));
    QCOMPARE(_view->comparison()->align(), CompareAlign::Apogee);
    QCOMPARE(align_control()->value().toString(), u"apogee"_s);
    // A's apogee 2 s, B's 1.5 s: A spans -2..2, B -1.5..1.
    QCOMPARE(chart()->full_range(), std::make_pair(-2.0, 2.0));
    // Aligned on apogee, A's alignment time is its apogee, 2.0 s. B's difference is 1.5 − 2.0 =
    // −0.5 s.
    QCOMPARE(cell(0, 0), u"2,00 sn"_s);
    QCOMPARE(cell(0, 2), u"-0,50 sn"_s);
    QCOMPARE(cell(1, 2), u"+10,0 m"_s); // the figures stay
    QCOMPARE(meta()->accessibleName(), u"2 uçuş · apoje anına göre hizalı"_s);
    // Setting the alignment in code moves the segmented control back, so the two stay in step in
    // both directions.
    _view->set_align(CompareAlign::Liftoff);
    QCOMPARE(align_control()->value().toString(), u"liftoff"_s);
    QCOMPARE(chart()->full_range(), std::make_pair(-0.5, 3.5));
}

void TstCompareView::englishTexts()
{
    // The language switches while the view is open. The table, headings, legend, buttons and chart
    // read-out follow without reopening the comparison, and numbers change to a decimal point and
    // "s".
    _language->set_language(u"en"_s);
    QCOMPARE(cell(1, 2), u"+10.0 m"_s);
    QCOMPARE(cell(0, 0), u"0.50 s"_s);
    QCOMPARE(model()->headerData(1, Qt::Vertical).toString(), u"Maximum altitude"_s);
    QCOMPARE(model()->headerData(2, Qt::Horizontal, Qt::AccessibleTextRole).toString(),
             u"Difference: Flight #009 − Flight #007"_s);
    QVERIFY(_view->labels()[0].endsWith(u" · Board 42"_s));
    QCOMPARE(legend_entries()[0]->text(), _view->labels()[0]);
    QCOMPARE(part<QPushButton>(u"compareBack"_s)->text(), u"Flight list"_s);
    QCOMPARE(_add_simulation->accessibleName(), u"Add a simulation's CSV file to the comparison"_s);
    QCOMPARE(meta()->accessibleName(), u"2 flights · aligned on liftoff"_s);
    QVERIFY(chart()->readout(1.0).startsWith(u"1.00 s · from liftoff"_s));
    // Switching back to Turkish restores the Turkish texts in place.
    _language->set_language(u"tr"_s);
    QCOMPARE(part<QPushButton>(u"compareBack"_s)->text(), u"Uçuş listesi"_s);
    QCOMPARE(cell(1, 2), u"+10,0 m"_s);
}

void TstCompareView::chartHoverZoomAndPan()
{
    FlightCompareChart *chart = this->chart();
    QCOMPARE(chart->flight_count(), 2);
    // Aligned 1.5 s is A's own 2.0 s and B's own 1.5 s.
    QCOMPARE(chart->nearest_sample(0, 1.5), qsizetype(2));
    QCOMPARE(chart->nearest_sample(1, 1.5), qsizetype(3));
    // B's last sample is at 2.5 s, so at 3.0 there is no sample and the read-out gives B a dash.
    QVERIFY(!chart->nearest_sample(1, 3.0)); // after B's last sample
    // One header line with the aligned time, then one line per flight.
    const QStringList lines = chart->readout(1.5).split(u'\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], u"1,50 sn · kalkışa göre"_s);
    QCOMPARE(lines[1], _view->labels()[0] + u": İrtifa 50,00 m · Dikey hız 30,00 m/s · İvme -6,00 g"_s);
    QCOMPARE(lines[2], _view->labels()[1] + u": İrtifa 60,00 m · Dikey hız 20,00 m/s · İvme 1,00 g"_s);
    QCOMPARE(chart->readout(3.0).split(u'\n')[2], _view->labels()[1] + u": —"_s);

    // The pointer over the plot hovers; the summary a screen reader hears carries the read-out.
    const QRectF plot = chart->plot_rect();
    // The middle of the plot, over the full range −0.5..3.5, is 1.5 s.
    QTest::mouseMove(chart, QPoint(int(plot.left() + plot.width() / 2), int(plot.center().y())));
    QVERIFY(chart->hover_time());
    const double hovered = *chart->hover_time(); // the pixel column's moment
    // Pointer positions are whole pixels, so the tolerance is one pixel's time: the 4 s window
    // divided by the plot's width.
    QVERIFY2(qAbs(hovered - 1.5) <= 4.0 / plot.width(), qPrintable(QString::number(hovered)));
    QVERIFY(chart->accessible_summary().contains(lines[1]));
    // An arrow key steps a hundredth of the window.
    QTest::keyClick(chart, Qt::Key_Right);
    // The visible window is 4 s, so one arrow step is 0.04 s.
    QCOMPARE(*chart->hover_time(), hovered + 0.04);

    // Zoom about the middle, pan by dragging; fit returns to the whole span.
    chart->zoom_in();
    chart->zoom_in();
    const auto [a, b] = chart->visible_range();
    QCOMPARE(b - a, 4.0 / 2.25);
    QCOMPARE((a + b) / 2, 1.5);
    const int y = int(plot.center().y());
    // A drag of a quarter of the plot's width to the right moves the window toward earlier times.
    QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(int(plot.center().x()), y));
    QTest::mouseMove(chart, QPoint(int(plot.center().x() + plot.width() / 4), y));
    QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(int(plot.center().x() + plot.width() / 4), y));
    QVERIFY(chart->visible_range().first < a); // dragging right shows earlier moments
    QTest::mouseClick(part<QPushButton>(u"compareChartFit"_s), Qt::LeftButton);
    QCOMPARE(chart->zoom(), 1.0);
    QCOMPARE(chart->visible_range(), std::make_pair(-0.5, 3.5));

    // Every flight is drawn, in the acceleration mode too.
    part<QTabBar>(u"compareTabs"_s)->setCurrentIndex(2);
    // Tab index 2 selects the acceleration mode. Rendering into an image must draw every sample: 5
    // points for A and 6 for B.
    QCOMPARE(chart->mode(), FlightChartMode::Acceleration);
    QImage image(chart->size(), QImage::Format_ARGB32);
    chart->render_to(&image);
    QCOMPARE(chart->drawn_points(), (std::vector<qsizetype>{5, 6}));
}

void TstCompareView::csvExport()
{
    const QString path = _dir.filePath(u"compare.csv"_s);
    QString proposed;
    // The save chooser takes the file dialog's place: it records the proposed name and returns the
    // path to write.
    _view->set_save_chooser([&](const QString &, const QString &name, const QString &) {
        proposed = name;
        return path;
    });
    QTest::mouseClick(_csv, Qt::LeftButton);
    // The proposed name carries both flight numbers, padded to three digits.
    QCOMPARE(proposed, u"karsilastirma_007_009.csv"_s);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file holds exactly what comparison_csv_document produces for the view's comparison, and
    // the strict reader must accept it without error.
    QCOMPARE(bytes, comparison_csv_document(*_view->comparison()));
    QString error;
    const QList<QStringList> rows = test::read_strict_csv(bytes, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The document has 18 rows, the first with 3 fields; the one notice is "ok" and names the path
    // written.
    QCOMPARE(rows.size(), 18);
    QCOMPARE(rows[0].size(), 3);
    QCOMPARE(_notices.size(), 1);
    QCOMPARE(_notices[0].severity, u"ok"_s);
    QVERIFY(_notices[0].message.contains(path));

    // A folder that does not exist: the file system's error, nothing written.
    _view->set_save_chooser([&](const QString &, const QString &, const QString &) {
        return _dir.filePath(u"missing/compare.csv"_s);
    });
    // The path lies inside a folder that does not exist. export_csv, the same action as the
    // button, raises a "crit" notice and creates no file.
    _view->export_csv();
    QCOMPARE(_notices.size(), 2);
    QCOMPARE(_notices[1].severity, u"crit"_s);
    QVERIFY(!QFile::exists(_dir.filePath(u"missing/compare.csv"_s)));
}

void TstCompareView::simulationAddedAndRefused()
{
    const QString bad = _dir.filePath(u"bad.csv"_s);
    write(bad, "Time (s),Altitude (m),Vertical velocity (m/s),Total acceleration (G)\n0,0,0,1\n0.1,x,0,1\n");
    _view->set_open_chooser([&](const QString &, const QString &) { return bad; });
    QTest::mouseClick(_add_simulation, Qt::LeftButton);
    QCOMPARE(_notices.size(), 1);
    QCOMPARE(_notices[0].title, u"Simülasyon okunamadı"_s);
    QCOMPARE(_notices[0].message, u"Satır 3: Altitude (m) sütunu: \"x\" bir sayı değil"_s);
    QCOMPARE(_view->comparison()->flights().size(), 2); // unchanged

    const QString good = _dir.filePath(u"run.csv"_s);
    // The file gives feet and a launch time in a comment line, as in the command-line test: 100 ft
    // reads as 30.5 m at one decimal.
    write(good, "# Event LAUNCH occurred at t=0.25 seconds\n"
                "# Time (s),Altitude (ft),Vertical velocity (ft/s),Total acceleration (G)\n"
                "0,0,0,1\n1,100,10,3\n2,50,-10,1\n");
    QVERIFY(_view->add_simulation(good));
    // The simulation is appended after the flights and marked as such; its legend entry is named
    // after the file.
    QCOMPARE(_view->comparison()->flights().size(), 3);
    QVERIFY(_view->comparison()->flights()[2].simulation);
    QCOMPARE(legend_entries().size(), 3);
    QCOMPARE(legend_entries()[2]->text(), u"Simülasyon · run.csv"_s);
    // Each later entry's column is followed by its difference to A: A at 0, B at 1, B − A at 2,
    // the simulation at 3, and its difference at 4.
    QCOMPARE(model()->headerData(4, Qt::Horizontal).toString(), u"Fark\nSimülasyon − Uçuş #007"_s);
    QCOMPARE(cell(1, 3), u"30,5 m"_s); // 100 ft
    // The remove button is shown only while a simulation is in the comparison.
    QVERIFY(!_remove_simulation->isHidden());
    // A second simulation replaces the first.
    QVERIFY(_view->add_simulation(good));
    // Adding a second simulation replaces the first, so the count stays three.
    QCOMPARE(_view->comparison()->flights().size(), 3);
    _view->remove_simulation();
    QCOMPARE(_view->comparison()->flights().size(), 2);
    QVERIFY(_remove_simulation->isHidden());

    // Four flights leave no room for a simulation.
    const ComparisonInput a = test::compare_input(test::compare_flight_a());
    // A simulation counts toward the four-entry limit. With four flights open it is refused with a
    // notice, and the flights stay.
    QVERIFY(_view->open({a, a, a, a}));
    QVERIFY(!_view->add_simulation(good));
    QCOMPARE(_notices.last().message, u"En fazla 4 uçuş karşılaştırılabilir"_s);
    QCOMPARE(_view->comparison()->flights().size(), 4);
}

void TstCompareView::openByKey()
{
    FlightArchive archive(_dir.filePath(u"archive"_s));
    const LocalFlightRecord a = test::compare_flight_a();
    const LocalFlightRecord b = test::compare_flight_b();
    // The clock follows each fixture's download time, so each save gets its own key.
    double now = a.downloaded_at();
    archive.set_clock([&now] { return now; });
    const auto sa = archive.save({7, a.start_unix(), 0, 0, 0}, a.samples(), u"Halvek"_s, a.events(), {}, 42);
    now = b.downloaded_at();
    const auto sb = archive.save({9, b.start_unix(), 0, 0, 0}, b.samples(), u"Halvek"_s, b.events(), {}, 42);
    QVERIFY(sa.ok() && sb.ok());
    // The alignment set before opening carries over to the comparison opened by key.
    _view->set_align(CompareAlign::Apogee);
    // Keys are opened in the order given, so B becomes the first entry and differences are A − B:
    // 50 − 60 = −10 m.
    QVERIFY(_view->open_keys({sb.record->key(), sa.record->key()}, archive));
    QCOMPARE(_view->comparison()->flights()[0].record.flight_id(), 9);
    QCOMPARE(_view->comparison()->align(), CompareAlign::Apogee); // the switch holds
    QCOMPARE(cell(1, 2), u"-10,0 m"_s);

    // One unknown key refuses the whole request with a notice naming that key, and the comparison
    // already open stays.
    QVERIFY(!_view->open_keys({sa.record->key(), u"0042-0000FF-1"_s}, archive));
    QCOMPARE(_notices.last().message, u"Yerel arşivde bu kayıt yok: 0042-0000FF-1"_s);
    QCOMPARE(_view->comparison()->flights()[0].record.flight_id(), 9); // unchanged
    // A single key is fewer than the two required, so the request is refused with a notice.
    QVERIFY(!_view->open_keys({sa.record->key()}, archive));
    QCOMPARE(_notices.last().message, u"2 ile 4 arasında uçuş seçin"_s);
}

// The records page opens the view on its compare request, inside the page,
// and Back returns to the flight list.
void TstCompareView::recordsPageOpensAndReturns()
{
    QTemporaryDir root;
    // LOCALAPPDATA points at a scratch directory from before the service and page are built until
    // the end of the test.
    qputenv("LOCALAPPDATA", root.path().toLocal8Bit());
    DeviceService service;
    LogsPage page(
        PageContext{.service = &service, .language_manager = _language.get(), .units = _units.get()});
    page.set_notifier([this](const QString &t, const QString &m, const QString &s) {
        _notices.append({t, m, s});
    });
    page.attach_palette(DARK);
    page.resize(1200, 800);
    page.show();
    // The flights are saved into the page's own archive, which the compare request reads from.
    const QStringList keys = save_compare_flights(page.archive());
    QCOMPARE(keys.size(), 2);
    auto *stack = page.findChild<QStackedWidget *>(u"flightViewStack"_s);
    QVERIFY(stack && page.compare_view());
    // The request is handled before emit returns: the stack already shows the compare view, and
    // both flights are loaded.
    emit page.compare_requested({keys[0], keys[1]});
    QCOMPARE(stack->currentWidget(), static_cast<QWidget *>(page.compare_view()));
    QVERIFY(page.compare_view()->isVisible());
    QCOMPARE(page.compare_view()->comparison()->flights().size(), 2);
    // A key that went away meanwhile: the page's notice, the list stays.
    QTest::mouseClick(page.compare_view()->findChild<QPushButton *>(u"compareBack"_s), Qt::LeftButton);
    // Back returns the stack to its first page, the flight list.
    QCOMPARE(stack->currentIndex(), 0);
    // With one key not in the archive, the view is not shown and the list stays. The page raises
    // the only notice of this test, since the successful open before it raised none.
    emit page.compare_requested({keys[0], u"0042-0000FF-1"_s});
    QCOMPARE(stack->currentIndex(), 0);
    QCOMPARE(_notices.size(), 1);
    QCOMPARE(_notices[0].title, u"Karşılaştırma açılamadı"_s);
    qunsetenv("LOCALAPPDATA");
}

void TstCompareView::chartsRepaintOnlyThemselves()
{
    // A hover repaints the chart and nothing behind it, on the records
    // page's analysis view and in its compare view alike. The application's
    // style sheet is on: it decides what is painted behind a widget.
    QTemporaryDir root;
    qputenv("LOCALAPPDATA", root.path().toLocal8Bit());
    DeviceService service;
    LogsPage page(
        PageContext{.service = &service, .language_manager = _language.get(), .units = _units.get()});
    page.set_notifier([](const QString &, const QString &, const QString &) {});
    page.attach_palette(DARK);
    page.setStyleSheet(build_qss(DARK));
    page.resize(1200, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QStringList keys = save_compare_flights(page.archive());
    QCOMPARE(keys.size(), 2);

    // An application-wide event filter that counts the chart's paint events and names, as
    // class#objectName, each ancestor of the chart that paints. It returns false, so every event
    // is still delivered.
    struct PaintCounter : QObject {
        QWidget *chart = nullptr;
        int chart_paints = 0;
        QStringList behind; // the chart's parents
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *w = qobject_cast<QWidget *>(watched);
            if (event->type() == QEvent::Paint && w == chart)
                ++chart_paints;
            else if (event->type() == QEvent::Paint && w && w->isAncestorOf(chart))
                behind << QString::fromLatin1(w->metaObject()->className()) + u'#' + w->objectName();
            return false;
        }
    };
    // Lets the paints that come with showing the view finish, then counts only what the hover
    // causes. processEvents flushes pending paints before the counters reset. The hover must
    // repaint the chart and no ancestor; a hover that causes no chart paint fails when the wait
    // times out.
    const auto hover_paints_only = [](QWidget *chart, const std::function<void()> &hover) {
        QTRY_VERIFY(chart->isVisible());
        PaintCounter paints;
        paints.chart = chart;
        qApp->installEventFilter(&paints);
        // The view just shown paints first, all of it.
        QTRY_VERIFY(paints.chart_paints > 0);
        QCoreApplication::processEvents();
        paints.chart_paints = 0;
        paints.behind.clear();
        hover();
        QTRY_VERIFY(paints.chart_paints > 0);
        qApp->removeEventFilter(&paints);
        // An ancestor may paint several times, but it is named once in the failure message.
        paints.behind.removeDuplicates();
        QVERIFY2(paints.behind.isEmpty(), qPrintable(paints.behind.join(u", "_s)));
    };

    page.refresh_list();
    QString listed;
    // inspect_flight takes the list's row key, found here from the row whose record has A's
    // archive key.
    for (const FlightLibrary::Row &row : page.library().rows()) {
        if (row.record && row.record->key() == keys[0])
            listed = row.key;
    }
    QVERIFY(!listed.isEmpty());
    page.inspect_flight(listed);
    auto *flight_chart = page.findChild<FlightTelemetryChart *>();
    QVERIFY(flight_chart);
    hover_paints_only(flight_chart, [&] { flight_chart->set_hover_index(2); });
    // A failed check inside the lambda returns only from the lambda, so the failure is checked
    // here before going on.
    if (QTest::currentTestFailed())
        return;

    emit page.compare_requested({keys[0], keys[1]});
    auto *compare_chart = page.compare_view()->findChild<FlightCompareChart *>();
    QVERIFY(compare_chart);
    // The compare chart is hovered at aligned 1.5 s, a moment both flights cover.
    hover_paints_only(compare_chart, [&] { compare_chart->set_hover_time(1.5); });
    qunsetenv("LOCALAPPDATA");
}

// QTEST_MAIN builds a full application, which the widgets need.
QTEST_MAIN(TstCompareView)
#include "tst_compare_view.moc"
