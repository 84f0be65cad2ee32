/*
 * Tests the translation of Turkish interface text into English: an exact table, a supplement
 * table, pattern rules for messages that carry figures or nested messages, and ordered fragment
 * replacements as the last step. translate() uses them all and leaves unknown text as is, while
 * translate_complete() returns an empty string unless the text is covered without fragments. A
 * LanguageManager holds the active language and emits languageChanged only on a real change;
 * apply_translation() then walks a widget tree, remembering per surface the Turkish source and the
 * rendered text so later passes can return to Turkish or take up text a page rewrote. The widget
 * tests pin which surfaces are translated, that a repeated pass writes nothing, and that widgets
 * deleted during a pass are survived.
 */
#include "tests/support/turkish_capitals.h"
#include "text/i18n.h"
#include "ui/translation_pass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// Any other code counts as Turkish in LanguageManager and leaves text unchanged in translate().
const QString EN = QStringLiteral("en");
const QString TR = QStringLiteral("tr");

// Counts the writes a pass makes to a widget: new or changed memory
// properties and tooltip changes.
class WriteCounter : public QObject {
public:
    // Counts QEvent::DynamicPropertyChange, which Qt sends on each dynamic property set, changed
    // or removed on a watched widget.
    int property_writes = 0;
    int tooltip_writes = 0;
    // Filters the widget and each descendant present now; widgets created later are not watched,
    // so call it after the tree is complete.
    void watch(QWidget *w)
    {
        w->installEventFilter(this);
        for (QWidget *c : w->findChildren<QWidget *>()) {
            c->installEventFilter(this);
        }
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::DynamicPropertyChange) {
            ++property_writes;
        } else if (e->type() == QEvent::ToolTipChange) {
            ++tooltip_writes;
        }
        // Returns false so every event still reaches its widget; counting must not change what the
        // pass sees.
        return false;
    }
};

} // namespace

// Slots are grouped by layer: the tables, the translate() rules, then LanguageManager with
// apply_translation() on real widget trees.
class TestI18n : public QObject {
    Q_OBJECT

private slots:
    // --- tables -----------------------------------------------------------
    void exact_table_shape();
    void exact_rows_data();
    void exact_rows();
    void fragment_table_order();
    void supplement_rows();
    void exact_table_wins();
    void translate_complete_cases_data();
    void translate_complete_cases();
    void capitals_data();
    void capitals();
    void table_capitals_keep_the_dot();

    // --- translate ----------------------------------------------------------
    void translate_cases_data();
    void translate_cases();
    void translate_deeply_nested_messages();

    // --- LanguageManager ------------------------------------------------------
    void language_selection();
    void text_follows_language();
    void round_trip_with_page_rewrite();
    void widget_surfaces_data();
    void widget_surfaces();
    void line_edit_typed_text_untouched();
    void combo_items();
    void tab_texts();
    void untouched_texts();
    void unchanged_pass_writes_nothing();
    void english_text_composed_by_page();
    void deep_descendants_and_null_root();
    void page_code_deleting_widgets_during_a_pass();
};

// ---------------------------------------------------------------------------

void TestI18n::exact_table_shape()
{
    // Iterating the whole table puts every row under these checks, not just the samples in
    // exact_rows(); the size check against EXACT_ROW_COUNT catches duplicates because the map
    // keeps one entry per key.
    const auto &table = exact_translations();
    // Every row has its own Turkish text: a second row for the same text would
    // silently replace the first one's English.
    QCOMPARE(std::size_t(table.size()), i18n_detail::EXACT_ROW_COUNT);
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        QVERIFY2(!it.key().isEmpty(), "empty key");
        QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
        // English texts name sensors by role, never by part number.
        QVERIFY2(!it.value().contains(QLatin1String("BNO055")) &&
                     !it.value().contains(QLatin1String("BMP390")),
                 qPrintable(it.value()));
        QCOMPARE(it.value(), it.value().trimmed());
    }
}

