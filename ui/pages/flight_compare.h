#pragma once

// The compare view of the records page: two to four local flights, and
// optionally one simulation read from a CSV export, overlaid on one chart
// (altitude, vertical speed, acceleration), aligned on their liftoff or
// their apogee, with a legend entry per flight and, below, their figures
// side by side with the differences to the first flight in a real table,
// which exports as one CSV table.

#include "records/flight_archive.h"
#include "records/flight_comparison.h"
#include "records/simulation_import.h"
#include "ui/theme.h"

#include <QFrame>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTabBar;
class QTableView;
class QHBoxLayout;

namespace tolvane {

class FlightCompareChart;
class FlightCompareModel;
class LanguageManager;
class SegmentedControl;
class UnitFormatter;

// A simulation's refusal in the interface's words: the line, then what is
// wrong ("Satır 7: İrtifa (ft) sütunu: \"abc\" bir sayı değil"), in Turkish
// or English.
QString simulation_error_text(const SimulationImportError &error, const QString &language);

class FlightCompareView : public QFrame {
    Q_OBJECT
public:
    // Chooses a file to save to (title, proposed name, filter); empty when cancelled.
    using SaveChooser = std::function<QString(const QString &, const QString &, const QString &)>;
    // Chooses a file to open (title, filter); empty when cancelled.
    using OpenChooser = std::function<QString(const QString &, const QString &)>;
    // Shows a notice (title, message, severity).
    using Notifier = std::function<void(const QString &, const QString &, const QString &)>;

    FlightCompareView(LanguageManager *language, UnitFormatter *units, QWidget *parent = nullptr);

    void set_save_chooser(SaveChooser chooser) { _save_chooser = std::move(chooser); }
    void set_open_chooser(OpenChooser chooser) { _open_chooser = std::move(chooser); }
    void set_notifier(Notifier notifier) { _notifier = std::move(notifier); }

    // Compares the archive's records of these keys, in this order, aligned
    // on liftoff. A key the archive does not hold, or a number of flights
    // other than 2 to 4, is refused with a notice and changes nothing.
    bool open_keys(const QStringList &keys, FlightArchive &archive);
    // Compares these flights (2 to 4, a simulation last); false, with a
    // notice, otherwise.
    bool open(const QList<ComparisonInput> &flights);
    // Reads a simulation export and adds it as the last flight (replacing
    // one added before). A file that cannot be read is refused with a notice
    // naming the line; the comparison stays as it was.
    bool add_simulation(const QString &path);
    // Asks for a simulation file, then adds it.
    void choose_simulation();
    void remove_simulation();
    void set_align(CompareAlign align);
    void export_csv();

    void attach_palette(const Palette &palette);
    // Renders the texts again in the interface language.
    void retranslate();

    const std::optional<FlightComparison> &comparison() const { return _comparison; }
    // Legend texts per flight: "Uçuş #007 · 5 Tem 2026 14:03 · Kart 42",
    // "Simülasyon · run.csv"; and the short names ("Uçuş #007", "Simülasyon").
    QStringList labels() const;
    QStringList short_labels() const;

signals:
    void backRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString _lang() const;
    QString _t(const QString &turkish) const;
    void _show();
    void _fill_legend();
    void _update_meta();
    void _place_overlay();
    void _fit_table();
    void _tint();

    QPointer<LanguageManager> _language;
    QPointer<UnitFormatter> _units;
    std::optional<FlightComparison> _comparison;
    Palette _palette;
    SaveChooser _save_chooser;
    OpenChooser _open_chooser;
    Notifier _notifier;
    QFrame *_overlay = nullptr;
    QHBoxLayout *_legend_row = nullptr;
    QPushButton *_back_button = nullptr;
    QLabel *_title = nullptr;
    QLabel *_meta = nullptr;
    SegmentedControl *_align_control = nullptr;
    QPushButton *_add_simulation_button = nullptr;
    QPushButton *_remove_simulation_button = nullptr;
    QPushButton *_csv_button = nullptr;
    QFrame *_legend = nullptr;
    QList<QLabel *> _legend_entries;
    QTabBar *_tabs = nullptr;
    FlightCompareChart *_chart = nullptr;
    QPushButton *_fit_button = nullptr;
    QPushButton *_zoom_out_button = nullptr;
    QPushButton *_zoom_in_button = nullptr;
    QTableView *_table = nullptr;
    FlightCompareModel *_model = nullptr;
};

} // namespace tolvane
