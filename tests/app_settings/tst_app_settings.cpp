// The preference registry and the typed preference store: validation of
// stored values, migration of older keys, writing with rollback when the
// store cannot be flushed, availability and restoring defaults.

#include "tests/support/failing_settings.h"
#include "ui/app_settings.h"
#include "ui/settings_model.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace tolvane;

namespace {

// The shared failing settings format.
bool &g_fail_writes = tolvane::testing::fail_settings_writes();
const auto read_store = tolvane::testing::read_settings_lines;
const auto store_format = tolvane::testing::failing_settings_format;

// What a store file holds on disk, read without QSettings and its caches.
QMap<QString, QString> on_disk(const QString &path)
{
    QMap<QString, QString> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QSettings::SettingsMap map;
    read_store(file, map);
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.insert(it.key(), it.value().toString());
    return entries;
}

} // namespace

class TestAppSettings : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    int _files = 0;

    // A new store file holding `entries`, written while writes succeed.
    QString seeded_store(const QVariantMap &entries = {})
    {
        const QString path = _dir.filePath(QStringLiteral("store%1.prefs").arg(++_files));
        QSettings seed(path, store_format());
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            seed.setValue(it.key(), it.value());
        seed.sync();
        return path;
    }

    std::unique_ptr<QSettings> open_store(const QString &path)
    {
        return std::make_unique<QSettings>(path, store_format());
    }

private slots:
    void init() { g_fail_writes = false; }

    void registry_declares_every_preference_in_order();
    void registry_rows_are_consistent();

    void stored_values_are_validated_data();
    void stored_values_are_validated();
    void unknown_key_is_a_programming_error();

    void set_value_stores_and_announces_once();
    void set_value_replaces_an_invalid_value_by_the_default();
    void native_store_round_trip_reads_text_back();

    void language_is_written_under_both_keys();
    void migration_data();
    void migration();

    void failed_flush_rolls_back_data();
    void failed_flush_rolls_back();
    void store_recovers_after_a_failed_flush();

    void availability_follows_dependencies();

    void restore_defaults_reports_changed_keys();
    void restore_defaults_keeps_foreign_keys();

    void application_details_fall_back_data();
    void application_details_fall_back();
};

void TestAppSettings::registry_declares_every_preference_in_order()
{
    const QStringList expected{"language",
                               "theme",
                               "navigation/sidebar_remember",
                               "navigation/remember_last",
                               "navigation/startup_route",
                               "connection/auto_scan",
                               "connection/remember_last_device",
                               "connection/auto_reconnect",
                               "units/altitude",
                               "units/speed",
                               "units/temperature",
                               "units/pressure",
                               "units/coordinates",
                               "units/date_format",
                               "units/time_format",
                               "units/decimals",
                               "data/auto_archive_flights"};
    QCOMPARE(setting_keys(), expected);

    // Defaults as the rest of the application relies on them, with their types.
    const QList<QPair<QString, QVariant>> defaults{
        {"language", QStringLiteral("tr")},
        {"theme", QStringLiteral("system")},
        {"navigation/sidebar_remember", true},
        {"navigation/remember_last", true},
        {"navigation/startup_route", QStringLiteral("connection")},
        {"connection/auto_scan", true},
        {"connection/remember_last_device", true},
        {"connection/auto_reconnect", false},
        {"units/altitude", QStringLiteral("m")},
        {"units/speed", QStringLiteral("ms")},
        {"units/temperature", QStringLiteral("c")},
        {"units/pressure", QStringLiteral("hpa")},
        {"units/coordinates", QStringLiteral("dd")},
        {"units/date_format", QStringLiteral("dd.MM.yyyy")},
        {"units/time_format", QStringLiteral("24")},
        {"units/decimals", 1},
        {"data/auto_archive_flights", true},
    };
    for (const auto &[key, value] : defaults) {
        const SettingDef *def = find_setting(key);
        QVERIFY2(def, qPrintable(key));
        QCOMPARE(def->default_value, value);
        QCOMPARE(def->default_value.metaType(), value.metaType());
    }
    QCOMPARE(find_setting(QStringLiteral("lang")), nullptr);
}

