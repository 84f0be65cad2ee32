// The preference registry and the typed preference store: validation of
// stored values, migration of older keys, writing with rollback when the
// store cannot be flushed, availability and restoring defaults.

#include "prefs/app_settings.h"
#include "prefs/settings_model.h"
#include "tests/support/failing_settings.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

using namespace tolvane;

namespace {

// The shared failing settings format.
bool &g_fail_writes = tolvane::testing::fail_settings_writes();
// Aliases for the support helpers: on_disk parses a file with the format's own read function, and
// every store made by seeded_store or open_store uses the same custom format, so the shared write
// flag decides whether their flushes succeed.
const auto read_store = tolvane::testing::read_settings_lines;
const auto store_format = tolvane::testing::failing_settings_format;

// What a store file holds on disk, read without QSettings and its caches.
QMap<QString, QString> on_disk(const QString &path)
{
    // Each value is turned into text, so callers compare what the file holds as strings and not as
    // typed values from the QSettings cache.
    QMap<QString, QString> entries;
    QFile file(path);
    // A store file that cannot be opened reads as an empty map rather than failing the test, so a
    // store that was never flushed looks like one with no entries.
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QSettings::SettingsMap map;
    read_store(file, map);
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.insert(it.key(), it.value().toString());
    return entries;
}

} // namespace

// One temporary folder serves the whole test object, so each seeded store gets its own numbered
// file and data rows never share a file.
class TestAppSettings : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Counts the seeded files so that names stay unique across test functions and rows.
    int _files = 0;

    // A new store file holding `entries`, written while writes succeed.
    QString seeded_store(const QVariantMap &entries = {})
    {
        // The counter is raised before use, so the first store is store1.prefs, the second
        // store2.prefs, and so on.
        const QString path = _dir.filePath(QStringLiteral("store%1.prefs").arg(++_files));
        // Seeding runs while writes succeed, because init clears the failure flag before each test
        // and the tests only set it after their stores are built.
        QSettings seed(path, store_format());
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            seed.setValue(it.key(), it.value());
        // Flushing here puts the entries in the file before the path is handed to a store, to
        // on_disk or to AppSettings.
        seed.sync();
        return path;
    }

    // A unique_ptr lets a test drop this handle at a chosen moment, as stored_values_are_validated
    // does before reading the file through a second handle.
    std::unique_ptr<QSettings> open_store(const QString &path)
    {
        return std::make_unique<QSettings>(path, store_format());
    }

private slots:
    // Qt calls init before every test function and before every data row, so a test that fails
    // while the flag is set cannot make later tests fail their writes.
    void init() { g_fail_writes = false; }

    void registry_declares_every_preference_in_order();
    void registry_rows_are_consistent();

    // Each _data function fills a table whose rows Qt feeds one at a time to the test of the same
    // name through QFETCH.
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
    const QStringList expected{u"language"_s,
                               u"theme"_s,
                               u"navigation/sidebar_remember"_s,
                               u"navigation/remember_last"_s,
                               u"navigation/startup_route"_s,
                               u"connection/auto_scan"_s,
                               u"connection/remember_last_device"_s,
                               u"connection/auto_reconnect"_s,
                               u"units/altitude"_s,
                               u"units/speed"_s,
                               u"units/temperature"_s,
                               u"units/pressure"_s,
                               u"units/coordinates"_s,
                               u"units/date_format"_s,
                               u"units/time_format"_s,
                               u"units/decimals"_s,
                               u"data/auto_archive_flights"_s};
    // The list comparison checks order as well as contents, and restore_defaults returns its keys
    // in this same order, so adding a preference means updating this list.
    QCOMPARE(setting_keys(), expected);

    // Defaults as the rest of the application relies on them, with their types.
    const QList<QPair<QString, QVariant>> defaults{
        {u"language"_s, QStringLiteral("tr")},
        {u"theme"_s, QStringLiteral("system")},
        {u"navigation/sidebar_remember"_s, true},
        {u"navigation/remember_last"_s, true},
        {u"navigation/startup_route"_s, QStringLiteral("connection")},
        {u"connection/auto_scan"_s, true},
        {u"connection/remember_last_device"_s, true},
        {u"connection/auto_reconnect"_s, false},
        {u"units/altitude"_s, QStringLiteral("m")},
        {u"units/speed"_s, QStringLiteral("ms")},
        {u"units/temperature"_s, QStringLiteral("c")},
        {u"units/pressure"_s, QStringLiteral("hpa")},
        {u"units/coordinates"_s, QStringLiteral("dd")},
        {u"units/date_format"_s, QStringLiteral("dd.MM.yyyy")},
        {u"units/time_format"_s, QStringLiteral("24")},
        {u"units/decimals"_s, 1},
        {u"data/auto_archive_flights"_s, true},
    };
    // Numeric QVariants of different types can compare equal, so the meta type is checked on its
    // own to catch a default held, for example, as a double where an int is expected.
    for (const auto &[key, value] : defaults) {
        const SettingDef *def = find_setting(key);
        QVERIFY2(def, qPrintable(key));
        QCOMPARE(def->default_value, value);
        QCOMPARE(def->default_value.metaType(), value.metaType());
    }
    // The older language key is not a registry row even though it is still written, so looking it
    // up gives null.
    QCOMPARE(find_setting(QStringLiteral("lang")), nullptr);
}

