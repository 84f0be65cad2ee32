#pragma once

// The start every screenshot tool shares: the output folder named on the
// command line (created when missing) and the application's fonts.

#include "ui/resources.h"

#include <QApplication>
#include <QDir>
#include <QString>

#include <cstdio>
#include <optional>

namespace tolvane::shots {

// The output folder, or nothing (after printing the usage line) when the
// command line names none. The brand fonts are loaded too unless the tool
// draws nothing that uses them.
inline std::optional<QString> start(int argc, char **argv, const char *usage, bool brand_fonts = true)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return std::nullopt;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    if (brand_fonts)
        load_brand_fonts();
    load_application_fonts();
    QApplication::setFont(application_font());
    return out;
}

} // namespace tolvane::shots
