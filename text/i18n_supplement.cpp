// The supplement table: texts of this application that the exact table lacks.
//
// `translate` consults it right after the exact table and before the
// whole-text patterns, so a text the exact table also holds keeps the exact
// table's English. Device serials, port names, numbers and the brand names
// Halvek, Gantrel, Tolvane and DELVOR are never rows of their own.

#include "text/i18n.h"

namespace tolvane::i18n_detail {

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

    // Log lines of the device service, shown in the connection page's footer
    {"Cihaz saati esitlendi (SET_RTC)", "Device clock synchronized (SET_RTC)"},
    {"Uyarı: önceki bağlantı iş parçacığı kapanmadı", "Warning: the previous connection thread did not stop"},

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

    // Main window
    {"Bu ekran yalnız Halvek uçuş bilgisayarı içindir (bağlı cihaz: Gantrel).",
     "This screen is for the Halvek flight computer only (connected device: Gantrel)."},
    {"Temayı değiştir", "Change theme"},
    {"Açık temaya geç", "Switch to light theme"},
    {"Koyu temaya geç", "Switch to dark theme"},
};
const std::size_t SUPPLEMENT_ROW_COUNT = sizeof(SUPPLEMENT_ROWS) / sizeof(SUPPLEMENT_ROWS[0]);

} // namespace tolvane::i18n_detail
