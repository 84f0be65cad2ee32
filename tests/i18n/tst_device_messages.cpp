// The device layer's messages reach the operator whole in one language: the
// Turkish letters restored and, in English, every word translated, figures
// and names kept, whatever figures the message carries.

#include "text/device_messages.h"
#include "text/display_text.h"
#include "text/i18n.h"
#include "text/units.h"

#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tolvane;

namespace {

// Compiled once on first use and shared; any of these letters left in an English text means some
// of it was not translated.
const QRegularExpression &turkish_letters()
{
    static const QRegularExpression re(u"[çğıİöşüÇĞÖŞÜ]"_s);
    return re;
}

// What a page shows: the letters restored, then translated.
QString shown(const QString &device_text, const QString &language)
{
    // Device text arrives with Turkish letters folded to plain ones; turkish_display_text()
    // restores them first, because translate() works on the restored Turkish.
    return translate(turkish_display_text(device_text), language);
}

} // namespace

class TestDeviceMessages : public QObject {
    Q_OBJECT

private slots:
    void messages_data();
    void messages();
    void every_row_round_trips();
    void numbers_and_percentages_data();
    void numbers_and_percentages();
};

// Each row gives the folded device text, the Turkish with its letters restored, and the English;
// figures, times and names must pass through unchanged in both languages.
void TestDeviceMessages::messages_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("turkish");
    QTest::addColumn<QString>("english");
    QTest::newRow("incomplete download")
        << u"Ucus #8 eksik: cihaz 1541 kayit bildirdi, 1540 kayit dogrulandi, 1 kayit okunamadi (0 parca "
           "eksik, 0 parca tekrar)"_s
        << u"Uçuş #8 eksik: cihaz 1541 kayıt bildirdi, 1540 kayıt doğrulandı, 1 kayıt okunamadı (0 parça "
           u"eksik, "
           "0 parça tekrar)"_s
        << u"Flight #8 incomplete: the device reported 1541 records, 1540 verified, 1 unreadable (0 chunks "
           "missing, 0 repeated)"_s;
    QTest::newRow("download with one record")
        << u"Ucus #3 indirildi (1 kayit, 2 olay)"_s << u"Uçuş #3 indirildi (1 kayıt, 2 olay)"_s
        << u"Flight #3 downloaded (1 record, 2 events)"_s;
    // Two messages joined by colons: the reason after the event time is translated as a message of
    // its own.
    QTest::newRow("latest event with a nested reason")
        << u"Son olay 12:03:44: Baglanti koptu: karsi taraf baglantiyi kapatti"_s
        << u"Son olay 12:03:44: Bağlantı koptu: karşı taraf bağlantıyı kapattı"_s
        << u"Latest event 12:03:44: Connection lost: the other side closed the connection"_s;
    // The lower-case operation name before the colon and the cmd/seq tag in parentheses are kept
    // exactly.
    QTest::newRow("operation tag") << u"read_config: Zaman asimi (cmd=0x21, seq=7)"_s
                                   << u"read_config: Zaman aşımı (cmd=0x21, seq=7)"_s
                                   << u"read_config: Timed out (cmd=0x21, seq=7)"_s;
    QTest::newRow("download refused")
        << u"download: Ucus kaydi eksik indi (100 / 200 bayt); kayit cihazda duruyor, yeniden indirin"_s
        << u"download: Uçuş kaydı eksik indi (100 / 200 bayt); kayıt cihazda duruyor, yeniden indirin"_s
        << u"download: Flight record downloaded incomplete (100 / 200 bytes); the record is still on the "
           u"device, "
           "download it again"_s;
    QTest::newRow("readiness with more warnings")
        << u"Batarya seviyesi dusuk (+2 uyari)"_s << u"Batarya seviyesi düşük (+2 uyarı)"_s
        << u"Battery level low (+2 warnings)"_s;
    QTest::newRow("reconnection abandoned")
        << u"Otomatik yeniden baglanma birakildi: cihaz 30 saniye icinde geri gelmedi"_s
        << u"Otomatik yeniden bağlanma bırakıldı: cihaz 30 saniye içinde geri gelmedi"_s
        << u"Automatic reconnection abandoned: the device did not come back within 30 seconds"_s;
    // The port name is kept while the English reorders the sentence around it.
    QTest::newRow("a port name kept")
        << u"/dev/ttyACM0 portuna yazilamadi"_s << u"/dev/ttyACM0 portuna yazılamadı"_s
        << u"Could not write to port /dev/ttyACM0"_s;
    // The field name and every number are kept; only the words around them change.
    QTest::newRow("value refused") << u"main_deploy_altitude sinir disi: 90000 (izinli 0..60000)"_s
                                   << u"main_deploy_altitude sınır dışı: 90000 (izinli 0..60000)"_s
                                   << u"main_deploy_altitude out of range: 90000 (allowed 0..60000)"_s;
    // A row of the original table still mends its word.
    QTest::newRow("single word") << u"Zayif baglanti"_s << u"Zayıf bağlantı"_s << u"Degraded link"_s;
}