void TestAppSettings::registry_rows_are_consistent()
{
    // Each row is checked by its kind: choices need a valid default and an explicit control,
    // toggles need a bool default and no options, and numbers need a default inside their range.
    for (const SettingDef &def : setting_registry()) {
        // All three text fields must be filled in for every row, and the key is printed when one
        // is missing.
        QVERIFY2(!def.title.isEmpty() && !def.hint.isEmpty() && !def.description.isEmpty(),
                 qPrintable(def.key));
        QVERIFY2(def.section == u"general"_s || def.section == u"units"_s || def.section == u"data"_s,
                 qPrintable(def.key));
        switch (def.kind) {
        case SettingKind::Choice:
            // A choice default must be one of its option values, otherwise a fresh install would
            // hold a value that validation rejects.
            QVERIFY2(def.option_values().contains(def.default_value.toString()), qPrintable(def.key));
            QVERIFY(def.control != SettingControl::Auto);
            break;
        case SettingKind::Toggle:
            QVERIFY(def.options.isEmpty());
            QCOMPARE(def.default_value.metaType().id(), QMetaType::Bool);
            break;
        case SettingKind::Number:
            // The range is inclusive at both ends, so for decimals a default of 0 or 3 would pass
            // and 4 would not.
            QVERIFY(def.minimum <= def.default_value.toInt() && def.default_value.toInt() <= def.maximum);
            break;
        }
        // A row that is not offered must carry a reason for that.
        QVERIFY(def.available || !def.unavailable_reason.isEmpty());
    }
    const SettingDef *decimals = find_setting(u"units/decimals"_s);
    QCOMPARE(decimals->kind, SettingKind::Number);
    QCOMPARE(decimals->minimum, 0);
    QCOMPARE(decimals->maximum, 3);
    // The leading ! makes the dependency inverted: the startup route is offered only while
    // remember_last is false, which availability_follows_dependencies checks by toggling it.
    QCOMPARE(find_setting(u"navigation/startup_route"_s)->depends_on,
             QStringLiteral("!navigation/remember_last"));
    // option_label turns a stored option value into its display label.
    QCOMPARE(find_setting(u"navigation/startup_route"_s)->option_label(u"logs"_s),
             QStringLiteral("Uçuş Kayıtları"));
    QCOMPARE(find_setting(u"units/coordinates"_s)->control, SettingControl::Select);
    QCOMPARE(find_setting(u"units/date_format"_s)->control, SettingControl::Select);
    // The option values come back in declared order, 24 before 12.
    QCOMPARE(find_setting(u"units/time_format"_s)->option_values(), QStringList({u"24"_s, u"12"_s}));
    QVERIFY(find_setting(u"connection/auto_reconnect"_s)->available);
}

