#pragma once

// A settings format on disk ("key=value" lines, every value as text) whose
// writer can be made to fail, so that a QSettings store reports an error
// after sync(). Shared by the tests of the preference store and its page.

#include <QIODevice>
#include <QSettings>
#include <QString>

namespace tolvane::testing {

// While true, every write of the format fails.
inline bool &fail_settings_writes()
{
    static bool fail = false;
    return fail;
}

inline bool read_settings_lines(QIODevice &device, QSettings::SettingsMap &map)
{
    while (!device.atEnd()) {
        QString line = QString::fromUtf8(device.readLine());
        if (line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        const qsizetype split = line.indexOf(QLatin1Char('='));
        if (split > 0)
            map.insert(line.left(split), line.mid(split + 1));
    }
    return true;
}

inline bool write_settings_lines(QIODevice &device, const QSettings::SettingsMap &map)
{
    if (fail_settings_writes())
        return false;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        device.write((it.key() + QLatin1Char('=') + it.value().toString() + QLatin1Char('\n')).toUtf8());
    return true;
}

inline QSettings::Format failing_settings_format()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("prefs"), read_settings_lines, write_settings_lines);
    return format;
}

} // namespace tolvane::testing
