#pragma once

// The archive commands of tolvane-cli (no device needed) and the archived
// form of a download: the same records, files and export bytes as the
// records page of the application.

#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "core/device_service_types.h"
#include "core/fieldmap.h"
#include "core/state.h"
#include "records/flight_archive.h"
#include "records/flight_comparison.h"

#include <QString>

#include <cstdio>

namespace tolvane {

// One archived record as `archive list` prints it: key, file, identity,
// series counts and the metrics (absent ones null).
CliJson archive_entry_json(const LocalFlightRecord &record);
// `archive show`: the stored fields, counts, metrics and display events.
CliJson archive_record_json(const LocalFlightRecord &record);

// `archive compare`: the alignment, then per flight its key, flight number
// (null for a simulation), whether it is a simulation, the moment it is
// aligned on, its metrics and their differences to the first flight's
// (null where either is absent).
CliJson comparison_json(const FlightComparison &comparison);

// Runs an archive command against the archive in root (the default folder
// when empty). Prints the result on out, a one-line failure on err; returns
// the exit status.
int run_archive_command(const CliOptions &options, FILE *out, FILE *err, const QString &root = {});

// Saves a finished download into the archive as the records page does: the
// entry of the device's flight list, the model name as source ("Halvek"
// when there is none), the board's signature serial (0 when unsigned), its
// device identifier and what the download lost on the way.
// Errors are one-line texts.
FlightArchive::SaveResult archive_download(FlightArchive &archive, const DeviceState &state, int flight_id,
                                           const FieldMapList &samples, const FieldMapList &events,
                                           const FieldMapList &slow,
                                           const std::optional<DownloadIntegrity> &integrity = std::nullopt);

} // namespace tolvane
