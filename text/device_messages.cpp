/*
 * Translates Turkish messages from the device layer into English using ROWS, a table of
 * Turkish/English pairs in which %1..%9 mark plain values and %m marks a nested message. Each
 * Turkish row is compiled once into an anchored regular expression. translate_device_message tries
 * these expressions in table order, collects the captured values, passes each %m capture through
 * the caller's translate function, and fills the English text, picking singular or plural forms.
 * repair_device_messages restores Turkish letters in text whose letters were folded to ASCII,
 * using a table built from the same rows through fold_turkish_letters. Both tables are
 * function-local statics, built on first use.
 */
#include "text/device_messages.h"

#include <QList>
#include <QRegularExpression>

#include <vector>

namespace tolvane {

namespace {

// Order matters: patterns() keeps this order and translate_device_message returns the first row
// whose whole text matches, so when two rows could match the same text the earlier one wins. In
// English texts, a mark followed by {singular|plural} chooses a word by the value of that mark.
constexpr DeviceMessageRow ROWS[] = {
    // Flight records.
    {"Uçuş #%1 eksik: cihaz %2 kayıt bildirdi, %3 kayıt doğrulandı, %4 kayıt okunamadı (%5 parça eksik, %6 "
     "parça tekrar)",
     "Flight #%1 incomplete: the device reported %2 %2{record|records}, %3 verified, %4 unreadable (%5 "
     "%5{chunk|chunks} missing, %6 repeated)"},
    {"Uçuş #%1 indirildi (%2 kayıt, %3 olay)",
     "Flight #%1 downloaded (%2 %2{record|records}, %3 %3{event|events})"},
    {"Uçuş kaydı başlığı okunamadı (ilk çerçeve 12 bayttan kısa)",
     "Flight record header unreadable (first frame shorter than 12 bytes)"},
    {"Uçuş kaydı boyutu (%1 bayt) izin verilen sınırı (%2 bayt) aşıyor",
     "Flight record size (%1 bytes) exceeds the allowed limit (%2 bytes)"},
    {"Uçuş kaydı eksik indi (%1 / %2 bayt); kayıt cihazda duruyor, yeniden indirin",
     "Flight record downloaded incomplete (%1 / %2 bytes); the record is still on the device, download it "
     "again"},
    {"Uçuş verisi bildirilen boyutu (%1 bayt) aştı", "Flight data exceeded its announced size (%1 bytes)"},
    {"Uçuş indirme yanıtı boş", "The flight download answer was empty"},
    {"Uçuş indiriliyor: pyro komutu gönderilmedi", "A flight is downloading: the pyro command was not sent"},
    {"download: %1 bayt eski veri atıldı", "download: %1 %1{byte|bytes} of stale data discarded"},
    // Connection.
    {"Otomatik yeniden bağlanma bırakıldı: cihaz %1 saniye içinde geri gelmedi",
     "Automatic reconnection abandoned: the device did not come back within %1 %1{second|seconds}"},
    {"Otomatik yeniden bağlanma durduruldu", "Automatic reconnection stopped"},
    {"Otomatik yeniden bağlanma: %1", "Automatic reconnection: %1"},
    {"Yeniden bağlanma reddedildi: portta başka bir cihaz var (beklenen %1, bulunan %2)",
     "Reconnection refused: another device is on the port (expected %1, found %2)"},
    {"Yeniden bağlandı: %1", "Reconnected: %1"},
    {"Bağlanılıyor: %1", "Connecting: %1"},
    {"Bağlandı: %1", "Connected: %1"},
    {"Bağlantı koptu: %m", "Connection lost: %m"},
    {"Bağlantı kesildi, işlem yarıda kaldı", "Connection lost; the operation was interrupted"},
    {"Bağlantı sona erdi, istek gönderilmedi", "The connection ended; the request was not sent"},
    {"Başlangıç okuması başarısız: %m", "Initial read failed: %m"},
    {"Kimlik okunamadı: %m", "Identity could not be read: %m"},
    {"Önceki bağlantıda istenen işlem bu cihaza uygulanmadı",
     "An operation requested on the previous connection was not applied to this device"},
    {"%1: önceki bağlantıda istenen işlem bu cihaza uygulanmadı",
     "%1: an operation requested on the previous connection was not applied to this device"},
    {"%1: bilinmeyen hata", "%1: unknown error"},
    {"Bilinmeyen hata (0x%1)", "Unknown error (0x%1)"},
    {"bilinmeyen hata", "unknown error"},
    {"Bilinmeyen hata", "Unknown error"},
    {"bağlantı kapatıldı", "connection closed"},
    {"Cihaz bağlı değil", "Device disconnected"},
    // The link and its carriers.
    {"Zaman aşımı (cmd=0x%1, seq=%2)", "Timed out (cmd=0x%1, seq=%2)"},
    {"Chunk akışı zaman aşımı", "Chunk stream timed out"},
    {"%1 okunamıyor, cihaz bağlantısı koptu", "%1 cannot be read; the device connection dropped"},
    {"%1 portuna yazılamadı", "Could not write to port %1"},
    {"%1 seri port hatası", "%1 serial port error"},
    {"gönderme zaman aşımı (%1)", "send timed out (%1)"},
    {"yazma zaman aşımı (%1)", "write timed out (%1)"},
    {"karşı taraf bağlantıyı kapattı", "the other side closed the connection"},
    {"port kapalı", "port closed"},
    {"soket kapalı", "socket closed"},
    // Pyro channels and the clock.
    {"ARM yanıtı alınamadı: güvenlik için disarm gönderiliyor",
     "No answer to ARM: sending disarm for safety"},
    {"ARM yanıtı alınamadı; disarm onaylanmadı, hat ARM durumunda olabilir",
     "No answer to ARM; the disarm was not confirmed, the channel may be armed"},
    {"ARM yanıtı alınamadı; güvenlik için gönderilen disarm onaylandı",
     "No answer to ARM; the disarm sent for safety was confirmed"},
    {"Disarm onaylanmadı: hat ARM durumunda olabilir", "Disarm not confirmed: the channel may be armed"},
    {"Disarm onaylandı", "Disarm confirmed"},
    {"Cihaz saati eşitlendi (SET_RTC)", "Device clock synchronised (SET_RTC)"},
    {"Cihaz saati eşitlendi", "Device clock synchronised"},
    {"Cihaz saati okundu", "Device clock read"},
    {"Cihaz yeniden başlatılıyor", "Device restarting"},
    // Configuration and LoRa writes.
    {"Konfigürasyon yazıldı ve teyit edildi", "Configuration written and verified"},
    {"Konfigürasyon cihazdan okundu", "Configuration read from device"},
    {"Konfigürasyon okunamadı", "Configuration could not be read"},
    {"LoRa parametreleri yazıldı ve teyit edildi", "LoRa parameters written and verified"},
    {"LoRa teyidi uyuşmadı: %1", "LoRa verification mismatch: %1"},
    {"Teyit uyuşmadı: %1", "Verification mismatch: %1"},
    {"CONFIG moduna geçildi", "Switched to CONFIG mode"},
    // Readiness.
    {"Tüm kontroller geçti. Cihaz uçuşa uygun.", "All checks passed. The device is fit to fly."},
    {"Durum değerlendiriliyor…", "Assessing the state…"},
    {"Canlı veri yok: durum değerlendirilemiyor", "No live data: the state cannot be assessed"},
    {"Gönderilmemiş ayar var", "There are unsent settings"},
    {"Batarya seviyesi düşük", "Battery level low"},
    {"Batarya seviyesi kritik", "Battery level critical"},
    {"IMU kalibrasyonu eksik", "IMU calibration incomplete"},
    {"Barometre hatası", "Barometer fault"},
    {"Flash hatası", "Flash fault"},
    {"RTC hatası", "RTC fault"},
    {"IMU hatası", "IMU fault"},
    {"Hazırlık Gerekli", "Preparation Required"},
    {"Uçuşa Hazır", "Ready for Flight"},
    {"Uygun Değil", "Not Fit"},
    {"%m (+%1 kritik)", "%m (+%1 critical)"},
    {"%m (+%1 uyarı)", "%m (+%1 %1{warning|warnings})"},
    // Values the device layer refuses.
    {"Değer sınır dışı", "Value out of range"},
    {"device_id 24 onaltılık haneyi aşmayan çift sayıda hane olmalı: %1",
     "device_id must have an even number of hexadecimal digits, at most 24: %1"},
    {"device_id onaltılık değil: %1", "device_id is not hexadecimal: %1"},
    {"%1 alanı eksik", "Field %1 is missing"},
    {"%1 doğruluk değeri değil: %2", "%1 is not a truth value: %2"},
    {"%1 kısa: %2 bayt, en az %3 bayt gerekli", "%1 is short: %2 bytes, at least %3 bytes needed"},
    {"%1 sayı değil: %2", "%1 is not a number: %2"},
    {"%1 sınır dışı: %2 (izinli %3..%4)", "%1 out of range: %2 (allowed %3..%4)"},
    {"%1 sonlu bir sayı değil", "%1 is not a finite number"},
    {"%1 tamsayı değil: %2", "%1 is not an integer: %2"},
    {"%1 bilinmeyen alan", "%1 is an unknown field"},
    {"%1 bu cihazın %2 alanları arasında yok", "%1 is not among the %2 fields of this device"},
    {"%1 salt okunur", "%1 is read-only"},
};

// A mark in a row's text: %1..%9 or %m.
const QRegularExpression &mark_re()
{
    // A mark is exactly one character after %, so in "%12" only "%1" is a mark and "2" stays
    // literal text.
    static const QRegularExpression re(QStringLiteral("%([1-9m])"));
    return re;
}

// The literal parts of a row's Turkish text, between its marks.
QStringList literal_parts(const QString &text)
{
    // Always returns one more part than there are marks, and keeps empty parts, e.g. "%1:
    // bilinmeyen hata" gives "" and ": bilinmeyen hata".
    QStringList parts;
    qsizetype at = 0;
    for (auto it = mark_re().globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        parts.append(text.mid(at, m.capturedStart() - at));
        at = m.capturedEnd();
    }
    parts.append(text.mid(at));
    return parts;
}

// from is a literal part after folding; to is the same part as it is written in ROWS.
struct Repair {
    QString from;
    QString to;
};

// The device layer's spelling of each literal part that holds a Turkish
// letter, longest first so that a part inside a longer one does not cut it.
const std::vector<Repair> &repairs()
{
    // Built only once, on the first call; C++ guarantees that a static local is initialised once
    // even when several threads make that first call.
    static const std::vector<Repair> table = [] {
        std::vector<Repair> out;
        for (const DeviceMessageRow &row : ROWS) {
            for (const QString &part : literal_parts(QString::fromUtf8(row.turkish))) {
                const QString folded = fold_turkish_letters(part);
                // Parts with no Turkish letters, including empty ones, fold to themselves and need
                // no repair.
                if (folded == part)
                    continue;
                // Parts that share a folded form keep only the first row's spelling, so each
                // folded text has exactly one repair.
                const bool known =
                    std::any_of(out.cbegin(), out.cend(), [&](const Repair &r) { return r.from == folded; });
                if (!known)
                    out.push_back({folded, part});
            }
        }
        // Longest first, because once a shorter part has been replaced inside a longer one, e.g.
        // "Cihaz saati esitlendi" inside "Cihaz saati esitlendi (SET_RTC)", the longer folded form
        // can no longer be found. stable_sort keeps parts of equal length in ROWS order.
        std::stable_sort(out.begin(), out.end(),
                         [](const Repair &a, const Repair &b) { return a.from.size() > b.from.size(); });
        return out;
    }();
    return table;
}

// Capture group i+1 of re holds the value of marks[i]; english is the row's English text with the
// same marks.
struct Pattern {
    QRegularExpression re;
    QList<QChar> marks; // in the order of the captures
    QString english;
};

const std::vector<Pattern> &patterns()
{
    static const std::vector<Pattern> table = [] {
        std::vector<Pattern> out;
        for (const DeviceMessageRow &row : ROWS) {
            const QString turkish = QString::fromUtf8(row.turkish);
            Pattern p;
            QString pattern;
            qsizetype at = 0;
            for (auto it = mark_re().globalMatch(turkish); it.hasNext();) {
                const auto m = it.next();
                // Escaping makes characters such as "(", "+" and "." in "(+%1 kritik)" or "%3..%4"
                // match only themselves.
                pattern += QRegularExpression::escape(turkish.mid(at, m.capturedStart() - at));
                const QChar mark = m.captured(1).at(0);
                // %m is greedy and, with DotMatchesEverythingOption, may span lines; numbered
                // marks are lazy and stop at CR or LF. For "Barometre hatası (+2 kritik)" against
                // "%m (+%1 kritik)", %m backtracks to "Barometre hatası" and %1 gets "2"; when the
                // nested text also contains " (+", the greedy %m stops at the last one.
                pattern += mark == u'm' ? QStringLiteral("(.+)") : QStringLiteral("([^\\r\\n]+?)");
                p.marks.append(mark);
                at = m.capturedEnd();
            }
            pattern += QRegularExpression::escape(turkish.mid(at));
            // Anchoring makes a row match only the whole text, never a substring, so a lazy
            // capture still has to reach the following literal or the end.
            p.re = QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                      QRegularExpression::DotMatchesEverythingOption);
            // Compiles the expression now instead of on its first match.
            p.re.optimize();
            p.english = QString::fromUtf8(row.english);
            out.push_back(std::move(p));
        }
        return out;
    }();
    return table;
}

// "%1{record|records}" and "%1" in `english` filled from the captures.
QString fill(const QString &english, const QHash<QChar, QString> &values)
{
    // Group 1 is the mark, groups 2 and 3 are the optional singular and plural forms.
    static const QRegularExpression re(QStringLiteral("%([1-9m])(?:\\{([^|}]*)\\|([^}]*)\\})?"));
    QString out;
    qsizetype at = 0;
    for (auto it = re.globalMatch(english); it.hasNext();) {
        const auto m = it.next();
        out += english.mid(at, m.capturedStart() - at);
        // A mark with no captured value gets an empty string.
        const QString value = values.value(m.captured(1).at(0));
        // Only a value that is exactly "1" after trimming takes the singular: "%2
        // %2{record|records}" gives "1 record" for "1" and "12 records" for "12", "0" or "01".
        if (m.capturedLength(2) > 0 || m.capturedLength(3) > 0)
            out += value.trimmed() == QLatin1String("1") ? m.captured(2) : m.captured(3);
        else
            out += value;
        at = m.capturedEnd();
    }
    // Appends the text after the last mark, or the whole text when there is none.
    return out + english.mid(at);
}

} // namespace