void TestAppSettings::stored_values_are_validated_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("expected");

    // Whole numbers: clamped to the range, fractions truncated, non-numbers give the default.
    QTest::newRow("decimals 7 clamps") << "units/decimals" << QVariant(7) << QVariant(3);
    // Text that parses as a whole number is clamped like a number: "7" becomes 7 and then 3.
    QTest::newRow("decimals text 7") << "units/decimals" << QVariant(u"7"_s) << QVariant(3);
    QTest::newRow("decimals -2 clamps") << "units/decimals" << QVariant(-2) << QVariant(0);
    QTest::newRow("decimals abc") << "units/decimals" << QVariant(u"abc"_s) << QVariant(1);
    // Surrounding spaces are ignored, so " 2 " reads as 2.
    QTest::newRow("decimals text 2") << "units/decimals" << QVariant(u" 2 "_s) << QVariant(2);
    // Text with a fraction is not a whole number and gives the default 1, while the double 2.9 in
    // the next row is truncated to 2; text and numbers are handled differently.
    QTest::newRow("decimals text 2.5") << "units/decimals" << QVariant(u"2.5"_s) << QVariant(1);
    QTest::newRow("decimals 2.9 truncates") << "units/decimals" << QVariant(2.9) << QVariant(2);
    // NaN is not a number in range and gives the default, whereas the huge but finite 1e30 is
    // clamped to the maximum 3.
    QTest::newRow("decimals nan") << "units/decimals" << QVariant(std::nan("")) << QVariant(1);
    QTest::newRow("decimals huge") << "units/decimals" << QVariant(1e30) << QVariant(3);
    // A bool is not taken as a number: true gives the default 1, not 1 through conversion.
    QTest::newRow("decimals bool") << "units/decimals" << QVariant(true) << QVariant(1);
    QTest::newRow("decimals empty") << "units/decimals" << QVariant(QString()) << QVariant(1);
    // Texts: one of the options exactly, else the default.
    QTest::newRow("theme blue") << "theme" << QVariant(u"blue"_s) << QVariant(u"system"_s);
    QTest::newRow("theme dark") << "theme" << QVariant(u"dark"_s) << QVariant(u"dark"_s);
    // Matching is case-sensitive, so "Dark" is not an option and falls back to the default.
    QTest::newRow("theme Dark is not dark") << "theme" << QVariant(u"Dark"_s) << QVariant(u"system"_s);
    QTest::newRow("theme number") << "theme" << QVariant(5) << QVariant(u"system"_s);
    // A number is compared by its text, so 12 becomes the option "12" and comes back as a string.
    QTest::newRow("time format number") << "units/time_format" << QVariant(12) << QVariant(u"12"_s);
    QTest::newRow("date format") << "units/date_format" << QVariant(u"MM/dd/yyyy"_s)
                                 << QVariant(u"MM/dd/yyyy"_s);
    QTest::newRow("language EN") << "language" << QVariant(u"EN"_s) << QVariant(u"tr"_s);
    // Booleans: the four true words in any case and spacing; other texts false.
    QTest::newRow("yes with space") << "connection/auto_scan" << QVariant(u"Yes "_s) << QVariant(true);
    QTest::newRow("TRUE") << "connection/auto_scan" << QVariant(u" TRUE"_s) << QVariant(true);
    QTest::newRow("on") << "connection/auto_scan" << QVariant(u"On"_s) << QVariant(true);
    QTest::newRow("text 1") << "connection/auto_scan" << QVariant(u"1"_s) << QVariant(true);
    QTest::newRow("text 0") << "connection/auto_scan" << QVariant(u"0"_s) << QVariant(false);
    QTest::newRow("text false") << "connection/auto_scan" << QVariant(u"false"_s) << QVariant(false);
    // Unrecognised text is false rather than the default; since auto_scan defaults to true,
    // "maybe" and "" really turn it off.
    QTest::newRow("text maybe") << "connection/auto_scan" << QVariant(u"maybe"_s) << QVariant(false);
    QTest::newRow("empty text") << "connection/auto_scan" << QVariant(u""_s) << QVariant(false);
    QTest::newRow("number 0") << "connection/auto_scan" << QVariant(0) << QVariant(false);
    // Numbers are true when non-zero, so 2 is true and 0 is false.
    QTest::newRow("number 2") << "connection/auto_scan" << QVariant(2) << QVariant(true);
    QTest::newRow("bool false") << "data/auto_archive_flights" << QVariant(false) << QVariant(false);
}

