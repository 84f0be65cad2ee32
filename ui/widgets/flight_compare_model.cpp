/*
 * Presents a FlightComparison as a Qt table model. set_comparison and clear reset the whole model,
 * while set_language, set_units and refresh only announce that every cell and header changed, so
 * views query again. column() turns a view column into a flight index and a value-or-difference
 * flag. data() and headerData() combine that flag with the row to build text through cell_text and
 * the two label lists. Row 0 is the alignment time; each later row reads index row minus one of a
 * flight's values or deltas, in COMPARED_METRICS order.
 */
#include "ui/widgets/flight_compare_model.h"

#include "text/i18n.h"
#include "text/units.h"

using namespace Qt::StringLiterals;

namespace tolvane {

namespace {

// The order follows the row numbers: index 0 is the alignment row, then the metric rows in
// COMPARED_METRICS order. The captions are Turkish and _t translates them when asked.
const char *const ROW_CAPTIONS[FlightCompareModel::ROW_COUNT] = {
    "Hizalama anı", "Maksimum irtifa", "Maksimum hız", "Maksimum ivme",
    "Toplam süre",  "Örnek sayısı",    "Apoje zamanı",
};

} // namespace

FlightCompareModel::FlightCompareModel(QObject *parent) : QAbstractTableModel(parent) {}

QString FlightCompareModel::row_caption(int row)
{
    // Rows out of range give an empty string instead of reading past the array, so headerData can
    // pass any section.
    return row >= 0 && row < ROW_COUNT ? QString::fromUtf8(ROW_CAPTIONS[row]) : QString();
}

QString FlightCompareModel::_t(const QString &turkish) const
{
    // Only "en" is translated; any other language value returns the Turkish text unchanged.
    return _language == u"en"_s ? translate(turkish, u"en"_s) : turkish;
}

void FlightCompareModel::set_comparison(const FlightComparison &comparison, const QStringList &labels,
                                        const QStringList &short_labels)
{
    // A reset is used instead of dataChanged because the column count depends on the number of
    // flights and may differ from the previous comparison.
    beginResetModel();
    _comparison = comparison;
    _labels = labels;
    _short_labels = short_labels;
    endResetModel();
}

void FlightCompareModel::clear()
{
    beginResetModel();
    // With no comparison, rowCount and columnCount both return 0, so views show an empty table.
    _comparison.reset();
    _labels.clear();
    _short_labels.clear();
    endResetModel();
}

void FlightCompareModel::set_language(const QString &language)
{
    // Any value other than "en" counts as Turkish, and a language that has not changed skips the
    // refresh.
    const QString lang = language == u"en"_s ? u"en"_s : u"tr"_s;
    if (lang == _language)
        return;
    _language = lang;
    refresh();
}

void FlightCompareModel::set_units(UnitFormatter *units)
{
    // The formatter is held in a QPointer, so once it is destroyed cell_text falls back to plain
    // metres and m/s.
    _units = units;
    refresh();
}

void FlightCompareModel::refresh()
{
    // The guards keep ranges with negative bounds from being emitted when there is no comparison.
    // The vertical header is always announced because headerData gives row captions even without
    // one.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    if (columnCount() > 0)
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    emit headerDataChanged(Qt::Vertical, 0, ROW_COUNT - 1);
}

FlightCompareModel::Column FlightCompareModel::column(int index) const
{
    // Flight 0, then a value and a difference column per further flight.
    if (index <= 0)
        return {0, false};
    // Example: index 1 gives flight 1 value, index 2 flight 1 difference ((2+1)/2 = 1, even),
    // index 3 flight 2 value, index 4 flight 2 difference. Negative indexes map to flight 0.
    return {(index + 1) / 2, index % 2 == 0};
}

int FlightCompareModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !_comparison ? 0 : ROW_COUNT;
}

int FlightCompareModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !_comparison)
        return 0;
    // n flights give 2n−1 columns: one for the first flight and two for each further one, so 3
    // flights give 5.
    return int(_comparison->flights().size()) * 2 - 1;
}

