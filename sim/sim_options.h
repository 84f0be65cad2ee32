#pragma once

// Command-line options of tolvane-devsim: which devices to serve, on which
// carrier, and the device settings and fault switches that apply to them.

#include "sim/sim_server.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane {

struct DevsimOptions {
    QList<SimDeviceConfig> devices; // in the order given; one Halvek when none is named
    SimServeOptions serve;          // carrier and pacing (link_path per device below)
    QStringList links;              // --link paths, the Nth for the Nth device
    SimFaults faults;               // applied to every device
    bool help = false;
};

// Parses the arguments (without the program name). Returns false with a
// message in *error for an unknown option or a bad value.
bool parse_devsim_args(const QStringList &args, DevsimOptions *out, QString *error);

// The --help text.
QString devsim_help();

// A command given as a name ("GET_STATUS") or a number ("32", "0x20");
// -1 when it is neither.
int parse_command(const QString &text);

} // namespace tolvane