void TestAppSettings::registry_rows_are_consistent()
{
    for (const SettingDef &def : setting_registry()) {
        QVERIFY2(!def.title.isEmpty() && !def.hint.isEmpty() && !def.description.isEmpty(),
                 qPrintable(def.key));
        QVERIFY2(def.section == "general" || def.section == "units" || def.section == "data",
                 qPrintable(def.key));
        switch (def.kind) {
        case SettingKind::Choice:
            QVERIFY2(def.option_values().contains(def.default_value.toString()), qPrintable(def.key));
            QVERIFY(def.control != SettingControl::Auto);
            break;
        case SettingKind::Toggle:
            QVERIFY(def.options.isEmpty());
            QCOMPARE(def.default_value.metaType().id(), QMetaType::Bool);
            break;
        case SettingKind::Number:
            QVERIFY(def.minimum <= def.default_value.toInt() && def.default_value.toInt() <= def.maximum);
            break;
        }
        QVERIFY(def.available || !def.unavailable_reason.isEmpty());
    }
    const SettingDef *decimals = find_setting("units/decimals");
    QCOMPARE(decimals->kind, SettingKind::Number);
    QCOMPARE(decimals->minimum, 0);
    QCOMPARE(decimals->maximum, 3);
    QCOMPARE(find_setting("navigation/startup_route")->depends_on,
             QStringLiteral("!navigation/remember_last"));
    QCOMPARE(find_setting("navigation/startup_route")->option_label("logs"),
             QStringLiteral("Uçuş Kayıtları"));
    QCOMPARE(find_setting("units/coordinates")->control, SettingControl::Select);
    QCOMPARE(find_setting("units/date_format")->control, SettingControl::Select);
    QCOMPARE(find_setting("units/time_format")->option_values(), QStringList({"24", "12"}));
    QVERIFY(!find_setting("connection/auto_reconnect")->available);
}

void TestAppSettings::stored_values_are_validated_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("expected");

    // Whole numbers: clamped to the range, fractions truncated, non-numbers give the default.
    QTest::newRow("decimals 7 clamps") << "units/decimals" << QVariant(7) << QVariant(3);
    QTest::newRow("decimals text 7") << "units/decimals" << QVariant("7") << QVariant(3);
    QTest::newRow("decimals -2 clamps") << "units/decimals" << QVariant(-2) << QVariant(0);
    QTest::newRow("decimals abc") << "units/decimals" << QVariant("abc") << QVariant(1);
    QTest::newRow("decimals text 2") << "units/decimals" << QVariant(" 2 ") << QVariant(2);
    QTest::newRow("decimals text 2.5") << "units/decimals" << QVariant("2.5") << QVariant(1);
    QTest::newRow("decimals 2.9 truncates") << "units/decimals" << QVariant(2.9) << QVariant(2);
    QTest::newRow("decimals nan") << "units/decimals" << QVariant(std::nan("")) << QVariant(1);
    QTest::newRow("decimals huge") << "units/decimals" << QVariant(1e30) << QVariant(3);
    QTest::newRow("decimals bool") << "units/decimals" << QVariant(true) << QVariant(1);
    QTest::newRow("decimals empty") << "units/decimals" << QVariant(QString()) << QVariant(1);
    // Texts: one of the options exactly, else the default.
    QTest::newRow("theme blue") << "theme" << QVariant("blue") << QVariant("system");
    QTest::newRow("theme dark") << "theme" << QVariant("dark") << QVariant("dark");
    QTest::newRow("theme Dark is not dark") << "theme" << QVariant("Dark") << QVariant("system");
    QTest::newRow("theme number") << "theme" << QVariant(5) << QVariant("system");
    QTest::newRow("time format number") << "units/time_format" << QVariant(12) << QVariant("12");
    QTest::newRow("date format") << "units/date_format" << QVariant("MM/dd/yyyy") << QVariant("MM/dd/yyyy");
    QTest::newRow("language EN") << "language" << QVariant("EN") << QVariant("tr");
    // Booleans: the four true words in any case and spacing; other texts false.
    QTest::newRow("yes with space") << "connection/auto_scan" << QVariant("Yes ") << QVariant(true);
    QTest::newRow("TRUE") << "connection/auto_scan" << QVariant(" TRUE") << QVariant(true);
    QTest::newRow("on") << "connection/auto_scan" << QVariant("On") << QVariant(true);
    QTest::newRow("text 1") << "connection/auto_scan" << QVariant("1") << QVariant(true);
    QTest::newRow("text 0") << "connection/auto_scan" << QVariant("0") << QVariant(false);
    QTest::newRow("text false") << "connection/auto_scan" << QVariant("false") << QVariant(false);
    QTest::newRow("text maybe") << "connection/auto_scan" << QVariant("maybe") << QVariant(false);
    QTest::newRow("empty text") << "connection/auto_scan" << QVariant("") << QVariant(false);
    QTest::newRow("number 0") << "connection/auto_scan" << QVariant(0) << QVariant(false);
    QTest::newRow("number 2") << "connection/auto_scan" << QVariant(2) << QVariant(true);
    QTest::newRow("bool false") << "data/auto_archive_flights" << QVariant(false) << QVariant(false);
}

