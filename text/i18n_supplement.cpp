// The supplement table: texts of this application that the exact table lacks.
//
// `translate` consults it right after the exact table and before the
// whole-text patterns, so a text the exact table also holds keeps the exact
// table's English. Device serials, port names, numbers and the brand names
// Halvek, Gantrel, Tolvane and DELVOR are never rows of their own.

#include "text/i18n.h"

namespace tolvane::i18n_detail {

// Rows are keyed by their exact Turkish text, converted from UTF-8, so punctuation must match
// exactly: "Yeniden bağlanıyor…" uses the single ellipsis character, and "Cihaz saati esitlendi
// (SET_RTC)" matches only that unaccented spelling. "Son olay: —" needs its own row because the
// LatestEvent pattern requires a time. A row whose English equals its Turkish, such as "ARMED —
// Apogee", still ends the lookup, so fragment replacement never alters that text. If a Turkish
// text appears twice, supplement_translations keeps the later row.
const TranslationRow SUPPLEMENT_ROWS[] = {
    // Connection page
    {"Seri portlar", "Serial ports"},
    {"İmza no", "Signature no."},
    {"Son olay: —", "Latest event: —"},
    {"Tarama tamamlanamadı", "Scan could not be completed"},
    {"Bir seri porttan yeniden bağlanabilir veya listeyi tarayabilirsiniz.",
     "You can reconnect from a serial port or scan the list again."},
    {"Bir seri port seçip Bağlan düğmesine basın.", "Choose a serial port and press Connect."},
    {"Halvek yazılımı güncel değil", "Halvek firmware is out of date"},
    {"Cihaz bağlanamadı", "Device could not be connected"},
    {"İmzasız", "Unsigned"},
    {"Seri cihaz", "Serial device"},
    {"Bu cihaz bir Halvek/Gantrel değil (kimlik imzası uyuşmadı)",
     "This device is not a Halvek/Gantrel (identity signature did not match)"},
    {"Bir seri cihaz bağlayın ve tek yerden yönetin", "Connect a serial device and manage it from one place"},
    {"Seri cihaz bulunamadı", "No serial device found"},
    {"USB kablosunu ve cihaz bağlantısını kontrol edip yeniden tarayın.",
     "Check the USB cable and the device connection, then scan again."},
    {"Başka bir cihaz bağlandı", "Another device was connected"},
    {"Yeniden bağlanıyor…", "Reconnecting…"},
    {"Durdur", "Stop"},
    {"Bağlantı koptu; aynı cihaz yeniden bağlanınca kaldığı yerden devam eder.",
     "The link was lost; it resumes when the same device answers again."},
    {"Bağlantı koparsa aynı cihaza yeniden bağlanır", "Reconnects to the same device after a lost link"},
    {"Bağlantı beklenmedik biçimde koparsa aynı port iki dakika boyunca yeniden denenir; yalnız aynı cihaz "
     "kabul edilir.",
     "After an unexpected link loss the same port is retried for two minutes; only the same device is "
     "accepted."},

    // LoRa page
    {"Haberleşme ayarları yazılamadı", "Communication settings could not be written"},
    {"Şifre anahtarı cihazdan okunamaz; boş bırakılırsa mevcut anahtar korunur.",
     "The encryption key cannot be read from the device; leave it empty to keep the current key."},
    {"Gönderilmemiş LoRa ayarları", "Unsent LoRa settings"},
    {"Yerel değişiklikler", "Local changes"},
    {"Geçersiz şifre anahtarı", "Invalid encryption key"},
    {"0x0000 ile 0xFFFF arasında bir değer girin.", "Enter a value between 0x0000 and 0xFFFF."},
    {"Kendi adresi", "Own address"},
    {"Bu cihazın E22 adresi (0 – 65535)", "This device's E22 address (0 – 65535)"},
    {"Alıcı adresi", "Receiver address"},
    {"Telemetrinin gideceği yer istasyonu adresi (0 – 65535)",
     "Address of the ground station that receives the telemetry (0 – 65535)"},
    {"Telemetrinin gönderileceği alıcı (yer istasyonu) adresi; cihazın kendi adresinden farklı olmalıdır",
     "Address of the receiver (ground station) the telemetry is sent to; it must differ from the device's "
     "own "
     "address"},
    {"Taşıyıcı frekans kanalı (0 – 83)", "Carrier frequency channel (0 – 83)"},
    {"Haberleşen kartlar aynı olmalı (0 – 255)", "Must match on boards that talk to each other (0 – 255)"},
    {"Verici çıkış gücü (21 – 30 dBm)", "Transmitter output power (21 – 30 dBm)"},
    {"Boş bırakılırsa mevcut korunur (0x0000 – 0xFFFF)",
     "Left empty, the current key is kept (0x0000 – 0xFFFF)"},
    {"Telemetri yayın aralığı (200 – 10000 ms)", "Telemetry broadcast interval (200 – 10000 ms)"},
    {"Yinelenen bağlantı", "Duplicate connection"},
    {"Hedef cihaz bağlı değil", "Target device is not connected"},
    {"Ana uygulama bağlantısı", "Main application connection"},

    // Log lines of the device service, shown in the connection page's footer
    {"Cihaz saati esitlendi (SET_RTC)", "Device clock synchronized (SET_RTC)"},
    {"Uyarı: önceki bağlantı iş parçacığı kapanmadı", "Warning: the previous connection thread did not stop"},

    // Configuration page: the pyro test and the difference list
    {"Konfigürasyonu gönder", "Send configuration"},
    {"Seçilen hattı ARM etmek için 1,5 sn basılı tutun.", "Hold for 1.5 s to ARM the selected line."},
    {"ARM yanıtı bekleniyor…", "Waiting for the ARM answer…"},
    {"ARM başarısız", "ARM failed"},
    {"Disarm teyidi bekleniyor…", "Waiting for the disarm confirmation…"},
    {"Disarm teyit edilmedi", "Disarm not confirmed"},
    {"Disarm teyit edilmedi — hat ARM durumunda olabilir!",
     "Disarm not confirmed — the line may still be ARMED!"},
    {"Cihaz disarm komutunu onaylamadı; hat hâlâ ARM durumunda olabilir. Disarm et düğmesiyle yeniden "
     "deneyin "
     "veya cihazın gücünü kesin.",
     "The device did not confirm the disarm; the line may still be ARMED. Try again with Disarm or cut the "
     "device's power."},
    {"ARMED — Apogee", "ARMED — Apogee"},
    {"ARMED — Main", "ARMED — Main"},
    {"Apogee kilit süresi", "Apogee lockout time"},
    {"GNSS alıcısı", "GNSS receiver"},

    // About page
    {"Tolvane, DELVOR Teknoloji tarafından Halvek ve Gantrel aviyonik sistemlerinin yapılandırılması için "
     "geliştirilen masaüstü yazılımıdır.",
     "Tolvane is desktop software developed by DELVOR Teknoloji for configuring the Halvek and Gantrel "
     "avionics systems."},
    {"Uygulama; cihaz bağlantısı, uçuş parametrelerinin yönetimi, canlı sensör ve GNSS telemetrisi, LoRa "
     "haberleşme ayarları, batarya takibi, donanım testleri ve uçuş kayıtlarının incelenmesi gibi "
     "operasyonları tek bir arayüzde birleştirir.",
     "The application brings device connection, flight parameter management, live sensor and GNSS telemetry, "
     "LoRa communication settings, battery monitoring, hardware tests and flight record review together in a "
     "single interface."},

    // Sensors page and its 3-D view
    {"SISTEM", "SYSTEM"},
    {"3B görünüm bu ekranda kullanılamıyor.", "The 3-D view is not available on this display."},
    {"3B yönelim görünümü", "3-D orientation view"},
    {"3B görünüm hazırlanıyor…", "Preparing the 3-D view…"},
    {"OpenGL 3.3 core bağlamı oluşturulamadı.", "Could not create an OpenGL 3.3 core context."},
    {"OpenGL işlevleri alınamadı.", "OpenGL functions are not available."},
    {"Geçerli bir GLB 2.0 dosyası değil.", "Not a valid GLB 2.0 file."},
    {"Desteklenmeyen GLB sürümü.", "Unsupported GLB version."},
    {"GLB içeriği eksik.", "GLB content is missing."},
    {"Model konum verisi FLOAT32 olmalı.", "Model position data must be FLOAT32."},
    {"Model indeks verisi UINT32 olmalı.", "Model index data must be UINT32."},
    {"GLB içinde çizilebilir üçgen bulunamadı.", "No drawable triangles found in the GLB."},
    {"Model dosyası çok büyük.", "Model file is too large."},
    {"GLB bölümü dosyanın sınırını aşıyor.", "A GLB chunk runs past the end of the file."},
    {"Model erişimcisi geçersiz.", "Invalid model accessor."},
    {"Model erişimcisi ikili verinin dışına taşıyor.", "A model accessor runs past the binary data."},
    {"Model indeksi köşe sayısını aşıyor.", "A model index exceeds the vertex count."},
    {"Model indeks verisi eksik.", "Model index data is missing."},
    {"Model konum verisi VEC3 olmalı.", "Model position data must be VEC3."},
    {"Model normal verisi konum verisiyle eşleşmiyor.",
     "Model normal data does not match the position data."},
    {"Model çok büyük.", "Model is too large."},

    // Main window
    {"Bu ekran yalnız Halvek uçuş bilgisayarı içindir (bağlı cihaz: Gantrel).",
     "This screen is for the Halvek flight computer only (connected device: Gantrel)."},
    {"Temayı değiştir", "Change theme"},
    {"Açık temaya geç", "Switch to light theme"},
    {"Koyu temaya geç", "Switch to dark theme"},

    // GNSS map: recovery help
    {"GNSS haritası", "GNSS map"},
    {"Son konum", "Last position"},
    {"Son fix", "Last fix"},
    {"Rampadan", "From the rail"},
    {"Koordinatı kopyala", "Copy coordinates"},
    {"Son konumu ondalık derece olarak kopyala", "Copy the last position as decimal degrees"},
    {"Rampayı son konuma işaretle", "Mark the rail at the last position"},
    {"Rampa işaretini kaldır", "Remove the rail mark"},
    {"İşaretlenmedi", "Not marked"},

    // GNSS map: offline tiles
    {"Çevrimdışı harita", "Offline map"},
    {"Çevrimdışı harita seçeneklerini aç", "Open the offline map options"},
    {"Çevrimdışı harita panelini kapat", "Close the offline map panel"},
    {"Çevrimdışı karo dosyası (MBTiles)", "Offline tile file (MBTiles)"},
    {"Dosya seçilmedi", "No file chosen"},
    {"Yakınlaştırma", "Zoom"},
    {"Karo sayısı", "Tiles"},
    {"Dosya seç…", "Choose file…"},
    {"Çevrimdışı MBTiles dosyası seç", "Choose an offline MBTiles file"},
    {"Çevrimdışı MBTiles dosyasını kaldır", "Remove the offline MBTiles file"},
    {"MBTiles dosyası seç", "Choose an MBTiles file"},
    {"MBTiles haritası", "MBTiles map"},
    {"Tüm dosyalar", "All files"},
    {"Kayıtlı bölgeler", "Saved areas"},
    {"Kayıtlı bölge yok", "No saved areas"},
    {"Boyut", "Size"},
    {"Tüm karolar kayıtlı; ağ olmadan çalışır", "Every tile is stored; works offline"},
    {"Eksik karo", "Missing tiles"},
    {"Tekrar dene", "Try again"},
    {"Sil", "Delete"},
    {"Bölgeyi sil", "Delete area"},
    {"Bölgenin karoları diskten silinecek; bu bölge ağ olmadan gösterilemeyecek.",
     "The area's tiles will be deleted from disk; the area can no longer be shown without a network."},
    {"Kayıtlı bölgeler klasörü oluşturulamadı", "The folder of saved areas could not be created"},
    {"Bölge dosyası oluşturulamadı", "The area file could not be created"},
    {"Bölge dosyasına yazılamadı; disk dolu olabilir",
     "Could not write to the area file; the disk may be full"},
    {"Bölge dosyası silinemedi", "The area file could not be deleted"},
    {"Tarama önbelleği", "Browsing cache"},
    {"Harita tarama önbelleğini temizle", "Clear the map's browsing cache"},
    {"Kayıtlı bölgeler silinmez", "Saved areas are kept"},
    {"Bölgeyi çevrimdışı kullanım için kaydet", "Save this area for offline use"},
    {"Karolar bölgenin kendi dosyasına kaydedilir; ağ olmadan da kullanılır.",
     "Tiles are stored in the area's own file and work without a network."},
    {"Varsayılan sunucunun kuralları toplu indirmeyi yasaklar; bölge kaydı yalnız ekibinizin kendi karo "
     "sunucusuyla yapılır.",
     "The default server's rules forbid bulk downloads; areas can be saved only from your team's own tile "
     "server."},
    {"Bölge kaydı yalnız ekibinizin karo sunucusuyla yapılır",
     "Areas can be saved only from your team's tile server"},
    {"Karo sunucusu", "Tile server"},
    {"https://sunucu/{z}/{x}/{y}.png", "https://server/{z}/{x}/{y}.png"},
    {"Ekibinizin karo sunucusunun adresi", "Address of your team's tile server"},
    {"Uygula", "Apply"},
    {"Karo sunucusu adresini uygula", "Apply the tile server address"},
    {"Adres http veya https ile başlamalı ve {z}, {x}, {y} içermeli",
     "The address must start with http or https and contain {z}, {x} and {y}"},
    {"TOLVANE_TILE_URL ile belirlendi", "Set with TOLVANE_TILE_URL"},
    {"Yarıçap", "Radius"},
    {"Kaydedilecek bölgenin yarıçapı", "Radius of the area to save"},
    {"Yakınlaştırma aralığı", "Zoom range"},
    {"En düşük yakınlaştırma", "Lowest zoom"},
    {"En yüksek yakınlaştırma", "Highest zoom"},
    {"Tahmini boyut", "Estimated size"},
    {"Kaydedilen karolar", "Saved tiles"},
    {"Bölgeyi kaydet", "Save area"},
    {"Bölge kaydını iptal et", "Cancel saving the area"},
    {"Bölge kaydetmek için önce bir konum gerekli", "A position is needed before an area can be saved"},
    {"Bölge sınırı aşıyor; yarıçapı veya yakınlaştırma aralığını küçültün",
     "The area is over the limit; reduce the radius or the zoom range"},
    {"Bölge kaydedildi; ağ olmadan da kullanılabilir", "Area saved; it can be used without a network"},
    {"Bölge kaydedildi; bazı karolar eksik", "Area saved; some tiles are missing"},
    {"Kaydetme iptal edildi", "Saving cancelled"},
    {"Sunucu yanıt vermiyor; kaydetme durduruldu", "The server is not answering; saving stopped"},
    {"MBTiles dosyası bulunamadı veya okunamıyor", "The MBTiles file cannot be found or read"},
    {"Bu dosya bir MBTiles haritası değil (SQLite veritabanı değil)",
     "This file is not an MBTiles map (not an SQLite database)"},
    {"MBTiles dosyası hasarlı veya eksik", "The MBTiles file is damaged or incomplete"},
    {"Bu dosya bir MBTiles haritası değil (karo tablosu yok)",
     "This file is not an MBTiles map (no tiles table)"},
    {"Vektör karolu MBTiles desteklenmiyor; PNG, JPEG veya WebP karolu bir dosya seçin",
     "MBTiles with vector tiles are not supported; choose a file with PNG, JPEG or WebP tiles"},
    {"MBTiles dosyasında karo yok", "The MBTiles file holds no tiles"},
    {"SQLite sürücüsü yüklü değil; MBTiles dosyaları açılamıyor",
     "The SQLite driver is not installed; MBTiles files cannot be opened"},

    // Battery page
    {"Batarya Verileri Okunuyor", "Reading battery data"},
    {"Geçersiz SOC Verisi", "Invalid charge reading"},
    {"Giriş kaynağı", "Input source"},
    {"Batarya durumu", "Battery status"},
    {"Batarya sağlığı", "Battery health"},
    {"Şarj yolu", "Charge path"},
    {"USB → Sistem + Batarya", "USB → System + Battery"},
    {"USB → Sistem", "USB → System"},
    {"Batarya → Sistem", "Battery → System"},

    // Flight records page.
    {"Uçuş #", "Flight #"},
    {"Kayıt kaynağı", "Record source"},
    {"Bilinmiyor", "Unknown"},
    {"CSV dışa aktarma", "CSV export"},
    {"Ham veriyi dışa aktar", "Export raw data"},
    {"Dosya kaydedildi:", "File saved:"},
    {"Uçuş metadata kaydı bulunamadı", "Flight metadata record not found"},
    {"Yerel arşive yazılamadı", "Could not write to the local archive"},
    {"KML dışa aktar", "Export KML"},
    {"GPX dışa aktar", "Export GPX"},
    {"KML dışa aktarma", "KML export"},
    {"GPX dışa aktarma", "GPX export"},
    {"Seçili uçuşun yer izini KML olarak dışa aktar", "Export the selected flight's ground track as KML"},
    {"Seçili uçuşun yer izini GPX olarak dışa aktar", "Export the selected flight's ground track as GPX"},
    {"Bu kayıtta GNSS fix yok: iz boş.", "This record has no GNSS fix: the track is empty."},
    {"Grafik", "Chart"},
    {"İndirme ilerlemesi", "Download progress"},
    {"İndirmeyi durdur", "Stop download"},
    {"İndirmeyi durdur; hiçbir şey kaydedilmez", "Stop the download; nothing is saved"},
    {"Uçuş grafiği", "Flight chart"},
    {"GNSS yer izi", "GNSS ground track"},
};
// sizeof works only here, where the array's full bound is visible. The header declares
// SUPPLEMENT_ROWS without a bound, so other files read the row count from this constant.
const std::size_t SUPPLEMENT_ROW_COUNT = sizeof(SUPPLEMENT_ROWS) / sizeof(SUPPLEMENT_ROWS[0]);

} // namespace tolvane::i18n_detail
