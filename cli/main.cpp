// tolvane-cli: a headless command-line front end over the device service.

#include "cli/cli_options.h"
#include "cli/cli_runner.h"
#include "prefs/settings_keys.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The same settings store as the desktop application, so a connection
    // follows the same preferences (for example the clock sync on connect).
    QCoreApplication::setOrganizationName(QLatin1StringView(tolvane::SETTINGS_ORGANISATION));
    QCoreApplication::setApplicationName(QLatin1StringView(tolvane::SETTINGS_APPLICATION));

    tolvane::CliOptions options;
    try {
        options = tolvane::parse_cli_args(app.arguments().mid(1));
    } catch (const tolvane::UsageError &e) {
        std::fprintf(stderr, "%s\n", e.text().simplified().toUtf8().constData());
        return tolvane::EXIT_USAGE;
    }
    if (options.help) {
        std::fputs(tolvane::cli_usage().toUtf8().constData(), stdout);
        return tolvane::EXIT_OK;
    }

    tolvane::CliRunner runner(options);
    QTimer::singleShot(0, &runner, [&runner] { runner.start(); });
    const int code = app.exec();
    return runner.finished() ? runner.exit_code() : code;
}