// Samples rows across the table, including keys with unusual characters that must match exactly;
// several keys come from shared constants, so the test follows them if they change.
void TestI18n::exact_rows_data()
{
    QTest::addColumn<QString>("turkish");
    QTest::addColumn<QString>("english");
    // Rows whose English is fixed, one meaning per key.
    QTest::newRow("navigation") << "Bağlantı"
                                << "Connection";
    QTest::newRow("records nav") << "Kayıtlar"
                                 << "Flight Records";
    QTest::newRow("lora nav") << "LoRa Ayarları"
                              << "LoRa Management";
    QTest::newRow("disconnected") << "Cihaz bağlı değil"
                                  << "Device disconnected";
    // A model name in the key survives unchanged into the English.
    QTest::newRow("model name kept") << "Halvek bağlı"
                                     << "Halvek connected";
    QTest::newRow("on") << "Açık"
                        << "On";
    QTest::newRow("off whole") << "Kapalı"
                               << "Off";
    QTest::newRow("notify button") << "Tamam"
                                   << "OK";
    QTest::newRow("confirm yes") << "Devam et"
                                 << "Continue";
    QTest::newRow("confirm no") << "Vazgeç"
                                << "Cancel";
    // The key carries a trailing note that the English drops, leaving only the language name.
    QTest::newRow("english option") << "English — Hazırlanıyor"
                                    << "English";
    QTest::newRow("map") << "Eşle"
                         << "Map";
    QTest::newRow("key") << "Şifre"
                         << "Key";
    // Part numbers in the key become sensor roles in the English, as exact_table_shape() requires
    // of every row.
    QTest::newRow("sensor roles") << "BNO055 ve BMP390 doğrulama hatası üretir."
                                  << "The orientation sensor and barometer report validation failures.";
    // A key containing a newline is matched whole, and the English reorders the two words around
    // the break.
    QTest::newRow("line break key") << "BAĞLANTI\nYOK"
                                    << "NO\nCONNECTION";
    QTest::newRow("date format") << "GG.AA.YYYY"
                                 << "DD.MM.YYYY";
    QTest::newRow("coordinate notation") << "Ondalık derece"
                                         << "Decimal degrees";
    // Keys with unusual bytes: multiple spaces, curly quotes, apostrophes,
    // arrows, dashes, ellipsis, degree sign, multiplication sign.
    QTest::newRow("axis legend spaces") << "X  Kırmızı    Y  Yeşil    Z  Mavi"
                                        << "X  Red    Y  Green    Z  Blue";
    QTest::newRow("curly quotes") << "Cihaz bulunamadı. Halvek'i bağlayıp “Tara” ile Gantrel'u keşfedin."
                                  << "No device found. Connect Halvek and discover Gantrel with “Scan”.";
    QTest::newRow("typographic apostrophe") << "BNO055’i Yeniden Başlat"
                                            << "Restart Orientation Sensor";
    QTest::newRow("arrows") << "CONFIG modu aktif. Arm → onay → ateşle → otomatik disarm."
                            << "CONFIG mode active. Arm → confirm → fire → automatic disarm.";
    QTest::newRow("ellipsis") << "Taranıyor…"
                              << "Scanning…";
    QTest::newRow("degrees") << "JİROSKOP (°/s)"
                             << "GYROSCOPE (°/s)";
    QTest::newRow("frequency formula") << "Taşıyıcı frekans = 850,125 MHz + kanal × 1 MHz"
                                       << "Carrier frequency = 850.125 MHz + channel × 1 MHz";
    QTest::newRow("dotted capital I") << "YÖNELİM"
                                      << "ORIENTATION";
    QTest::newRow("dotted capitals") << "REFERANS İRTİFA"
                                     << "REFERENCE ALTITUDE";
    QTest::newRow("two paragraphs")
        << "Batarya durumu doğrulanamadı (yakıt ölçer arızası).\n\nGüvenlik gereği bağlantı kurulmadı: "
           "kartın "
           "bataryadan beslendiği teyit edilemiyor. Kart servis gerektirebilir."
        << "Battery state could not be verified (fuel gauge fault).\n\nFor safety no connection was made: "
           "the "
           "board cannot be confirmed to run on battery power. The board may need service.";
    // The link keeps its href target while only its visible text is translated.
    QTest::newRow("records link") << QString::fromUtf8(RECORDS_LINK_SOURCE)
                                  << "<a href=\"logs\">Flight Records</a>";
    QTest::newRow("documentation tooltip")
        << QString::fromUtf8(DOCUMENTATION_TOOLTIP)
        << QStringLiteral("Opens %1 in the browser").arg(QString::fromUtf8(DOCUMENTATION_HOST));
    QTest::newRow("rights line") << QString::fromUtf8(ABOUT_RIGHTS_LINE)
                                 << "© 2026 DELVOR Teknoloji. All rights reserved.";
    QTest::newRow("last row") << "32 bayt"
                              << "32 bytes";
}

// Each key must be in the exact table itself rather than reached through another rule, must give
// its English, and must come back unchanged in Turkish.
void TestI18n::exact_rows()
{
    QFETCH(QString, turkish);
    QFETCH(QString, english);
    QVERIFY2(exact_translations().contains(turkish), qPrintable(turkish));
    QCOMPARE(translate(turkish, EN), english);
    QCOMPARE(translate(turkish, TR), turkish);
}

void TestI18n::capitals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("capitals");
    QTest::newRow("dotted i") << u"Referans irtifa"_s << TR << u"REFERANS İRTİFA"_s;
    QTest::newRow("dotless i") << u"Sıcaklık"_s << TR << u"SICAKLIK"_s;
    QTest::newRow("both") << u"Donanım revizyonu"_s << TR << u"DONANIM REVİZYONU"_s;
    QTest::newRow("capital kept") << u"İrtifa (MSL)"_s << TR << u"İRTİFA (MSL)"_s;
    QTest::newRow("english") << u"Device id"_s << EN << u"DEVICE ID"_s;
}

void TestI18n::capitals()
{
    QFETCH(QString, text);
    QFETCH(QString, language);
    QFETCH(QString, capitals);
    QCOMPARE(upper_case(text, language), capitals);
}

void TestI18n::table_capitals_keep_the_dot()
{
    // The check finds the fault it is for, and only that.
    QCOMPARE(testing::dotless_capital_faults({u"YÖNELIM (°)"_s, u"Yönelim"_s, u"SICAKLIK"_s, u"sıcaklık"_s}),
             QStringList{u"YÖNELIM in “YÖNELIM (°)”"_s});
    QCOMPARE(testing::dotless_capital_faults({u"İRTIFA"_s}, {u"irtifa"_s}),
             QStringList{u"İRTIFA in “İRTIFA”"_s});

    // A term kept in English ("MAIN" in the English rows too) is not a Turkish word.
    QCOMPARE(testing::dotless_capital_faults({u"MAIN olay"_s, u"main"_s}, {}, {u"MAIN event"_s}),
             QStringList());

    // Collects every Turkish key and English value from the exact, supplement and fragment tables
    // so the check covers all of them.
    QStringList texts;
    QStringList english;
    for (const auto *table : {&exact_translations(), &supplement_translations()}) {
        texts << table->keys();
        english << table->values();
    }
    for (const auto &row : fragment_replacements()) {
        texts << row.first;
        english << row.second;
    }
    // The pyro commands keep their English names in Turkish texts.
    english << u"ARM DISARM"_s;
    const QStringList faults = testing::dotless_capital_faults(texts, {}, english);
    QVERIFY2(faults.isEmpty(), qPrintable(u"capitals without the dot of i:\n"_s + faults.join(u'\n')));
}