void TestAppSettings::stored_values_are_validated()
{
    // Each row must hold on three paths: coerce called directly, value after a raw write into the
    // same store, and value after reading the file through a new handle.
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);

    auto store = open_store(seeded_store());
    AppSettings settings(store.get());
    QCOMPARE(settings.coerce(key, stored), expected);
    // The type is compared separately so that, for example, the string "12" and the int 12 are not
    // taken as the same result.
    QCOMPARE(settings.coerce(key, stored).metaType(), expected.metaType());

    // Writing straight to QSettings skips set_value, so this checks that value validates on read
    // and not only on write.
    store->setValue(key, stored);
    QCOMPARE(settings.value(key), expected);

    // The same value read back as text from the file.
    store->sync();
    // The file name is taken before the first handle is destroyed, because reset frees the object
    // that holds it.
    auto reopened = open_store(store->fileName());
    store.reset();
    AppSettings again(reopened.get());
    QCOMPARE(again.value(key), expected);
}

// Keys outside the registry throw std::invalid_argument from value, set_value and is_available
// alike, including the older "lang" key.
void TestAppSettings::unknown_key_is_a_programming_error()
{
    auto store = open_store(seeded_store());
    AppSettings settings(store.get());
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, settings.value(u"units/length"_s));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, settings.set_value(u"lang"_s, u"en"_s));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, settings.is_available(u"navigation/last_route"_s));
}

// set_value returns true only when the effective value changes, and only then emits changed with
// the key and the validated value.
void TestAppSettings::set_value_stores_and_announces_once()
{
    const QString path = seeded_store();
    auto store = open_store(path);
    AppSettings settings(store.get());
    QSignalSpy changed(&settings, &AppSettings::changed);

    QVERIFY(settings.set_value(u"units/speed"_s, u"kmh"_s));
    // Setting the same value again returns false and emits nothing, so the spy still counts one.
    QVERIFY(!settings.set_value(u"units/speed"_s, u"kmh"_s));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("units/speed"));
    QCOMPARE(changed.at(0).at(1), QVariant(u"kmh"_s));
    // Reading the file directly shows the value was flushed and not only held in the QSettings
    // cache.
    QCOMPARE(on_disk(path).value(u"units/speed"_s), QStringLiteral("kmh"));

    // Setting the default while nothing is stored is no change either.
    QVERIFY(!settings.set_value(u"theme"_s, u"system"_s));
    QVERIFY(!store->contains("theme"));

    // A number given as text is stored as the validated number.
    QVERIFY(settings.set_value(u"units/decimals"_s, u"3"_s));
    QCOMPARE(settings.value(u"units/decimals"_s), QVariant(3));
    QCOMPARE(changed.last().at(1), QVariant(3));
    QCOMPARE(changed.count(), 2);
}