// Both languages are checked from the same device text, and translate_complete() on the restored
// Turkish must give the same English, so no row may depend on partial fragment replacement.
void TestDeviceMessages::messages()
{
    QFETCH(QString, device);
    QFETCH(QString, turkish);
    QFETCH(QString, english);
    QCOMPARE(shown(device, u"tr"_s), turkish);
    QCOMPARE(shown(device, u"en"_s), english);
    // Whole: nothing left to fragment replacement.
    QCOMPARE(translate_complete(turkish), english);
}

// Walks every row of the device message table: fills its markers, folds the letters as the device
// would, and checks that restoring gives the row back and that the English is complete, free of
// Turkish letters and of any leftover percent sign.
void TestDeviceMessages::every_row_round_trips()
{
    std::size_t count = 0;
    const DeviceMessageRow *rows = device_message_rows(&count);
    QVERIFY(count > 0);
    // %1 to %9 stand for figures and %m for a nested message; all are filled before use, so the
    // percent check below fails only if the translation itself leaves one.
    static const QRegularExpression marks(u"%([1-9m])"_s);
    for (std::size_t i = 0; i < count; ++i) {
        QString turkish = QString::fromUtf8(rows[i].turkish);
        // Figures and a nested message the table knows.
        turkish.replace(u"%m"_s, u"Cihaz saati okundu"_s);
        turkish.replace(marks, u"7"_s);
        // Folding and then restoring must give back every table row exactly, or a device message
        // would show with wrong letters.
        const QString device = fold_turkish_letters(turkish);
        QCOMPARE(turkish_display_text(device), turkish);
        const QString english = translate(turkish, u"en"_s);
        QVERIFY2(!english.contains(turkish_letters()), qPrintable(turkish + u" -> "_s + english));
        QVERIFY2(!translate_complete(turkish).isEmpty(), qPrintable(turkish));
        QVERIFY2(!english.contains(u'%'), qPrintable(english));
    }
}

// Turkish puts the percent sign first and uses a decimal comma; English puts it last and uses a
// decimal point.
void TestDeviceMessages::numbers_and_percentages_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QString>("volts");
    QTest::addColumn<QString>("watts");
    QTest::addColumn<QString>("near_zero");
    QTest::newRow("tr") << u"tr"_s << u"%72"_s << u"3,950 V"_s << u"-0,79 W"_s << u"+0,0"_s;
    QTest::newRow("en") << u"en"_s << u"72%"_s << u"3.950 V"_s << u"-0.79 W"_s << u"+0.0"_s;
}

void TestDeviceMessages::numbers_and_percentages()
{
    QFETCH(QString, language);
    QFETCH(QString, percent);
    QFETCH(QString, volts);
    QFETCH(QString, watts);
    QFETCH(QString, near_zero);
    QCOMPARE(format_percent(72, 0, language), percent);
    QCOMPARE(format_measure(3.95, 3, u"V"_s, language), volts);
    // With the last argument true a sign is written: -0.79 keeps its minus, and the near-zero case
    // below shows a plus.
    QCOMPARE(format_measure(-0.79, 2, u"W"_s, language, true), watts);
    // A value that rounds to zero carries no minus.
    QCOMPARE(format_number(-0.04, 1, language, true), near_zero);
}

// QTEST_APPLESS_MAIN creates no application object; these functions need none.
QTEST_APPLESS_MAIN(TestDeviceMessages)
#include "tst_device_messages.moc"