// Fragments are applied in list order; the size, first and last rows are pinned, so adding or
// moving a row must also update this test.
void TestI18n::fragment_table_order()
{
    const auto &rows = fragment_replacements();
    QCOMPARE(int(rows.size()), 65);
    QCOMPARE(rows.front().first, QStringLiteral("IMU kalibrasyon döngüsü başlatıldı"));
    // The last and shortest row turns sn into s even inside words (Hassnas becomes Hassas in
    // translate_cases()), so it must come after every longer fragment containing those letters.
    QCOMPARE(rows.back(), std::make_pair(QStringLiteral("sn"), QStringLiteral("s")));
    QVERIFY(std::find(rows.begin(), rows.end(),
                      std::make_pair(QStringLiteral(" basamak"), QStringLiteral(" digits"))) != rows.end());
    // Longest fragment first, counting characters rather than bytes.
    for (size_t i = 1; i < rows.size(); ++i) {
        QVERIFY2(rows[i - 1].first.size() >= rows[i].first.size(), qPrintable(rows[i].first));
    }
}

// Supplement keys must not also be exact keys, their English must hold no Turkish letters, and
// translate() and translate_complete() must both give the same value; at least 11 rows are
// expected.
void TestI18n::supplement_rows()
{
    const auto &supplement = supplement_translations();
    QVERIFY(supplement.size() >= 11);
    static const QRegularExpression turkish_letters(QStringLiteral("[çğıİöşüÇĞÖŞÜ]"));
    for (auto it = supplement.cbegin(); it != supplement.cend(); ++it) {
        // A key the exact table also holds would never be reached.
        QVERIFY2(!exact_translations().contains(it.key()), qPrintable(it.key()));
        QVERIFY2(!it.value().contains(turkish_letters), qPrintable(it.value()));
        QCOMPARE(translate(it.key(), EN), it.value());
        QCOMPARE(translate_complete(it.key()), it.value());
        QCOMPARE(translate(it.key(), TR), it.key());
    }
}

void TestI18n::exact_table_wins()
{
    // Every exact row comes out as the exact table has it, whatever the
    // supplement, the patterns or the fragments would make of it.
    const auto &table = exact_translations();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        QCOMPARE(translate(it.key(), EN), it.value());
        QCOMPARE(translate_complete(it.key()), it.value());
    }
}

// translate_complete() returns empty whenever any part of the text needs a fragment or stays
// unknown, and empty input gives empty output.
void TestI18n::translate_complete_cases_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("exact") << "Bağlı"
                           << "Connected";
    QTest::newRow("supplement") << "Seri cihaz bulunamadı"
                                << "No serial device found";
    QTest::newRow("pattern") << "12 uydu"
                             << "12 satellites";
    // The nested message is itself covered by a rule (open details around an exact key), so the
    // whole counts as complete.
    QTest::newRow("nested known message") << "Son olay 10:00:00: Bağlı ayrıntılarını aç"
                                          << "Latest event 10:00:00: Open Connected details";
    // The nested message can be translated only through fragments, so the whole result is empty
    // even though the prefix rule matched.
    QTest::newRow("nested unknown message") << "Son olay 10:00:00: Kanal 5 bağlı"
                                            << "";
    QTest::newRow("fragments only") << "Kanal 5 bağlı"
                                    << "";
    QTest::newRow("unknown") << "Merhaba dünya"
                             << "";
}

void TestI18n::translate_complete_cases()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(translate_complete(text), expected);
}

// ---------------------------------------------------------------------------