// An invalid input is replaced by the default before comparing: "psi" becomes "hpa", which differs
// from the stored "kpa", so it counts as a change.
void TestAppSettings::set_value_replaces_an_invalid_value_by_the_default()
{
    auto store = open_store(seeded_store({{u"units/pressure"_s, u"kpa"_s}}));
    AppSettings settings(store.get());
    QSignalSpy changed(&settings, &AppSettings::changed);

    QVERIFY(settings.set_value(u"units/pressure"_s, u"psi"_s));
    QCOMPARE(settings.value(u"units/pressure"_s), QVariant(u"hpa"_s));
    QCOMPARE(store->value(u"units/pressure"_s), QVariant(u"hpa"_s));
    // Now the invalid value maps to what is current: nothing to do.
    QVERIFY(!settings.set_value(u"units/pressure"_s, u"psi"_s));
    QCOMPARE(changed.count(), 1);
}

// Both the native and the INI user paths are redirected so the per-user store lands inside the
// temporary folder, which the last check confirms.
void TestAppSettings::native_store_round_trip_reads_text_back()
{
    // The per-user store of the application, kept inside this test's folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, _dir.filePath(u"native"_s));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _dir.filePath(u"native"_s));
    {
        QSettings store(QString::fromLatin1(SETTINGS_ORGANISATION),
                        QString::fromLatin1(SETTINGS_APPLICATION));
        AppSettings settings(&store);
        // A bool, an int and a text are written so the read-back checks that each comes back with
        // its type even if the store returns text.
        QVERIFY(settings.set_value(u"data/auto_archive_flights"_s, false));
        QVERIFY(settings.set_value(u"units/decimals"_s, 0));
        QVERIFY(settings.set_value(u"theme"_s, u"dark"_s));
    }
    // The assertions rely on these literal names naming the same store as the organisation and
    // application macros above.
    QSettings store(QStringLiteral("Ostrik"), QStringLiteral("Tolvane"));
    AppSettings settings(&store);
    QCOMPARE(settings.value(u"data/auto_archive_flights"_s), QVariant(false));
    QCOMPARE(settings.value(u"units/decimals"_s), QVariant(0));
    QCOMPARE(settings.value(u"theme"_s), QVariant(u"dark"_s));
    QVERIFY(store.fileName().startsWith(_dir.path()));
}

// Changing the language writes both the "language" key and the older "lang" key, in the cache and
// in the file.
void TestAppSettings::language_is_written_under_both_keys()
{
    const QString path = seeded_store();
    auto store = open_store(path);
    AppSettings settings(store.get());
    QVERIFY(settings.set_value(u"language"_s, u"en"_s));
    QCOMPARE(store->value(u"language"_s), QVariant(u"en"_s));
    QCOMPARE(store->value(u"lang"_s), QVariant(u"en"_s));
    QCOMPARE(on_disk(path).value(u"lang"_s), QStringLiteral("en"));
}