void TestAppSettings::stored_values_are_validated()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);

    auto store = open_store(seeded_store());
    AppSettings settings(store.get());
    QCOMPARE(settings.coerce(key, stored), expected);
    QCOMPARE(settings.coerce(key, stored).metaType(), expected.metaType());

    store->setValue(key, stored);
    QCOMPARE(settings.value(key), expected);

    // The same value read back as text from the file.
    store->sync();
    auto reopened = open_store(store->fileName());
    store.reset();
    AppSettings again(reopened.get());
    QCOMPARE(again.value(key), expected);
}

void TestAppSettings::unknown_key_is_a_programming_error()
{
    auto store = open_store(seeded_store());
    AppSettings settings(store.get());
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, settings.value("units/length"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, settings.set_value("lang", "en"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, settings.is_available("navigation/last_route"));
}

void TestAppSettings::set_value_stores_and_announces_once()
{
    const QString path = seeded_store();
    auto store = open_store(path);
    AppSettings settings(store.get());
    QSignalSpy changed(&settings, &AppSettings::changed);

    QVERIFY(settings.set_value("units/speed", "kmh"));
    QVERIFY(!settings.set_value("units/speed", "kmh"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("units/speed"));
    QCOMPARE(changed.at(0).at(1), QVariant("kmh"));
    QCOMPARE(on_disk(path).value("units/speed"), QStringLiteral("kmh"));

    // Setting the default while nothing is stored is no change either.
    QVERIFY(!settings.set_value("theme", "system"));
    QVERIFY(!store->contains("theme"));

    // A number given as text is stored as the validated number.
    QVERIFY(settings.set_value("units/decimals", "3"));
    QCOMPARE(settings.value("units/decimals"), QVariant(3));
    QCOMPARE(changed.last().at(1), QVariant(3));
    QCOMPARE(changed.count(), 2);
}

void TestAppSettings::set_value_replaces_an_invalid_value_by_the_default()
{
    auto store = open_store(seeded_store({{"units/pressure", "kpa"}}));
    AppSettings settings(store.get());
    QSignalSpy changed(&settings, &AppSettings::changed);

    QVERIFY(settings.set_value("units/pressure", "psi"));
    QCOMPARE(settings.value("units/pressure"), QVariant("hpa"));
    QCOMPARE(store->value("units/pressure"), QVariant("hpa"));
    // Now the invalid value maps to what is current: nothing to do.
    QVERIFY(!settings.set_value("units/pressure", "psi"));
    QCOMPARE(changed.count(), 1);
}

void TestAppSettings::native_store_round_trip_reads_text_back()
{
    // The per-user store of the application, kept inside this test's folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _dir.filePath("native"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _dir.filePath("native"));
    {
        QSettings store(SETTINGS_ORGANISATION, SETTINGS_APPLICATION);
        AppSettings settings(&store);
        QVERIFY(settings.set_value("data/auto_archive_flights", false));
        QVERIFY(settings.set_value("units/decimals", 0));
        QVERIFY(settings.set_value("theme", "dark"));
    }
    QSettings store(QStringLiteral("Ostrik"), QStringLiteral("Tolvane"));
    AppSettings settings(&store);
    QCOMPARE(settings.value("data/auto_archive_flights"), QVariant(false));
    QCOMPARE(settings.value("units/decimals"), QVariant(0));
    QCOMPARE(settings.value("theme"), QVariant("dark"));
    QVERIFY(store.fileName().startsWith(_dir.path()));
}

void TestAppSettings::language_is_written_under_both_keys()
{
    const QString path = seeded_store();
    auto store = open_store(path);
    AppSettings settings(store.get());
    QVERIFY(settings.set_value("language", "en"));
    QCOMPARE(store->value("language"), QVariant("en"));
    QCOMPARE(store->value("lang"), QVariant("en"));
    QCOMPARE(on_disk(path).value("lang"), QStringLiteral("en"));
}

void TestAppSettings::migration_data()
{
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QVariantMap>("after");
    QTest::addColumn<QString>("language");

    QTest::newRow("lang only") << QVariantMap{{"lang", "en"}}
                               << QVariantMap{{"language", "en"}, {"lang", "en"}} << QStringLiteral("en");
    QTest::newRow("lang empty") << QVariantMap{{"lang", ""}} << QVariantMap{{"language", QVariant()}}
                                << QStringLiteral("tr");
    QTest::newRow("language kept") << QVariantMap{{"lang", "en"}, {"language", "tr"}}
                                   << QVariantMap{{"language", "tr"}} << QStringLiteral("tr");
    QTest::newRow("sidebar pinned") << QVariantMap{{"navigation/sidebar_pinned", "false"}}
                                    << QVariantMap{{"navigation/sidebar_expanded", "false"}}
                                    << QStringLiteral("tr");
    QTest::newRow("sidebar expanded kept")
        << QVariantMap{{"navigation/sidebar_pinned", "false"}, {"navigation/sidebar_expanded", "true"}}
        << QVariantMap{{"navigation/sidebar_expanded", "true"}} << QStringLiteral("tr");
    QTest::newRow("nothing stored") << QVariantMap{}
                                    << QVariantMap{{"language", QVariant()},
                                                   {"navigation/sidebar_expanded", QVariant()}}
                                    << QStringLiteral("tr");
}

void TestAppSettings::migration()
{
    QFETCH(QVariantMap, before);
    QFETCH(QVariantMap, after);
    QFETCH(QString, language);

    const QString path = seeded_store(before);
    auto store = open_store(path);
    AppSettings settings(store.get());
    const QMap<QString, QString> disk = on_disk(path);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (it.value().isValid()) {
            QCOMPARE(store->value(it.key()).toString(), it.value().toString());
            QCOMPARE(disk.value(it.key()), it.value().toString());
        } else {
            QVERIFY2(!store->contains(it.key()), qPrintable(it.key()));
        }
    }
    QCOMPARE(settings.value("language"), QVariant(language));
}

void TestAppSettings::failed_flush_rolls_back_data()
{
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("unit, nothing stored") << QVariantMap{} << "units/speed" << QVariant("kmh");
    QTest::newRow("unit, stored before")
        << QVariantMap{{"units/speed", "kmh"}} << "units/speed" << QVariant("ms");
    QTest::newRow("toggle stored before")
        << QVariantMap{{"connection/auto_scan", "false"}} << "connection/auto_scan" << QVariant(true);
    QTest::newRow("language, nothing stored") << QVariantMap{} << "language" << QVariant("en");
    QTest::newRow("language, both stored")
        << QVariantMap{{"language", "en"}, {"lang", "en"}} << "language" << QVariant("tr");
    QTest::newRow("language, only new key")
        << QVariantMap{{"language", "en"}} << "language" << QVariant("tr");
}

void TestAppSettings::failed_flush_rolls_back()
{
    QFETCH(QVariantMap, before);
    QFETCH(QString, key);
    QFETCH(QVariant, value);

    const QString path = seeded_store(before);
    auto store = open_store(path);
    AppSettings settings(store.get());
    const QMap<QString, QString> disk_before = on_disk(path);
    const QVariant previous = settings.value(key);
    QVERIFY(previous != settings.coerce(key, value));
    QStringList keys{key};
    if (key == "language")
        keys << "lang";
    QMap<QString, QVariant> stored_before;
    for (const QString &k : keys)
        stored_before.insert(k, store->contains(k) ? store->value(k) : QVariant());

    QSignalSpy changed(&settings, &AppSettings::changed);
    g_fail_writes = true;
    try {
        settings.set_value(key, value);
        QFAIL("a failed flush must raise the storage error");
    } catch (const StorageError &error) {
        QCOMPARE(error.message(), QStringLiteral("Tercih kaydedilemedi"));
    }

    QCOMPARE(changed.count(), 0);
    QCOMPARE(settings.value(key), previous);
    for (const QString &k : keys) {
        const QVariant old = stored_before.value(k);
        QCOMPARE(store->contains(k), old.isValid());
        if (old.isValid())
            QCOMPARE(store->value(k), old);
    }
    QCOMPARE(on_disk(path), disk_before);

    // Another reader of the same store sees the previous value as well.
    QSettings other(path, store_format());
    AppSettings other_settings(&other);
    QCOMPARE(other_settings.value(key), previous);
}

// Qt keeps reporting the first error a store met; a later write must be
// judged by what reached the file, both ways.
void TestAppSettings::store_recovers_after_a_failed_flush()
{
    const QString path = seeded_store();
    auto store = open_store(path);
    AppSettings settings(store.get());

    g_fail_writes = true;
    QVERIFY_THROWS_EXCEPTION(StorageError, settings.set_value("units/speed", "kmh"));
    QVERIFY_THROWS_EXCEPTION(StorageError, settings.set_value("units/speed", "kmh"));
    QVERIFY(!on_disk(path).contains("units/speed"));
    QCOMPARE(settings.text("units/speed"), QStringLiteral("ms"));

    g_fail_writes = false;
    QSignalSpy changed(&settings, &AppSettings::changed);
    QVERIFY(settings.set_value("units/speed", "kmh"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(on_disk(path).value("units/speed"), QStringLiteral("kmh"));

    g_fail_writes = true;
    QVERIFY_THROWS_EXCEPTION(StorageError, settings.set_value("units/speed", "ms"));
    QCOMPARE(on_disk(path).value("units/speed"), QStringLiteral("kmh"));
    QCOMPARE(settings.text("units/speed"), QStringLiteral("kmh"));
}

void TestAppSettings::availability_follows_dependencies()
{
    auto store = open_store(seeded_store());
    AppSettings settings(store.get());

    QVERIFY(!settings.is_available("navigation/startup_route"));
    QVERIFY(settings.is_available("navigation/remember_last"));
    QVERIFY(settings.is_available("units/decimals"));
    QVERIFY(!settings.is_available("connection/auto_reconnect"));

    QVERIFY(settings.set_value("navigation/remember_last", false));
    QVERIFY(settings.is_available("navigation/startup_route"));

    // Declared unavailable stays so whatever is stored.
    store->setValue("connection/auto_reconnect", true);
    QVERIFY(!settings.is_available("connection/auto_reconnect"));

    // A stored text form of the dependency counts as well.
    store->setValue("navigation/remember_last", "TRUE");
    QVERIFY(!settings.is_available("navigation/startup_route"));
}

void TestAppSettings::restore_defaults_reports_changed_keys()
{
    const QString path = seeded_store();
    auto store = open_store(path);
    AppSettings settings(store.get());
    QVERIFY(settings.set_value("units/pressure", "kpa"));

    QStringList events;
    connect(&settings, &AppSettings::reset, this, [&] { events << "reset"; });
    connect(&settings, &AppSettings::changed, this,
            [&](const QString &key, const QVariant &value) { events << key + "=" + value.toString(); });

    QCOMPARE(settings.restore_defaults(), QStringList{"units/pressure"});
    QCOMPARE(events, QStringList({"reset", "units/pressure=hpa"}));

    // Every default was written, and the default language also under its older key.
    const QMap<QString, QString> disk = on_disk(path);
    for (const SettingDef &def : setting_registry()) {
        QVERIFY2(disk.contains(def.key), qPrintable(def.key));
        QCOMPARE(settings.coerce(def.key, disk.value(def.key)), def.default_value);
    }
    QCOMPARE(disk.value("lang"), QStringLiteral("tr"));

    // Several changes come back in registry order; a second reset changes nothing.
    events.clear();
    QVERIFY(settings.set_value("units/decimals", 3));
    QVERIFY(settings.set_value("language", "en"));
    QVERIFY(settings.set_value("navigation/remember_last", false));
    events.clear();
    QCOMPARE(settings.restore_defaults(),
             QStringList({"language", "navigation/remember_last", "units/decimals"}));
    QCOMPARE(events,
             QStringList({"reset", "language=tr", "navigation/remember_last=true", "units/decimals=1"}));
    QCOMPARE(store->value("lang"), QVariant("tr"));
    events.clear();
    QCOMPARE(settings.restore_defaults(), QStringList());
    QCOMPARE(events, QStringList{"reset"});
}

void TestAppSettings::restore_defaults_keeps_foreign_keys()
{
    const QString path = seeded_store({{"navigation/last_route", "gnss"},
                                       {"navigation/sidebar_expanded", "true"},
                                       {"connection/last_device/port", "COM7"},
                                       {"configuration/last_file", "a.json"},
                                       {"theme", "dark"}});
    auto store = open_store(path);
    AppSettings settings(store.get());
    QCOMPARE(settings.restore_defaults(), QStringList{"theme"});
    const QMap<QString, QString> disk = on_disk(path);
    QCOMPARE(disk.value("navigation/last_route"), QStringLiteral("gnss"));
    QCOMPARE(disk.value("navigation/sidebar_expanded"), QStringLiteral("true"));
    QCOMPARE(disk.value("connection/last_device/port"), QStringLiteral("COM7"));
    QCOMPARE(disk.value("configuration/last_file"), QStringLiteral("a.json"));
    QCOMPARE(disk.value("theme"), QStringLiteral("system"));
}

void TestAppSettings::application_details_fall_back_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("expected");

    QTest::newRow("package version") << "2.2"
                                     << "0.9.1"
                                     << "2.2";
    QTest::newRow("application version") << ""
                                         << "0.9.1"
                                         << "0.9.1";
    QTest::newRow("neither") << ""
                             << "  " << QStringLiteral("Sürüm bilgisi yok");
}

void TestAppSettings::application_details_fall_back()
{
    QFETCH(QString, package);
    QFETCH(QString, application);
    QFETCH(QString, expected);
    QCOMPARE(application_details(package, application).version, expected);
    QCOMPARE(application_details().version, QStringLiteral("2.2"));
    QCOMPARE(application_details().name, QStringLiteral("Tolvane"));
}

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