void TestI18n::translate_cases_data()
{
    // Rows are grouped by rule; each rule keeps its captured figures and rebuilds the English
    // around them, and text no rule covers whole falls through to fragments.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");

    QTest::newRow("turkish unchanged") << "Bağlı" << TR << "Bağlı";
    QTest::newRow("unknown language unchanged") << "Bağlı"
                                                << "de"
                                                << "Bağlı";
    QTest::newRow("empty") << "" << EN << "";
    QTest::newRow("exact") << "Bağlı" << EN << "Connected";

    // The 3-D view's failures: the prefix, then the loader's own message
    QTest::newRow("model index range")
        << "3B model yüklenemedi: Model indeksi köşe sayısını aşıyor." << EN
        << "3-D model could not be loaded: A model index exceeds the vertex count.";
    QTest::newRow("model file unreadable")
        << "3B model yüklenemedi: Model dosyası okunamadı: Halvek_v2.0.mtl" << EN
        << "3-D model could not be loaded: Model file could not be read: Halvek_v2.0.mtl";
    QTest::newRow("no core context")
        << "3B model yüklenemedi: OpenGL 3.3 core bağlamı oluşturulamadı (sürücü OpenGL 2.1 sunuyor)." << EN
        << "3-D model could not be loaded: Could not create an OpenGL 3.3 core context (the driver offers "
           "OpenGL 2.1).";

    // 1. latest data and packet loss
    QTest::newRow("latest data") << "Son veri 1,2 sn önce | Paket kaybı %0,5" << EN
                                 << "Latest data 1,2 s ago  |  Packet loss 0,5%";
    QTest::newRow("latest data no spaces")
        << "Son veri 12 sn önce|Paket kaybı %3" << EN << "Latest data 12 s ago  |  Packet loss 3%";
    QTest::newRow("latest data wide spaces") << "Son veri 0.4 sn önce  |  Paket kaybı %10.25" << EN
                                             << "Latest data 0.4 s ago  |  Packet loss 10.25%";
    // 2. latest event; the message is translated again
    QTest::newRow("latest event exact")
        << "Son olay 12:03:44: Bağlandı" << EN << "Latest event 12:03:44: Connected";
    // The gap before the time may be a tab and the space after the colon may be missing; the
    // output uses single spaces.
    QTest::newRow("latest event tab and no space")
        << "Son olay\t08:00:01:Cihaz bağlı değil." << EN << "Latest event 08:00:01: Device disconnected.";
    QTest::newRow("latest event fragments")
        << "Son olay 23:59:59: Kanal 5 bağlı" << EN << "Latest event 23:59:59: Channel 5 connected";
    // The rule needs a two-digit hour: with 9:03:44 it does not match, only the fragment for the
    // message applies, and the prefix stays Turkish.
    QTest::newRow("latest event one-digit hour")
        << "Son olay 9:03:44: Bağlandı" << EN << "Son olay 9:03:44: Connected"; // fragments only
    // 3.
    QTest::newRow("parameters differ") << "4 parametre farklı" << EN << "4 parameters differ";
    // 4. count and noun
    QTest::newRow("checks plural") << "3 kontrol gerekli · Zayıf GNSS" << EN
                                   << "3 checks require attention · Degraded GNSS";
    // A count of 1 takes the singular noun, and 01 counts as 1; the rest of the phrase is the same
    // for any count.
    QTest::newRow("checks singular") << "1 kontrol gerekli · Kritik batarya" << EN
                                     << "1 check require attention · Critical battery";
    QTest::newRow("checks leading zero")
        << "01 kontrol gerekli · IMU hatası" << EN << "1 check require attention · IMU fault";
    QTest::newRow("checks zero") << "0 kontrol gerekli · IMU hatası" << EN
                                 << "0 checks require attention · IMU fault";
    // A 24-digit count comes back with its leading zeros stripped and the plural noun, so the
    // count is handled as digits of any length.
    QTest::newRow("checks huge count") << "000123456789012345678901 kontrol gerekli · Hazır" << EN
                                       << "123456789012345678901 checks require attention · Ready";
    // 5.–7.
    QTest::newRow("review issues") << "2 sorunu incele" << EN << "Review 2 issues";
    // Incomplete flight records: count and noun.
    QTest::newRow("incomplete records")
        << "Kayıt eksik: 6 kayıt okunamadı" << EN << "Incomplete: 6 records unreadable";
    QTest::newRow("incomplete record singular")
        << "Kayıt eksik: 1 kayıt okunamadı" << EN << "Incomplete: 1 record unreadable";
    QTest::newRow("incomplete chunks")
        << "Kayıt eksik: 2 veri parçası eksik" << EN << "Incomplete: 2 data chunks missing";
    QTest::newRow("gnss lost") << "GNSS verisi kesildi · Son veri 4,5 sn önce" << EN
                               << "GNSS data lost · Latest data 4,5 s ago";
    QTest::newRow("satellites") << "12 uydu" << EN << "12 satellites";
    QTest::newRow("satellites word only") << "uydu" << EN << "satellites";
    // The noun rule needs digits before uydu: x uydu is left as is, while the bare word still
    // becomes satellites.
    QTest::newRow("satellites needs number") << "x uydu" << EN << "x uydu";
    // 8. device clock and its three sources
    QTest::newRow("clock unset") << "Cihaz saati: 09:15:00 · Kaynak: ayarsız" << EN
                                 << "Device clock: 09:15:00 · Source: unset";
    QTest::newRow("clock pc") << "Cihaz saati: 23:00:59 · Kaynak: PC" << EN
                              << "Device clock: 23:00:59 · Source: PC";
    QTest::newRow("clock gnss") << "Cihaz saati: 00:00:00 · Kaynak: GNSS" << EN
                                << "Device clock: 00:00:00 · Source: GNSS";
    // 9.–11.
    QTest::newRow("armed countdown") << "ARMED — 7 sn içinde otomatik disarm" << EN
                                     << "ARMED — automatic disarm in 7 s";
    QTest::newRow("connecting to")
        << "192.168.4.1:5760 adresine bağlanılıyor — cihazla aynı ağda olmalısınız." << EN
        << "Connecting to 192.168.4.1:5760 — you must be on the same network as the device.";
    // Without the closing full stop the rule does not match and only fragments apply, and they
    // apply inside words as well, so cihazla becomes devicela while the rest stays Turkish.
    QTest::newRow("connecting needs full stop")
        << "192.168.4.1 adresine bağlanılıyor — cihazla aynı ağda olmalısınız" << EN
        << "192.168.4.1 adresine bağlanılıyor — devicela aynı ağda olmalısınız";
    // A port the user may not open, inside the service's log line.
    QTest::newRow("no port permission")
        << "Bağlantı açılamadı: /dev/ttyACM0 portunu açma izniniz yok. Linux'ta kullanıcınızı 'dialout' "
           "grubuna ekleyin (sudo usermod -aG dialout $USER), oturumu kapatıp yeniden açın ve tekrar "
           "deneyin. "
           "Grup yerine udev kuralı örneği: README, \"Serial port permission on Linux\"."
        << EN
        << "Connection could not be opened: You are not allowed to open port /dev/ttyACM0. On Linux, add "
           "your "
           "user to the 'dialout' group (sudo usermod -aG dialout $USER), log out and in again, and retry. "
           "For "
           "a udev rule instead of the group: README, \"Serial port permission on Linux\".";
    // Firmware refusal and unknown model.
    QTest::newRow("firmware incompatible")
        << "Halvek donanım yazılımınız (FW 2.03) bu Tolvane sürümüyle uyumsuz. Lütfen Halvek FW'nizi 2.02 "
           "sürümüne güncelleyin."
        << EN
        << "Your Halvek firmware (FW 2.03) is not compatible with this Tolvane version. Please update your "
           "Halvek "
           "FW to version 2.02.";
    // The firmware rule needs a dotted version: with FW 2 it does not match, and no fragment
    // changes the text.
    QTest::newRow("firmware needs a version")
        << "Halvek donanım yazılımınız (FW 2) bu Tolvane sürümüyle uyumsuz. Lütfen Halvek FW'nizi 2.02 "
           "sürümüne güncelleyin."
        << EN
        << "Halvek donanım yazılımınız (FW 2) bu Tolvane sürümüyle uyumsuz. Lütfen Halvek FW'nizi 2.02 "
           "sürümüne güncelleyin.";
    QTest::newRow("unknown model") << "Tanınmayan cihaz modeli (7); yalnız Halvek ve Gantrel desteklenir"
                                   << EN
                                   << "Unrecognised device model (7); only Halvek and Gantrel are supported";
    // The model number in parentheses may be negative.
    QTest::newRow("unknown negative model")
        << "Tanınmayan cihaz modeli (-1); yalnız Halvek ve Gantrel desteklenir" << EN
        << "Unrecognised device model (-1); only Halvek and Gantrel are supported";
    // The supplement sits between the exact table and the fragments.
    QTest::newRow("supplement before fragments") << "Seri cihaz bulunamadı" << EN << "No serial device found";
    QTest::newRow("supplement spares words fragments would cut")
        << "Uyarı: önceki bağlantı iş parçacığı kapanmadı" << EN
        << "Warning: the previous connection thread did not stop";
    QTest::newRow("supplement inside a pattern") << "Son olay 10:00:00: Seri cihaz bulunamadı" << EN
                                                 << "Latest event 10:00:00: No serial device found";
    // The rule puts the inner message between Open and details, and nested texts are rewritten
    // again from the outside in, giving two Opens and two details.
    QTest::newRow("open details") << "Batarya seviyesi kritik ayrıntılarını aç" << EN
                                  << "Open Battery level critical details";
    QTest::newRow("open details nested")
        << "Batarya ayrıntılarını aç ayrıntılarını aç" << EN << "Open Open Battery details details";
    // Rules are tried in order: the latest-event rule wins, its message then
    // goes through the open-details rule.
    QTest::newRow("rule order") << "Son olay 10:00:00: Bağlandı ayrıntılarını aç" << EN
                                << "Latest event 10:00:00: Open Connected details";
    // A rule's inner message may not cross a line break, so with a newline in the text this one
    // stays unchanged.
    QTest::newRow("message may not span lines")
        << "Bağlı\nBağlı ayrıntılarını aç" << EN << "Bağlı\nBağlı ayrıntılarını aç";

    // Fragments, in table order, also inside words.
    QTest::newRow("fragments") << "Kanal 5 bağlı" << EN << "Channel 5 connected";
    QTest::newRow("fragment inside word") << "Hassnas" << EN << "Hassas";
    // As a fragment Kapalı becomes Closed, while the exact table maps the whole text Kapalı to
    // Off; which English appears depends on whether the whole text matches a row.
    QTest::newRow("off as fragment") << "Kanal Kapalı" << EN << "Channel Closed";
    // The longer fragment is replaced before the shorter ones inside it can split it.
    QTest::newRow("longest first") << "Bağlantı bilgisi yok, cihaz hazır" << EN
                                   << "No connection details, device ready";
    QTest::newRow("leading-space fragment") << "3 basamak" << EN << "3 digits";
    QTest::newRow("no fragment") << "Merhaba dünya" << EN << "Merhaba dünya";
    // English input has no Turkish fragment to replace, so it passes through unchanged.
    QTest::newRow("english left alone") << "Connected" << EN << "Connected";
}