void TestAppSettings::migration_data()
{
    // Only keys listed in "after" are checked: a valid value must be present with that text, an
    // invalid QVariant means the key must be absent.
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QVariantMap>("after");
    QTest::addColumn<QString>("language");

    // An old "lang" is copied to "language" and is itself kept.
    QTest::newRow("lang only") << QVariantMap{{u"lang"_s, u"en"_s}}
                               << QVariantMap{{u"language"_s, u"en"_s}, {u"lang"_s, u"en"_s}}
                               << QStringLiteral("en");
    // An empty old value is not copied, so "language" stays absent and the effective language is
    // the default.
    QTest::newRow("lang empty") << QVariantMap{{u"lang"_s, u""_s}} << QVariantMap{{u"language"_s, QVariant()}}
                                << QStringLiteral("tr");
    // An existing "language" wins over the older key.
    QTest::newRow("language kept") << QVariantMap{{u"lang"_s, u"en"_s}, {u"language"_s, u"tr"_s}}
                                   << QVariantMap{{u"language"_s, u"tr"_s}} << QStringLiteral("tr");
    QTest::newRow("sidebar pinned") << QVariantMap{{u"navigation/sidebar_pinned"_s, u"false"_s}}
                                    << QVariantMap{{u"navigation/sidebar_expanded"_s, u"false"_s}}
                                    << QStringLiteral("tr");
    // The same rule holds for the sidebar key: an existing sidebar_expanded is not overwritten by
    // sidebar_pinned.
    QTest::newRow("sidebar expanded kept")
        << QVariantMap{{u"navigation/sidebar_pinned"_s, u"false"_s},
                       {u"navigation/sidebar_expanded"_s, u"true"_s}}
        << QVariantMap{{u"navigation/sidebar_expanded"_s, u"true"_s}} << QStringLiteral("tr");
    // With nothing stored, migration creates neither key.
    QTest::newRow("nothing stored") << QVariantMap{}
                                    << QVariantMap{{u"language"_s, QVariant()},
                                                   {u"navigation/sidebar_expanded"_s, QVariant()}}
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
    // The file is read after the constructor returns, so these checks require migration to run
    // during construction and to reach the file.
    const QMap<QString, QString> disk = on_disk(path);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (it.value().isValid()) {
            QCOMPARE(store->value(it.key()).toString(), it.value().toString());
            QCOMPARE(disk.value(it.key()), it.value().toString());
        } else {
            QVERIFY2(!store->contains(it.key()), qPrintable(it.key()));
        }
    }
    // The effective language after migration, which falls back to the default when no usable value
    // was copied.
    QCOMPARE(settings.value(u"language"_s), QVariant(language));
}

void TestAppSettings::failed_flush_rolls_back_data()
{
    QTest::addColumn<QVariantMap>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    // The rows cover a key first being created and keys being overwritten, so rollback must both
    // remove new keys and restore old values.
    QTest::newRow("unit, nothing stored") << QVariantMap{} << u"units/speed"_s << QVariant(u"kmh"_s);
    QTest::newRow("unit, stored before")
        << QVariantMap{{u"units/speed"_s, u"kmh"_s}} << u"units/speed"_s << QVariant(u"ms"_s);
    QTest::newRow("toggle stored before") << QVariantMap{{u"connection/auto_scan"_s, u"false"_s}}
                                          << u"connection/auto_scan"_s << QVariant(true);
    QTest::newRow("language, nothing stored") << QVariantMap{} << u"language"_s << QVariant(u"en"_s);
    // The last two rows differ in whether "lang" already existed, so rollback must restore it in
    // one case and remove it in the other.
    QTest::newRow("language, both stored")
        << QVariantMap{{u"language"_s, u"en"_s}, {u"lang"_s, u"en"_s}} << u"language"_s << QVariant(u"tr"_s);
    QTest::newRow("language, only new key")
        << QVariantMap{{u"language"_s, u"en"_s}} << u"language"_s << QVariant(u"tr"_s);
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
    // The row must really change the value; otherwise set_value would return false without writing
    // and the test would stop at QFAIL instead.
    QVERIFY(previous != settings.coerce(key, value));
    // The language also touches the older key, so both are recorded and checked after the failure.
    QStringList keys{key};
    if (key == u"language"_s)
        keys << u"lang"_s;
    QMap<QString, QVariant> stored_before;
    for (const QString &k : keys)
        stored_before.insert(k, store->contains(k) ? store->value(k) : QVariant());

    QSignalSpy changed(&settings, &AppSettings::changed);
    // The flag is set only after AppSettings is built, so migration in the constructor still
    // writes normally.
    g_fail_writes = true;
    try {
        settings.set_value(key, value);
        // Reached only if set_value returned instead of throwing.
        QFAIL("a failed flush must raise the storage error");
    } catch (const StorageError &error) {
        QCOMPARE(error.message(), QStringLiteral("Tercih kaydedilemedi"));
    }

    QCOMPARE(changed.count(), 0);
    QCOMPARE(settings.value(key), previous);
    for (const QString &k : keys) {
        const QVariant old = stored_before.value(k);
        // A key absent before must be absent again, not left holding the new value or an empty
        // one.
        QCOMPARE(store->contains(k), old.isValid());
        if (old.isValid())
            QCOMPARE(store->value(k), old);
    }
    // The whole file must match its earlier state, not just the keys touched.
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
    // Two failures in a row must both throw, and neither may reach the file or change the
    // effective value.
    QVERIFY_THROWS_EXCEPTION(StorageError, settings.set_value(u"units/speed"_s, u"kmh"_s));
    QVERIFY_THROWS_EXCEPTION(StorageError, settings.set_value(u"units/speed"_s, u"kmh"_s));
    QVERIFY(!on_disk(path).contains(u"units/speed"_s));
    // text gives the effective value as a string, here still the default.
    QCOMPARE(settings.text(u"units/speed"_s), QStringLiteral("ms"));

    g_fail_writes = false;
    QSignalSpy changed(&settings, &AppSettings::changed);
    // Once writes work again, the same write succeeds and is announced once, so the earlier errors
    // do not stick.
    QVERIFY(settings.set_value(u"units/speed"_s, u"kmh"_s));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(on_disk(path).value(u"units/speed"_s), QStringLiteral("kmh"));

    g_fail_writes = true;
    // A failure after a success must keep the value that last reached the file, not fall back to
    // the default.
    QVERIFY_THROWS_EXCEPTION(StorageError, settings.set_value(u"units/speed"_s, u"ms"_s));
    QCOMPARE(on_disk(path).value(u"units/speed"_s), QStringLiteral("kmh"));
    QCOMPARE(settings.text(u"units/speed"_s), QStringLiteral("kmh"));
}