// count may be null when only the pointer is needed; the returned array is static and valid for
// the whole run of the program.
const DeviceMessageRow *device_message_rows(std::size_t *count)
{
    if (count)
        *count = std::size(ROWS);
    return ROWS;
}

// Each of the twelve Turkish letters maps to one ASCII letter, so the result has the same length
// as the input. Dotless ı becomes i and dotted İ becomes I, and every other character is left as
// it is. Only precomposed letters are changed; a base letter followed by a combining mark is not.
QString fold_turkish_letters(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        switch (c.unicode()) {
        case u'ç':
            c = u'c';
            break;
        case u'Ç':
            c = u'C';
            break;
        case u'ğ':
            c = u'g';
            break;
        case u'Ğ':
            c = u'G';
            break;
        case u'ı':
            c = u'i';
            break;
        case u'İ':
            c = u'I';
            break;
        case u'ö':
            c = u'o';
            break;
        case u'Ö':
            c = u'O';
            break;
        case u'ş':
            c = u's';
            break;
        case u'Ş':
            c = u'S';
            break;
        case u'ü':
            c = u'u';
            break;
        case u'Ü':
            c = u'U';
            break;
        default:
            break;
        }
    }
    return out;
}

// Every occurrence of each folded part is replaced in plain substring form, even when the text
// around it is not a known row. Text containing no folded part comes back unchanged.
QString repair_device_messages(const QString &text)
{
    QString out = text;
    for (const Repair &r : repairs()) {
        if (out.contains(r.from))
            out.replace(r.from, r.to);
    }
    return out;
}

// Returns std::nullopt when no row matches, so the caller decides what to show instead.
// translate_message is called once per %m capture, on the raw captured text, before the English
// text is filled.
std::optional<QString>
translate_device_message(const QString &text,
                         const std::function<QString(const QString &)> &translate_message)
{
    for (const Pattern &p : patterns()) {
        const QRegularExpressionMatch m = p.re.match(text);
        if (!m.hasMatch())
            continue;
        QHash<QChar, QString> values;
        for (qsizetype i = 0; i < p.marks.size(); ++i) {
            // Each mark adds exactly one capture group and escaped literals add none, so capture
            // i+1 always belongs to marks[i].
            const QString captured = m.captured(int(i) + 1);
            values.insert(p.marks.at(i), p.marks.at(i) == u'm' ? translate_message(captured) : captured);
        }
        return fill(p.english, values);
    }
    return std::nullopt;
}

} // namespace tolvane
