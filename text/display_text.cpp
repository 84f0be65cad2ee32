/*
 * Turns device texts written without Turkish letters into their display spelling.
 * turkish_display_text first hands the whole text to repair_device_messages, then runs every
 * TURKISH_REPAIRS row over the result as a case-sensitive substring replacement, in table order,
 * so each row sees what the rows before it produced. turkish_display_repairs returns the same
 * table, in the same order, as QString pairs.
 */
#include "text/display_text.h"

#include "text/device_messages.h"

namespace tolvane {

namespace {

// One replacement: `from` is the text as the device layer spells it, `to` what is shown instead.
// Both are UTF-8 literals, and `to` may reword as well as add letters, as the BNO055 row does.
struct Repair {
    const char *from;
    const char *to;
};

// Order matters: each row works on the result of the rows before it.
constexpr Repair TURKISH_REPAIRS[] = {
    {"Baslangic okumasi basarisiz", "Başlangıç okuması başarısız"},
    {"Baglanti acilamadi", "Bağlantı açılamadı"},
    {"Baglanti koptu", "Bağlantı koptu"},
    {"Konfigurasyon cihazdan okundu", "Konfigürasyon cihazdan okundu"},
    {"Konfigurasyon yazildi ve teyit edildi", "Konfigürasyon yazıldı ve teyit edildi"},
    {"LoRa parametreleri yazildi ve teyit edildi", "LoRa parametreleri yazıldı ve teyit edildi"},
    {"Cihaz yeniden baslatiliyor", "Cihaz yeniden başlatılıyor"},
    {"CONFIG moduna gecildi", "CONFIG moduna geçildi"},
    {"LoRa teyidi uyusmadi", "LoRa teyidi uyuşmadı"},
    {"Teyit uyusmadi", "Teyit uyuşmadı"},
    {"Baglandi", "Bağlandı"},
    {"Bos cevap", "Boş cevap"},
    {"ARM yaniti alinamadi; guvenlik icin gonderilen disarm onaylandi",
     "ARM yanıtı alınamadı; güvenlik için gönderilen disarm onaylandı"},
    {"ARM yaniti alinamadi; disarm onaylanmadi, hat ARM durumunda olabilir",
     "ARM yanıtı alınamadı; disarm onaylanmadı, hat ARM durumunda olabilir"},
    {"ARM yaniti alinamadi: guvenlik icin disarm gonderiliyor",
     "ARM yanıtı alınamadı: güvenlik için disarm gönderiliyor"},
    {"Disarm onaylanmadi: hat ARM durumunda olabilir", "Disarm onaylanmadı: hat ARM durumunda olabilir"},
    {"Disarm onaylandi", "Disarm onaylandı"},
    {"Ucus indiriliyor: pyro komutu gonderilmedi", "Uçuş indiriliyor: pyro komutu gönderilmedi"},
    {"Canli veri yok: durum degerlendirilemiyor", "Canlı veri yok: durum değerlendirilemiyor"},
    {"Ucus", "Uçuş"},
    {"kayit", "kayıt"},
    {"Mukemmel", "Mükemmel"},
    {"Iyi", "İyi"},
    {"Zayif", "Zayıf"},
    {"Bosta", "Boşta"},
    {"Hazir", "Hazır"},
    {"Tirmanis", "Tırmanış"},
    {"yukselme", "yükselme"},
    {"Inis", "İniş"},
    {"Indi", "İndi"},
    {"Konfigurasyon modu", "Konfigürasyon modu"},
    {"Canli roket ucusu", "Canlı roket uçuşu"},
    {"Zayif GNSS", "Zayıf GNSS"},
    {"Sensor arizasi", "Sensör arızası"},
    {"Hafiza arizasi", "Hafıza arızası"},
    {"Zayif baglanti", "Zayıf bağlantı"},
    {"BNO055 yeniden baslatildi", "Yönelim sensörü yeniden başlatıldı"},
    {"IMU kalibrasyon dongusu baslatildi", "IMU kalibrasyon döngüsü başlatıldı"},
    {"Referans irtifa sifirlandi", "Referans irtifa sıfırlandı"},
    {"Demo ucus", "Demo uçuş"},
    {"kaydi olusturuldu", "kaydı oluşturuldu"},
    {"Rampa hazirligi", "Rampa hazırlığı"},
    {"Motorlu tirmanis", "Motorlu tırmanış"},
    {"Drogue inisi", "Drogue inişi"},
    {"Ana parasut inisi", "Ana paraşüt inişi"},
    {"Inis tamamlandi", "İniş tamamlandı"},
    {"İniş tamamlandi", "İniş tamamlandı"},
    // "Zayif" above turns "Zayif baglanti" into "Zayıf baglanti" before its
    // own row is reached; this row finishes it, as the one above does for
    // "İniş tamamlandi".
    {"Zayıf baglanti", "Zayıf bağlantı"},
};

} // namespace

// Builds a new list on each call, one pair per row, converted from UTF-8 and kept in application
// order.
QList<QPair<QString, QString>> turkish_display_repairs()
{
    QList<QPair<QString, QString>> rows;
    for (const Repair &row : TURKISH_REPAIRS)
        rows.append({QString::fromUtf8(row.from), QString::fromUtf8(row.to)});
    return rows;
}

// Rows match anywhere in the text, not only whole words: "kayit" also turns "kayitlar" into
// "kayıtlar". "Ucus" does not touch "Demo ucus", because the replacement is case-sensitive.
QString turkish_display_text(const QString &text)
{
    // The device layer's composed messages first, whole phrases at a time;
    // the rows below then mend the single words of the rest.
    QString out = repair_device_messages(text);
    // The whole table runs on every call, with each row's literals converted again. A row whose
    // `from` no longer occurs leaves the text as it is.
    for (const Repair &row : TURKISH_REPAIRS)
        out.replace(QString::fromUtf8(row.from), QString::fromUtf8(row.to));
    return out;
}

QString turkish_display_text(const QVariant &value)
{
    // A variant that holds no string goes through whatever toString gives for it.
    return turkish_display_text(value.toString());
}

} // namespace tolvane