void TestI18n::translate_cases()
{
    QFETCH(QString, text);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    QCOMPARE(translate(text, language), expected);
}

void TestI18n::translate_deeply_nested_messages()
{
    // Every level strips its prefix; nesting thousands deep must neither
    // exhaust the stack nor lose a level.
    const int depth = 3000;
    QString text;
    QString expected;
    for (int i = 0; i < depth; ++i) {
        text += QStringLiteral("Son olay 01:02:03: ");
        expected += QStringLiteral("Latest event 01:02:03: ");
    }
    text += QStringLiteral("Bağlandı");
    expected += QStringLiteral("Connected");
    // The exact comparison shows every one of the 3000 levels was rewritten, not just the outer
    // ones.
    QCOMPARE(translate(text, EN), expected);
}

// ---------------------------------------------------------------------------

void TestI18n::language_selection()
{
    QCOMPARE(LanguageManager().language(), TR);
    QCOMPARE(LanguageManager(EN).language(), EN);
    // An unsupported code falls back to Turkish, as does the default construction.
    QCOMPARE(LanguageManager(QStringLiteral("fr")).language(), TR);

    // languageChanged fires only when the resolved language differs: setting English twice emits
    // once, and de resolves to Turkish, so it emits only while English is active and carries tr.
    LanguageManager m;
    QSignalSpy spy(&m, &LanguageManager::languageChanged);
    m.set_language(TR); // already active
    QCOMPARE(spy.count(), 0);
    m.set_language(EN);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.takeFirst().at(0).toString(), EN);
    QVERIFY(m.is_english());
    m.set_language(EN);
    QCOMPARE(spy.count(), 0);
    m.set_language(QStringLiteral("de")); // counts as Turkish
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.takeFirst().at(0).toString(), TR);
    QCOMPARE(m.language(), TR);
    m.set_language(QStringLiteral("de"));
    QCOMPARE(spy.count(), 0);
    // The language is also readable as a Qt property by name.
    QCOMPARE(m.property("language").toString(), TR);
}