void TestAppSettings::availability_follows_dependencies()
{
    auto store = open_store(seeded_store());
    AppSettings settings(store.get());

    // remember_last defaults to true, so the inverted dependency makes the startup route
    // unavailable on a fresh store.
    QVERIFY(!settings.is_available(u"navigation/startup_route"_s));
    QVERIFY(settings.is_available(u"navigation/remember_last"_s));
    QVERIFY(settings.is_available(u"units/decimals"_s));
    QVERIFY(settings.is_available(u"connection/auto_reconnect"_s));

    QVERIFY(settings.set_value(u"navigation/remember_last"_s, false));
    QVERIFY(settings.is_available(u"navigation/startup_route"_s));

    // Reconnecting is offered now, off until chosen, and read as stored.
    QVERIFY(!settings.flag(u"connection/auto_reconnect"_s));
    // A raw write bypassing set_value is seen at once by flag and is_available, so they read
    // through to the store.
    store->setValue("connection/auto_reconnect", true);
    QVERIFY(settings.is_available(u"connection/auto_reconnect"_s));
    QVERIFY(settings.flag(u"connection/auto_reconnect"_s));

    // A stored text form of the dependency counts as well.
    store->setValue(u"navigation/remember_last"_s, u"TRUE"_s);
    QVERIFY(!settings.is_available(u"navigation/startup_route"_s));
}

