#pragma once

// The figures of a flight comparison as a table model, so that a table view
// shows them and a screen reader reads them as a table: a row per figure
// (the aligned moment, then the metrics), a column per flight, and after
// every flight but the first a column of its differences to the first.
// Texts follow the interface language; measurements go through the unit
// formatter.

#include "records/flight_comparison.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

#include <optional>

namespace tolvane {

class UnitFormatter;

class FlightCompareModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Row 0 is the aligned moment; rows 1 to 6 follow COMPARED_METRICS.
    static constexpr int ROW_COUNT = 7;

    struct Column {
        int flight = 0;
        bool delta = false; // the flight's differences to the first flight
    };

    explicit FlightCompareModel(QObject *parent = nullptr);

    // The flights with their column headings (full) and the short names the
    // difference columns are headed with.
    void set_comparison(const FlightComparison &comparison, const QStringList &labels,
                        const QStringList &short_labels);
    void clear();
    void set_language(const QString &language);
    void set_units(UnitFormatter *units);
    // After a change of the alignment or of the unit preferences.
    void refresh();

    Column column(int index) const;
    const std::optional<FlightComparison> &comparison() const { return _comparison; }
    // The Turkish caption of a row.
    static QString row_caption(int row);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString cell_text(int row, const Column &column) const;
    QString _t(const QString &turkish) const;

    std::optional<FlightComparison> _comparison;
    QStringList _labels, _short_labels;
    QString _language = QStringLiteral("tr");
    QPointer<UnitFormatter> _units;
};

} // namespace tolvane