void TestI18n::text_follows_language()
{
    // In Turkish text() returns its argument unchanged.
    LanguageManager m;
    QCOMPARE(m.text(QStringLiteral("Açık")), QStringLiteral("Açık"));
    m.set_language(EN);
    QCOMPARE(m.text(QStringLiteral("Açık")), QStringLiteral("On"));
    QCOMPARE(m.text(QStringLiteral("12 uydu")), QStringLiteral("12 satellites"));
    // Memoised texts still follow a later language change.
    m.set_language(TR);
    QCOMPARE(m.text(QStringLiteral("12 uydu")), QStringLiteral("12 uydu"));
    m.set_language(EN);
    // Many distinct live texts (the memo stays bounded and correct).
    for (int i = 0; i < 10000; ++i) {
        QCOMPARE(m.text(QStringLiteral("%1 uydu").arg(i)), QStringLiteral("%1 satellites").arg(i));
    }
    QCOMPARE(m.text(QStringLiteral("Kanal 5 bağlı")), QStringLiteral("Channel 5 connected"));
}

// apply_translation() remembers per widget the Turkish source and the text it last rendered; a
// label still showing the rendered text keeps its old source, while any other text is taken as a
// new source, so a page may keep writing Turkish while English is shown.
void TestI18n::round_trip_with_page_rewrite()
{
    QWidget page;
    auto *label = new QLabel(QStringLiteral("Bağlı"), &page);
    LanguageManager m;

    apply_translation(&m, &page);
    QCOMPARE(label->text(), QStringLiteral("Bağlı"));
    QCOMPARE(remembered_text(label)->source, QStringLiteral("Bağlı"));
    QCOMPARE(remembered_text(label)->rendered, QStringLiteral("Bağlı"));

    m.set_language(EN);
    QCOMPARE(label->text(), QStringLiteral("Bağlı")); // set_language touches no widget
    apply_translation(&m, &page);
    QCOMPARE(label->text(), QStringLiteral("Connected"));
    QCOMPARE(remembered_text(label)->source, QStringLiteral("Bağlı"));
    QCOMPARE(remembered_text(label)->rendered, QStringLiteral("Connected"));

    // A second pass keeps the English text and the Turkish source.
    apply_translation(&m, &page);
    QCOMPARE(label->text(), QStringLiteral("Connected"));
    QCOMPARE(remembered_text(label)->source, QStringLiteral("Bağlı"));

    // The page refreshes its status text in Turkish while English is active.
    label->setText(QStringLiteral("Bağlı değil"));
    // The new Turkish text differs from the remembered rendering, so it becomes the source and is
    // translated.
    apply_translation(&m, &page);
    QCOMPARE(label->text(), QStringLiteral("Disconnected"));
    QCOMPARE(remembered_text(label)->source, QStringLiteral("Bağlı değil"));

    m.set_language(TR);
    apply_translation(&m, &page);
    QCOMPARE(label->text(), QStringLiteral("Bağlı değil"));
    QCOMPARE(remembered_text(label)->rendered, QStringLiteral("Bağlı değil"));

    // And back to English once more from the restored source.
    m.set_language(EN);
    apply_translation(&m, &page);
    QCOMPARE(label->text(), QStringLiteral("Disconnected"));
}

// Each row puts the same Turkish text on one surface kind, and every kind must go to English and
// back to Turkish.
void TestI18n::widget_surfaces_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("label") << "label";
    QTest::newRow("push button") << "push";
    QTest::newRow("tool button") << "tool";
    QTest::newRow("check box") << "check";
    QTest::newRow("radio button") << "radio";
    QTest::newRow("line edit placeholder") << "edit";
    QTest::newRow("tooltip of a plain widget") << "tooltip";
    QTest::newRow("accessible name") << "accessible";
}

void TestI18n::widget_surfaces()
{
    QFETCH(QString, kind);
    const QString source = QStringLiteral("Cihaza gönder");
    const QString english = QStringLiteral("Send to device");

    QWidget page;
    QWidget *w = nullptr;
    // Reads back whichever surface the row set, so one comparison serves every kind.
    std::function<QString()> shown;
    if (kind == QLatin1String("label")) {
        auto *x = new QLabel(source, &page);
        shown = [x] { return x->text(); };
        w = x;
    } else if (kind == QLatin1String("push") || kind == QLatin1String("tool") ||
               kind == QLatin1String("check") || kind == QLatin1String("radio")) {
        QAbstractButton *x = nullptr;
        if (kind == QLatin1String("push")) {
            x = new QPushButton(&page);
        } else if (kind == QLatin1String("tool")) {
            x = new QToolButton(&page);
        } else if (kind == QLatin1String("check")) {
            x = new QCheckBox(&page);
        } else {
            x = new QRadioButton(&page);
        }
        x->setText(source);
        shown = [x] { return x->text(); };
        w = x;
    } else if (kind == QLatin1String("edit")) {
        auto *x = new QLineEdit(&page);
        x->setPlaceholderText(source);
        shown = [x] { return x->placeholderText(); };
        w = x;
    } else if (kind == QLatin1String("tooltip")) {
        auto *x = new QWidget(&page);
        x->setToolTip(source);
        shown = [x] { return x->toolTip(); };
        w = x;
    } else {
        auto *x = new QWidget(&page);
        x->setAccessibleName(source);
        shown = [x] { return x->accessibleName(); };
        w = x;
    }

    LanguageManager m(EN);
    apply_translation(&m, &page);
    QCOMPARE(shown(), english);
    m.set_language(TR);
    apply_translation(&m, &page);
    QCOMPARE(shown(), source);
    // Only confirms that one branch built the widget.
    QVERIFY(w != nullptr);
}