void TestAppSettings::restore_defaults_reports_changed_keys()
{
    const QString path = seeded_store();
    auto store = open_store(path);
    AppSettings settings(store.get());
    QVERIFY(settings.set_value(u"units/pressure"_s, u"kpa"_s));

    QStringList events;
    // Recording both signals in one list checks their order, not only their counts.
    connect(&settings, &AppSettings::reset, this, [&] { events << u"reset"_s; });
    connect(&settings, &AppSettings::changed, this,
            [&](const QString &key, const QVariant &value) { events << key + u"="_s + value.toString(); });

    // Only keys whose effective value changed are returned, and reset is emitted before the
    // changed signals.
    QCOMPARE(settings.restore_defaults(), QStringList{u"units/pressure"_s});
    QCOMPARE(events, QStringList({u"reset"_s, u"units/pressure=hpa"_s}));

    // Every default was written, and the default language also under its older key.
    const QMap<QString, QString> disk = on_disk(path);
    // Every registry default is written to the file, even unchanged ones; the file text is
    // validated before comparing, so "1" matches the int 1.
    for (const SettingDef &def : setting_registry()) {
        QVERIFY2(disk.contains(def.key), qPrintable(def.key));
        QCOMPARE(settings.coerce(def.key, disk.value(def.key)), def.default_value);
    }
    // The default language is also written under the older key.
    QCOMPARE(disk.value(u"lang"_s), QStringLiteral("tr"));

    // Several changes come back in registry order; a second reset changes nothing.
    events.clear();
    QVERIFY(settings.set_value(u"units/decimals"_s, 3));
    // The set order differs from the registry order, so the returned list shows the registry order
    // is used.
    QVERIFY(settings.set_value(u"language"_s, u"en"_s));
    QVERIFY(settings.set_value(u"navigation/remember_last"_s, false));
    // Clears the changed events raised by the three set_value calls above.
    events.clear();
    QCOMPARE(settings.restore_defaults(),
             QStringList({u"language"_s, u"navigation/remember_last"_s, u"units/decimals"_s}));
    QCOMPARE(events, QStringList({u"reset"_s, u"language=tr"_s, u"navigation/remember_last=true"_s,
                                  u"units/decimals=1"_s}));
    QCOMPARE(store->value(u"lang"_s), QVariant(u"tr"_s));
    events.clear();
    // A second reset changes nothing and returns an empty list, but reset is still emitted.
    QCOMPARE(settings.restore_defaults(), QStringList());
    QCOMPARE(events, QStringList{u"reset"_s});
}

void TestAppSettings::restore_defaults_keeps_foreign_keys()
{
    // Keys outside the registry must survive a reset, including sidebar_expanded, which is not a
    // registry key.
    const QString path = seeded_store({{u"navigation/last_route"_s, u"gnss"_s},
                                       {u"navigation/sidebar_expanded"_s, u"true"_s},
                                       {u"connection/last_device/port"_s, u"COM7"_s},
                                       {u"configuration/last_file"_s, u"a.json"_s},
                                       {u"theme"_s, u"dark"_s}});
    auto store = open_store(path);
    AppSettings settings(store.get());
    // Only theme had a non-default value, so it is the only key reported.
    QCOMPARE(settings.restore_defaults(), QStringList{u"theme"_s});
    const QMap<QString, QString> disk = on_disk(path);
    QCOMPARE(disk.value(u"navigation/last_route"_s), QStringLiteral("gnss"));
    QCOMPARE(disk.value(u"navigation/sidebar_expanded"_s), QStringLiteral("true"));
    QCOMPARE(disk.value(u"connection/last_device/port"_s), QStringLiteral("COM7"));
    QCOMPARE(disk.value(u"configuration/last_file"_s), QStringLiteral("a.json"));
    QCOMPARE(disk.value(u"theme"_s), QStringLiteral("system"));
}

void TestAppSettings::application_details_fall_back_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("expected");

    // The package version is used when it is not empty, otherwise the application version.
    QTest::newRow("package version") << "2.2"
                                     << "0.9.1"
                                     << "2.2";
    QTest::newRow("application version") << ""
                                         << "0.9.1"
                                         << "0.9.1";
    // Text of spaces only counts as empty, so with neither version usable the fixed fallback text
    // is returned.
    QTest::newRow("neither") << ""
                             << "  " << QStringLiteral("Sürüm bilgisi yok");
}

void TestAppSettings::application_details_fall_back()
{
    QFETCH(QString, package);
    QFETCH(QString, application);
    QFETCH(QString, expected);
    QCOMPARE(application_details(package, application).version, expected);
    // Called with no arguments, the function uses the build's own values, which are checked on
    // every row.
    QCOMPARE(application_details().version, QStringLiteral("2.2"));
    QCOMPARE(application_details().name, QStringLiteral("Tolvane"));
}

// GUILESS main runs the tests under a core application with no GUI, and the moc include is needed
// because Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
