/*
 * Turns archived flight records into JSON documents and printed tables for the archive
 * subcommands, and saves finished downloads into the archive. run_archive_command opens the
 * archive at root and stops with a one-line failure if that fails. Otherwise it dispatches on the
 * parsed command: each branch builds a CliJson document with the builders here and ends through an
 * Output, which renders JSON or a table and returns the exit status. The compare branch prints its
 * own aligned table from the same document through comparison_text. archive_download finds the
 * flight list entry for the flight number, normalises the three series and passes them, with
 * provenance, to FlightArchive::save.
 */
#include "cli/cli_archive.h"

#include "records/flight_comparison.h"
#include "records/flight_export.h"
#include "records/simulation_import.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tolvane {

namespace {

// An absent value becomes JSON null, so a missing metric keeps its member instead of being dropped
// or shown as zero.
CliJson optional_number(const std::optional<double> &value)
{
    return value ? CliJson(*value) : CliJson(nullptr);
}

// The member names are fixed; each optional metric is a number or null, and only sample_count is
// always a plain value.
CliJson metrics_json(const FlightMetrics &m)
{
    CliJson o = CliJson::object();
    o["maximum_altitude_m"] = optional_number(m.maximum_altitude_m);
    o["maximum_speed_ms"] = optional_number(m.maximum_speed_ms);
    o["maximum_acceleration_g"] = optional_number(m.maximum_acceleration_g);
    o["duration_s"] = optional_number(m.duration_s);
    o["sample_count"] = m.sample_count;
    o["apogee_time_s"] = optional_number(m.apogee_time_s);
    return o;
}

// What the download of a record lost; null for records archived before
// downloads were checked.
CliJson record_integrity_json(const LocalFlightRecord &record)
{
    if (!record.integrity())
        return nullptr;
    const FlightIntegrity &i = *record.integrity();
    CliJson o = CliJson::object();
    // complete() and unreadable_records() come from FlightIntegrity's methods; the other members
    // are its stored counters copied as they are.
    o["complete"] = i.complete();
    o["unreadable_records"] = i.unreadable_records();
    o["announced_records"] = i.announced_records;
    o["dropped_records"] = i.dropped_records;
    o["missing_records"] = i.missing_records;
    o["missing_chunks"] = i.missing_chunks;
    o["repeated_chunks"] = i.repeated_chunks;
    return o;
}

// Shared by the list entry and the full record, so both print the three series lengths under the
// same names.
void put_counts(CliJson &o, const LocalFlightRecord &record)
{
    o["sample_count"] = record.samples().size();
    o["event_count"] = record.events().size();
    o["slow_sample_count"] = record.slow_samples().size();
}

// The table form of a list: one column per member, the metrics' members
// spread into columns of their own (their sample count repeats the series'
// count and is left out).
CliJson flat_for_table(const CliJson &list)
{
    CliJson rows = CliJson::array();
    for (const CliJson &e : list) {
        CliJson row = CliJson::object();
        for (const auto &[key, value] : e.items()) {
            // The file path appears only in the JSON list; the table leaves it out to keep rows
            // short.
            if (key == "file")
                continue;
            if (key != "metrics") {
                row[key] = value;
                continue;
            }
            // Metric members are copied under their own names, so duration_s or maximum_altitude_m
            // becomes a column of its own.
            for (const auto &[mkey, mvalue] : value.items()) {
                if (mkey != "sample_count")
                    row[mkey] = mvalue;
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Every branch of run_archive_command ends through fail or succeed. Both flush their stream at
// once, so the text is out even if the process ends right after.
struct Output {
    const CliOptions &options;
    FILE *out;
    FILE *err;

    int fail(int code, const QString &text) const
    {
        // simplified() turns line breaks and runs of spaces in the message into single spaces,
        // which keeps each failure to one line on err.
        const QByteArray line = text.simplified().toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), err);
        std::fflush(err);
        return code;
    }
    // JSON output always renders doc. The table form renders table when one is passed and doc
    // otherwise, so list can print flattened rows while show prints the whole object.
    int succeed(const CliJson &doc, const CliJson &table = CliJson()) const
    {
        const std::string text =
            options.json ? render_json(doc) : render_table(table.is_null() ? doc : table);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fflush(out);
        return EXIT_OK;
    }
};

// Looks the key up in a fresh listing of the archive; an unknown key gives nullopt, which the
// callers report as "no archived record".
std::optional<LocalFlightRecord> find_record(FlightArchive &archive, const QString &key)
{
    return archive.records().value(key);
}

// A metric or its difference as JSON: the sample count as an integer, the
// others as numbers, absent ones null.
CliJson compared_json(const std::optional<double> &value, ComparedMetric metric)
{
    if (!value)
        return nullptr;
    // The sample count arrives as a double and is cast back to an integer, so it is written as a
    // whole number rather than a fraction.
    if (metric == ComparedMetric::SampleCount)
        return qint64(*value);
    return *value;
}

std::string cell_text(const CliJson &v)
{
    // Null cells print as "-", strings without their JSON quotes, and anything else in its compact
    // JSON form.
    if (v.is_null())
        return "-";
    if (v.is_string())
        return v.get<std::string>();
    return v.dump();
}

// The comparison as an aligned table: a row per field, a column per flight;
// each difference to the first flight in parentheses after the value.
std::string comparison_text(const CliJson &doc)
{
    // Expects the shape comparison_json builds: align and flights, each flight with key,
    // flight_id, simulation, align_time_s, metrics and delta.
    const CliJson &flights = doc["flights"];
    std::vector<std::vector<std::string>> rows;
    // The first header cell names the alignment. A simulation's column is headed "simulation"
    // rather than its key, which is the simulation file's path.
    std::vector<std::string> head{"align: " + doc["align"].get<std::string>()};
    for (const CliJson &f : flights)
        head.push_back(f["simulation"].get<bool>() ? "simulation" : f["key"].get<std::string>());
    rows.push_back(head);
    // add appends one row: the field name, then cell(flight, index) for each flight in order, so
    // every row has as many cells as the header.
    const auto add = [&](const std::string &name, const auto &cell) {
        std::vector<std::string> row{name};
        for (size_t i = 0; i < flights.size(); ++i)
            row.push_back(cell(flights[i], i));
        rows.push_back(std::move(row));
    };
    add("key", [](const CliJson &f, size_t) { return f["key"].get<std::string>(); });
    add("flight_id", [](const CliJson &f, size_t) { return cell_text(f["flight_id"]); });
    add("align_time_s", [](const CliJson &f, size_t) { return cell_text(f["align_time_s"]); });
    for (const ComparedMetricInfo &m : COMPARED_METRICS) {
        add(m.name, [&m](const CliJson &f, size_t i) {
            std::string text = cell_text(f["metrics"][m.name]);
            const CliJson &d = f["delta"][m.name];
            // The first flight is the reference, so its delta is never shown; later flights show
            // theirs only when it is not null. A value of 812.5 with delta -12.5 prints "812.5
            // (-12.5)", and a delta of 3 prints "(+3)".
            if (i > 0 && !d.is_null())
                text += " (" + std::string(d.get<double>() >= 0 ? "+" : "") + d.dump() + ")";
            return text;
        });
    }
    // Each column's width is its longest cell over all rows, the header included.
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto &row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    std::string out;
    for (const auto &row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size())
                line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        // A row whose last cell is empty would end in padding; the spaces are trimmed so lines
        // carry no trailing blanks.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}

} // namespace

// Of the integrity, only the unreadable record count goes into a list entry, as null when the
// record has none; archive_record_json carries all of it.
CliJson archive_entry_json(const LocalFlightRecord &record)
{
    CliJson o = CliJson::object();
    o["key"] = record.key().toStdString();
    o["file"] = record.file_path().toStdString();
    o["flight_id"] = record.flight_id();
    o["board_serial"] = record.board_serial();
    o["source"] = record.source().toStdString();
    o["start_unix"] = record.start_unix();
    o["downloaded_at"] = record.downloaded_at();
    o["status"] = record.status();
    put_counts(o, record);
    o["unreadable_records"] =
        record.integrity() ? CliJson(record.integrity()->unreadable_records()) : CliJson(nullptr);
    o["metrics"] = metrics_json(record.metrics());
    return o;
}

// Deltas are read from f.deltas by position in COMPARED_METRICS, so f.deltas must hold one slot
// per metric in the same order. flight_id is null for a simulation, which has no archived flight
// number.
CliJson comparison_json(const FlightComparison &comparison)
{
    CliJson doc = CliJson::object();
    doc["align"] = compare_align_name(comparison.align()).toStdString();
    CliJson flights = CliJson::array();
    for (const FlightComparison::Flight &f : comparison.flights()) {
        CliJson o = CliJson::object();
        o["key"] = f.key.toStdString();
        o["flight_id"] = f.simulation ? CliJson(nullptr) : CliJson(f.record.flight_id());
        o["simulation"] = f.simulation;
        o["align_time_s"] = f.align_time_s;
        o["metrics"] = metrics_json(f.metrics());
        CliJson delta = CliJson::object();
        for (size_t i = 0; i < COMPARED_METRICS.size(); ++i)
            delta[COMPARED_METRICS[i].name] = compared_json(f.deltas[i], COMPARED_METRICS[i].metric);
        o["delta"] = std::move(delta);
        flights.push_back(std::move(o));
    }
    doc["flights"] = std::move(flights);
    return doc;
}

// Unlike the list entry, this carries the record's stored duration_s and max_alt_m beside the
// computed metrics, plus the device id, the full integrity and the events that display_events
// yields.
CliJson archive_record_json(const LocalFlightRecord &record)
{
    CliJson o = CliJson::object();
    o["key"] = record.key().toStdString();
    o["file"] = record.file_path().toStdString();
    o["flight_id"] = record.flight_id();
    o["start_unix"] = record.start_unix();
    o["duration_s"] = record.duration_s();
    o["max_alt_m"] = record.max_alt_m();
    o["status"] = record.status();
    o["source"] = record.source().toStdString();
    o["downloaded_at"] = record.downloaded_at();
    o["board_serial"] = record.board_serial();
    o["device_id"] = record.device_id().toStdString();
    put_counts(o, record);
    o["integrity"] = record_integrity_json(record);
    o["metrics"] = metrics_json(record.metrics());
    CliJson events = CliJson::array();
    for (const FlightEvent &e : display_events(record)) {
        CliJson ev = CliJson::object();
        ev["t_s"] = e.t_s;
        ev["label"] = e.label.toStdString();
        ev["source"] = e.source.toStdString();
        events.push_back(std::move(ev));
    }
    o["events"] = std::move(events);
    return o;
}

int run_archive_command(const CliOptions &options, FILE *out, FILE *err, const QString &root)
{
    const Output io{options, out, err};
    // The archive reports an unusable root through root_error rather than by throwing. A non-empty
    // error ends every command with EXIT_FAILED before dispatch.
    FlightArchive archive(root);
    if (!archive.root_error().isEmpty())
        return io.fail(EXIT_FAILED, QStringLiteral("cannot open the flight archive %1: %2")
                                        .arg(archive.root(), archive.root_error()));

    switch (options.command) {
    case CliCommand::ArchiveList: {
        QList<LocalFlightRecord> records;
        // The listing is taken with the --board value in options.board_serial; its order is
        // replaced by the sort below.
        for (const auto &[key, record] : archive.records(options.board_serial))
            records.append(record);
        // Newest download first; a tie by key, highest first.
        std::stable_sort(records.begin(), records.end(),
                         [](const LocalFlightRecord &a, const LocalFlightRecord &b) {
                             if (a.downloaded_at() != b.downloaded_at())
                                 return a.downloaded_at() > b.downloaded_at();
                             return a.key() > b.key();
                         });
        CliJson list = CliJson::array();
        for (const LocalFlightRecord &r : std::as_const(records))
            list.push_back(archive_entry_json(r));
        // JSON prints the full entries, and the table prints the flattened rows without the file
        // column.
        return io.succeed(list, flat_for_table(list));
    }
    case CliCommand::ArchiveShow: {
        const auto record = find_record(archive, options.archive_key);
        if (!record)
            return io.fail(EXIT_FAILED, QStringLiteral("no archived record %1").arg(options.archive_key));
        return io.succeed(archive_record_json(*record));
    }
    case CliCommand::ArchiveExport: {
        const auto record = find_record(archive, options.archive_key);
        if (!record)
            return io.fail(EXIT_FAILED, QStringLiteral("no archived record %1").arg(options.archive_key));
        // export_record writes the file or files itself; this branch only reports the result and
        // the paths it names.
        const ExportResult result = export_record(*record, options.export_format, options.output_file);
        if (!result.ok())
            return io.fail(EXIT_FAILED,
                           QStringLiteral("cannot write %1: %2").arg(options.output_file, result.error));
        CliJson o = CliJson::object();
        o["key"] = options.archive_key.toStdString();
        o["format"] = export_format_name(options.export_format).toStdString();
        // Paths are made absolute, so the output names the files correctly whatever the working
        // directory.
        o["file"] = QFileInfo(options.output_file).absoluteFilePath().toStdString();
        // A CSV export is one table per file: the samples in the named file,
        // the slow samples and the events beside it.
        CliJson files = CliJson::array();
        for (const QString &f : std::as_const(result.files))
            files.push_back(QFileInfo(f).absoluteFilePath().toStdString());
        o["files"] = std::move(files);
        o["track_empty"] = result.track_empty;
        CliJson left_out = CliJson::array();
        for (const FlightEvent &e : result.events_left_out)
            left_out.push_back(e.label.toStdString());
        o["events_left_out"] = std::move(left_out);
        // These notes go to err while the JSON result still goes to out, and the exit status stays
        // EXIT_OK.
        if (!result.events_left_out.isEmpty()) {
            const QByteArray note = "events without a GNSS fix within 2 s are left out of the track: " +
                                    QByteArray::fromStdString(o["events_left_out"].dump()) + '\n';
            std::fwrite(note.constData(), 1, size_t(note.size()), err);
            std::fflush(err);
        }
        if (result.track_empty) {
            const QByteArray note = "no GNSS fix in this record: the track is empty\n";
            std::fwrite(note.constData(), 1, size_t(note.size()), err);
            std::fflush(err);
        }
        return io.succeed(o);
    }
    case CliCommand::ArchiveDelete: {
        const auto record = find_record(archive, options.archive_key);
        if (!record)
            return io.fail(EXIT_FAILED, QStringLiteral("no archived record %1").arg(options.archive_key));
        QString error;
        // An empty error text from a failed delete is reported as the file being already gone; any
        // other failure carries its reason.
        if (!archive.delete_record(*record, &error))
            return io.fail(EXIT_FAILED,
                           error.isEmpty()
                               ? QStringLiteral("%1 is already gone").arg(record->file_path())
                               : QStringLiteral("cannot delete %1: %2").arg(record->file_path(), error));
        CliJson o = CliJson::object();
        o["key"] = options.archive_key.toStdString();
        o["file"] = record->file_path().toStdString();
        o["deleted"] = true;
        return io.succeed(o);
    }
    case CliCommand::ArchiveCompare: {
        // Every record and the simulation are read before anything is printed.
        const FlightRecordListing listing = archive.records();
        QList<ComparisonInput> inputs;
        for (const QString &key : options.compare_keys) {
            const std::optional<LocalFlightRecord> record = listing.value(key);
            if (!record)
                return io.fail(EXIT_FAILED, QStringLiteral("no archived record %1").arg(key));
            // Archived flights keep the order the keys were given, and a simulation, if any, is
            // appended last. The first input is the reference for every delta.
            inputs.append({key, *record, false});
        }
        if (!options.simulation_file.isEmpty()) {
            try {
                // A simulation file that cannot be read raises SimulationImportError, which ends
                // the command with EXIT_FAILED and prints nothing on out.
                const SimulatedFlight sim = read_simulation_file(options.simulation_file);
                inputs.append({options.simulation_file, sim.record(), true});
            } catch (const SimulationImportError &e) {
                return io.fail(EXIT_FAILED, QStringLiteral("cannot read the simulation %1: %2")
                                                .arg(options.simulation_file, e.text()));
            }
        }
        try {
            // FlightComparison rejects an unusable set of flights by throwing ComparisonError.
            // That is reported as a usage error (EXIT_USAGE), not as EXIT_FAILED.
            const CliJson doc = comparison_json(FlightComparison(inputs, options.compare_align));
            // Text output goes through comparison_text rather than render_table, so this branch
            // writes and flushes out itself instead of using Output::succeed.
            const std::string text = options.json ? render_json(doc) : comparison_text(doc);
            std::fwrite(text.data(), 1, text.size(), out);
            std::fflush(out);
            return EXIT_OK;
        } catch (const ComparisonError &e) {
            return io.fail(EXIT_USAGE, e.text());
        }
    }
    default:
        // Reached for any command that is not an archive command, such as a device command passed
        // here by mistake.
        return io.fail(EXIT_USAGE, QStringLiteral("not an archive command"));
    }
}

FlightArchive::SaveResult archive_download(FlightArchive &archive, const DeviceState &state, int flight_id,
                                           const FieldMapList &samples, const FieldMapList &events,
                                           const FieldMapList &slow,
                                           const std::optional<DownloadIntegrity> &integrity)
{
    FlightArchive::SaveResult result;
    const FlightLogEntry *entry = nullptr;
    // The whole list is scanned so the last matching entry is kept. entry points into state, so
    // state must stay unchanged until save has used it.
    for (const FlightLogEntry &e : state.flights.entries) {
        if (e.flight_id == flight_id)
            entry = &e; // a later entry of the same number wins, as in the page's list
    }
    if (!entry) {
        result.error = QStringLiteral("flight %1 is not in the device's flight list").arg(flight_id);
        return result;
    }
    // An event list that cannot be normalised is stored as empty, as the
    // page does.
    const auto normalised_events = normalize_events(events);
    // Provenance takes the device id from the device info. The download's loss counters are copied
    // member by member into a FlightIntegrity and left unset when no integrity was given.
    DownloadProvenance provenance;
    provenance.device_id = state.info.device_id;
    if (integrity) {
        provenance.integrity = FlightIntegrity{integrity->announced_records, integrity->dropped_records,
                                               integrity->missing_records, integrity->missing_chunks,
                                               integrity->repeated_chunks};
    }
    // An unsigned board (no sig_serial) is saved with serial 0, and a failed event normalisation
    // is saved as an empty event list.
    result = archive.save(FlightListEntry::from(*entry), normalize_samples(samples),
                          download_source_name(state.info.model_name),
                          normalised_events.value_or(FlightEventList{}), normalize_slow_samples(slow),
                          state.info.sig_serial.value_or(0), provenance);
    // Only a failure is reworded; the archive's own reason is kept after the prefix.
    if (!result.ok())
        result.error = QStringLiteral("cannot write to the flight archive: %1").arg(result.error);
    return result;
}

} // namespace tolvane