// The typed text stays as written even though it is an exact table key; only the placeholder and
// tooltip change, and no text memory is kept for the edit's text.
void TestI18n::line_edit_typed_text_untouched()
{
    QWidget page;
    auto *edit = new QLineEdit(&page);
    edit->setText(QStringLiteral("Bağlı"));
    edit->setPlaceholderText(QStringLiteral("Yeni şifre girin…"));
    edit->setToolTip(QStringLiteral("Şifreyi göster"));
    LanguageManager m(EN);
    apply_translation(&m, &page);
    QCOMPARE(edit->text(), QStringLiteral("Bağlı"));
    QCOMPARE(edit->placeholderText(), QStringLiteral("Enter new key…"));
    QCOMPARE(edit->toolTip(), QStringLiteral("Show key"));
    QVERIFY(!remembered_text(edit));
}

// Item texts are translated in place while their item data stays, and each item is remembered by
// its index.
void TestI18n::combo_items()
{
    QWidget page;
    auto *combo = new QComboBox(&page);
    combo->addItem(QStringLiteral("Açık"), QStringLiteral("light"));
    combo->addItem(QStringLiteral("Koyu"), QStringLiteral("dark"));
    LanguageManager m(EN);
    apply_translation(&m, &page);
    QCOMPARE(combo->itemText(0), QStringLiteral("On"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Dark"));
    QCOMPARE(combo->itemData(0).toString(), QStringLiteral("light"));
    // Memory is looked up by surface kind and item index.
    QCOMPARE(remembered_text(combo, TextSurface::ComboItem, 1)->source, QStringLiteral("Koyu"));
    QCOMPARE(remembered_text(combo, TextSurface::ComboItem, 1)->rendered, QStringLiteral("Dark"));

    // Items added after the first pass are taken as sources on the next.
    combo->addItem(QStringLiteral("Metre (m)"), 7);
    QCOMPARE(combo->itemText(2), QStringLiteral("Metre (m)"));
    apply_translation(&m, &page);
    QCOMPARE(combo->itemText(2), QStringLiteral("Meters (m)"));
    QCOMPARE(combo->itemData(2).toInt(), 7);

    // Changing the selection changes no item text.
    combo->setCurrentIndex(1);
    apply_translation(&m, &page);
    QCOMPARE(combo->itemText(0), QStringLiteral("On"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Dark"));
    QCOMPARE(combo->currentText(), QStringLiteral("Dark"));
    QCOMPARE(combo->currentIndex(), 1);

    // Rebuilt list while English is active: new Turkish sources.
    combo->clear();
    combo->addItem(QStringLiteral("24 saat"), 24);
    combo->addItem(QStringLiteral("12 saat"), 12);
    apply_translation(&m, &page);
    QCOMPARE(combo->itemText(0), QStringLiteral("24-hour"));
    QCOMPARE(combo->itemText(1), QStringLiteral("12-hour"));

    m.set_language(TR);
    apply_translation(&m, &page);
    QCOMPARE(combo->itemText(0), QStringLiteral("24 saat"));
    QCOMPARE(combo->itemText(1), QStringLiteral("12 saat"));
    QCOMPARE(combo->itemData(1).toInt(), 12);
}

// Tab texts are remembered on the tab bar by tab index, and the pages inside the tabs are reached
// as descendants too.
void TestI18n::tab_texts()
{
    QWidget page;
    auto *tabs = new QTabWidget(&page);
    tabs->addTab(new QLabel(QStringLiteral("Genel")), QStringLiteral("Genel"));
    tabs->addTab(new QWidget, QStringLiteral("Birimler ve Formatlar"));
    LanguageManager m(EN);
    apply_translation(&m, &page);
    QCOMPARE(tabs->tabText(0), QStringLiteral("General"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Units and Formats"));
    // The page inside the tab is a descendant as well.
    QCOMPARE(qobject_cast<QLabel *>(tabs->widget(0))->text(), QStringLiteral("General"));

    // A tab rewritten in Turkish while English is shown becomes a new source on the next pass.
    tabs->setTabText(1, QStringLiteral("Veri ve Kayıt"));
    apply_translation(&m, &page);
    QCOMPARE(tabs->tabText(1), QStringLiteral("Data and Records"));
    QCOMPARE(remembered_text(tabs->tabBar(), TextSurface::Tab, 1)->source, QStringLiteral("Veri ve Kayıt"));

    m.set_language(TR);
    apply_translation(&m, &page);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Genel"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Veri ve Kayıt"));
}

// Unknown text, a formatted number and an empty button text are all left as they are.
void TestI18n::untouched_texts()
{
    QWidget page;
    page.setWindowTitle(QStringLiteral("Ayarlar"));
    auto *unknown = new QLabel(QStringLiteral("Merhaba dünya"), &page);
    // The number keeps its Turkish separators; no rule or fragment matches it.
    auto *number = new QLabel(QStringLiteral("1.250,0 m"), &page);
    auto *iconOnly = new QToolButton(&page);
    LanguageManager m(EN);
    apply_translation(&m, &page);
    QCOMPARE(unknown->text(), QStringLiteral("Merhaba dünya"));
    QCOMPARE(number->text(), QStringLiteral("1.250,0 m"));
    QCOMPARE(iconOnly->text(), QString());
    // No memory on a widget with nothing to translate.
    QVERIFY(!remembered_text(iconOnly));
    QVERIFY(!remembered_text(iconOnly, TextSurface::Tooltip));
    // Window titles are not a translated surface.
    QCOMPARE(page.windowTitle(), QStringLiteral("Ayarlar"));
    // In Turkish a pass changes nothing that was never translated.
    m.set_language(TR);
    apply_translation(&m, &page);
    QCOMPARE(unknown->text(), QStringLiteral("Merhaba dünya"));
}

// Once a page is translated, repeated passes in the same language must write nothing: no dynamic
// property changes, no tooltip changes and no dataChanged from the combo model.
void TestI18n::unchanged_pass_writes_nothing()
{
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    for (int i = 0; i < 10; ++i) {
        auto *label = new QLabel(QStringLiteral("Bağlı"), &page);
        label->setToolTip(QStringLiteral("Pencereyi kapat"));
        label->setAccessibleName(QStringLiteral("Kanal %1 bağlı").arg(i));
        layout->addWidget(label);
    }
    auto *combo = new QComboBox(&page);
    combo->addItems({QStringLiteral("Açık"), QStringLiteral("Koyu")});
    layout->addWidget(combo);
    auto *tabs = new QTabWidget(&page);
    tabs->addTab(new QWidget, QStringLiteral("Genel"));
    layout->addWidget(tabs);
    auto *edit = new QLineEdit(&page);
    edit->setPlaceholderText(QStringLiteral("Yeni anahtar yazın"));
    layout->addWidget(edit);

    for (const QString &lang : {TR, EN}) {
        LanguageManager m(lang);
        apply_translation(&m, &page);
        // Counter and spy start after the first pass, so they see only the repeated passes.
        WriteCounter counter;
        counter.watch(&page);
        QSignalSpy comboWrites(combo->model(), &QAbstractItemModel::dataChanged);
        apply_translation(&m, &page);
        apply_translation(&m, &page);
        QCOMPARE(counter.property_writes, 0);
        QCOMPARE(counter.tooltip_writes, 0);
        QCOMPARE(comboWrites.count(), 0);
        // A single rewritten text costs exactly its own writes.
        combo->setItemText(1, QStringLiteral("Koyu"));
        comboWrites.clear();
        apply_translation(&m, &page);
        // With English shown the item reads Dark, so writing Koyu makes a new source that must be
        // rendered once; in Turkish it already reads Koyu, so no write follows.
        QCOMPARE(comboWrites.count(), lang == EN ? 1 : 0);
    }
}

// Text the page already writes in English is kept as its own source, and only a Turkish fragment
// inside it is replaced, Uçuş becoming Flight here.
void TestI18n::english_text_composed_by_page()
{
    QWidget page;
    auto *label = new QLabel(QStringLiteral("Theme follows the system"), &page);
    LanguageManager m(EN);
    apply_translation(&m, &page);
    QCOMPARE(label->text(), QStringLiteral("Theme follows the system"));
    QCOMPARE(remembered_text(label)->source, QStringLiteral("Theme follows the system"));
    // Only a replacement fragment inside it changes it.
    label->setText(QStringLiteral("Sensor Uçuş"));
    apply_translation(&m, &page);
    QCOMPARE(label->text(), QStringLiteral("Sensor Flight"));
}

// A null root is accepted and does nothing; the root's own tooltip and a button 21 levels down are
// both translated.
void TestI18n::deep_descendants_and_null_root()
{
    LanguageManager m(EN);
    apply_translation(&m, nullptr); // no crash, nothing to do

    QWidget root;
    root.setToolTip(QStringLiteral("Menüyü daralt"));
    QWidget *parent = &root;
    for (int i = 0; i < 20; ++i) {
        parent = new QWidget(parent);
    }
    auto *deep = new QPushButton(QStringLiteral("Yeniden tara"), parent);
    apply_translation(&m, &root);
    QCOMPARE(root.toolTip(), QStringLiteral("Collapse navigation"));
    QCOMPARE(deep->text(), QStringLiteral("Scan again"));

    // A widget created after a pass has no memory and is a source on its first pass.
    auto *late = new QLabel(QStringLiteral("Kaydedildi"), parent);
    apply_translation(&m, &root);
    QCOMPARE(late->text(), QStringLiteral("Saved"));
    m.set_language(TR);
    apply_translation(&m, &root);
    QCOMPARE(late->text(), QStringLiteral("Kaydedildi"));
    QCOMPARE(root.toolTip(), QStringLiteral("Menüyü daralt"));
}

void TestI18n::page_code_deleting_widgets_during_a_pass()
{
    // Renaming the current combo item emits currentTextChanged; page code
    // reacting to it may delete widgets that the pass has yet to visit.
    QWidget page;
    auto *combo = new QComboBox(&page);
    combo->addItems({QStringLiteral("Açık"), QStringLiteral("Koyu")});
    // QPointer becomes null once the label is deleted, so the test can confirm it really went away
    // during the pass.
    QPointer<QLabel> doomed = new QLabel(QStringLiteral("Bağlı"), &page);
    auto *survivor = new QLabel(QStringLiteral("Kaydedildi"), &page);
    QObject::connect(combo, &QComboBox::currentTextChanged, &page, [&doomed] { delete doomed.data(); });
    LanguageManager m(EN);
    apply_translation(&m, &page);
    QVERIFY(doomed.isNull());
    QCOMPARE(combo->itemText(0), QStringLiteral("On"));
    QCOMPARE(combo->itemText(1), QStringLiteral("Dark"));
    // The label after the deleted one is still reached and translated.
    QCOMPARE(survivor->text(), QStringLiteral("Saved"));
}

// QTEST_MAIN creates a QApplication, which the widgets built here require.
QTEST_MAIN(TestI18n)
#include "tst_i18n.moc"