QString FlightCompareModel::cell_text(int row, const Column &c) const
{
    const FlightComparison::Flight &f = _comparison->flights()[c.flight];
    const QString sec = _language == u"en"_s ? u" s"_s : u" sn"_s;
    if (row == 0) {
        // The difference is taken against the first flight's alignment time, and true asks
        // format_number for a sign. Flight 0's own difference column never occurs, because column
        // 0 is never a delta.
        if (c.delta) // where the flight lies against the first on the shared time axis
            return format_number(f.align_time_s - _comparison->flights()[0].align_time_s, 2, _language,
                                 true) +
                   sec;
        return format_number(f.align_time_s, 2, _language) + sec;
    }
    // Metric rows start at 1, so row 3 reads index 2 of values, deltas and COMPARED_METRICS alike.
    const size_t m = size_t(row - 1);
    const std::optional<double> value = c.delta ? f.deltas[m] : f.values[m];
    // A missing value or difference shows NO_VALUE, which data() replaces with a spoken phrase for
    // the accessible role.
    if (!value)
        return NO_VALUE;
    // Only difference cells ask for an explicit sign.
    const bool sign = c.delta;
    switch (COMPARED_METRICS[m].metric) {
    case ComparedMetric::MaximumAltitude:
        // Altitude and speed go through the user's unit formatter when one is attached; otherwise
        // they are printed in metres and m/s.
        return _units ? _units->altitude(*value, 1, sign)
                      : format_number(*value, 1, _language, sign) + u" m"_s;
    case ComparedMetric::MaximumSpeed:
        return _units ? _units->speed(*value, 1, sign)
                      : format_number(*value, 1, _language, sign) + u" m/s"_s;
    case ComparedMetric::MaximumAcceleration:
        return format_number(*value, 2, _language, sign) + u" g"_s;
    case ComparedMetric::Duration:
    case ComparedMetric::ApogeeTime:
        return format_number(*value, 2, _language, sign) + sec;
    case ComparedMetric::SampleCount:
        return format_number(*value, 0, _language, sign);
    }
    // Reached only for a metric value outside the listed cases.
    return NO_VALUE;
}

QVariant FlightCompareModel::data(const QModelIndex &index, int role) const
{
    // The column is checked against columnCount here because column() accepts any index.
    if (!_comparison || !index.isValid() || index.row() >= ROW_COUNT || index.column() >= columnCount())
        return {};
    const Column c = column(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return cell_text(index.row(), c);
    case Qt::AccessibleTextRole: {
        const QString text = cell_text(index.row(), c);
        // Screen readers hear a phrase instead of the placeholder mark.
        return text == NO_VALUE ? _t(u"değer yok"_s) : text;
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant FlightCompareModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Display, tooltip and accessible roles share one set of texts; they differ only in the line
    // breaks below.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
        return {};
    if (orientation == Qt::Vertical)
        return _t(row_caption(section));
    if (!_comparison || section < 0 || section >= columnCount())
        return {};
    // On screen a flight's heading takes two lines (its name, then the
    // rest); a screen reader gets it on one.
    const Column c = column(section);
    const bool one_line = role != Qt::DisplayRole;
    if (!c.delta) {
        QString label = _labels.value(c.flight);
        // Only the first " · " (three characters) is replaced by a newline, and only for display.
        // dot > 0 leaves a label that begins with the separator untouched, so "Uçuş 2 · rampa"
        // becomes "Uçuş 2" over "rampa".
        const qsizetype dot = label.indexOf(u" · "_s);
        if (!one_line && dot > 0)
            label.replace(dot, 3, u'\n');
        return label;
    }
    // Difference headings read "this flight − first flight" in short labels. QStringList::value
    // returns an empty string for a label that is missing.
    const QString pair = _short_labels.value(c.flight) + u" − "_s + _short_labels.value(0);
    return one_line ? _t(u"Fark: %1"_s).arg(pair) : _t(u"Fark"_s) + u'\n' + pair;
}

} // namespace tolvane
