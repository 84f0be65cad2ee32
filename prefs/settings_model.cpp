/*
 * Builds the preference registry once, on first use, from two row helpers and one hand-built
 * Number row, then answers lookups by key through a hash built lazily over that same vector. Rows
 * keep the order they are pushed in, and that order is the registry order that setting_keys and
 * callers see. The hash stores pointers into the static vector. Those pointers stay valid because
 * the vector is const and is never changed after it is built.
 */
#include "prefs/settings_model.h"

#include <QHash>

namespace tolvane {

// Converts each option value to text, in option order. A row without options, such as the Number
// row for decimals, gives an empty list.
QStringList SettingDef::option_values() const
{
    QStringList values;
    values.reserve(options.size());
    for (const SettingOption &option : options)
        values.append(option.value.toString());
    return values;
}

// Compares by text rather than by QVariant equality, so an int 1 and the string "1" match the same
// option. The first matching option wins. When nothing matches, the result is an empty QString.
QString SettingDef::option_label(const QVariant &value) const
{
    const QString text = value.toString();
    for (const SettingOption &option : options) {
        if (option.value.toString() == text)
            return option.label;
    }
    return {};
}

namespace {

// Builds a Choice row. Key and section arrive as Latin-1 char arrays, which the KEY_ constants
// are. minimum and maximum stay 0, available stays true and depends_on stays empty. Callers add
// hint and description afterwards through rows.back().
SettingDef choice(const char *key, const char *section, const QString &group, const QString &title,
                  const QString &default_value, QList<SettingOption> options, SettingControl control)
{
    SettingDef def;
    def.key = QString::fromLatin1(key);
    def.section = QString::fromLatin1(section);
    def.group = group;
    def.title = title;
    def.kind = SettingKind::Choice;
    def.default_value = default_value;
    def.options = std::move(options);
    def.control = control;
    return def;
}

// Builds a Toggle row. The default is stored as a bool, so the preference's type is bool. The row
// has no options, and its control is fixed to Auto, which is the switch.
SettingDef toggle(const char *key, const char *section, const QString &group, const QString &title,
                  bool default_value)
{
    SettingDef def;
    def.key = QString::fromLatin1(key);
    def.section = QString::fromLatin1(section);
    def.group = group;
    def.title = title;
    def.kind = SettingKind::Toggle;
    def.default_value = default_value;
    def.control = SettingControl::Auto;
    return def;
}

// Group subheadings are shared texts, so rows in the same group compare equal on `group`. Section
// is one of "general", "units" or "data". Each push_back is followed at once by edits through
// rows.back(). Moving those edits after a later push_back would put them on the wrong row.
std::vector<SettingDef> build_registry()
{
    const QString ui = QStringLiteral("Arayüz");
    const QString startup = QStringLiteral("Açılış");
    const QString connection = QStringLiteral("Cihaz bağlantısı");
    const QString units = QStringLiteral("Ölçüm birimleri");
    const QString place_time = QStringLiteral("Konum ve zaman");
    const QString flights = QStringLiteral("Uçuş kayıtları");

    std::vector<SettingDef> rows;

    // The default must be one of the option values, here the first one listed. The same holds for
    // every Choice row below.
    rows.push_back(choice(
        KEY_LANGUAGE, "general", ui, QStringLiteral("Dil"), QStringLiteral("tr"),
        {{QStringLiteral("tr"), QStringLiteral("Türkçe")}, {QStringLiteral("en"), QStringLiteral("English")}},
        SettingControl::Segmented));
    rows.back().hint = QStringLiteral("Arayüz ve durum metinlerinin dili");
    rows.back().description =
        QStringLiteral("Arayüz metinleri ve canlı durum yazıları seçilen dille gösterilir.");

    rows.push_back(choice(KEY_THEME, "general", ui, QStringLiteral("Tema"), QStringLiteral("system"),
                          {{QStringLiteral("system"), QStringLiteral("Sistem")},
                           {QStringLiteral("light"), QStringLiteral("Açık")},
                           {QStringLiteral("dark"), QStringLiteral("Koyu")}},
                          SettingControl::Segmented));
    rows.back().hint = QStringLiteral("Sistem, açık veya koyu görünüm");
    rows.back().description = QStringLiteral("Sistem teması işletim sisteminin açık/koyu tercihini izler.");

    rows.push_back(toggle(KEY_SIDEBAR_REMEMBER, "general", ui, QStringLiteral("Sol menüyü hatırla"), true));
    rows.back().hint = QStringLiteral("Menü genişliği açılışta korunur");
    rows.back().description =
        QStringLiteral("Menü genişletilmiş bırakıldıysa sonraki açılışta da genişletilir.");

    rows.push_back(
        toggle(KEY_REMEMBER_LAST, "general", startup, QStringLiteral("Son sayfayı hatırla"), true));
    rows.back().hint = QStringLiteral("Kapatıldığı sayfayla yeniden açılır");
    rows.back().description = QStringLiteral("Tolvane, kapatıldığındaki sayfayla yeniden açılır.");

    rows.push_back(choice(KEY_STARTUP_ROUTE, "general", startup, QStringLiteral("Başlangıç"),
                          QStringLiteral("connection"),
                          {{QStringLiteral("connection"), QStringLiteral("Bağlantı")},
                           {QStringLiteral("configuration"), QStringLiteral("Konfigürasyon")},
                           {QStringLiteral("sensors"), QStringLiteral("Sensörler")},
                           {QStringLiteral("gnss"), QStringLiteral("GNSS")},
                           {QStringLiteral("lora"), QStringLiteral("LoRa")},
                           {QStringLiteral("battery"), QStringLiteral("Batarya")},
                           {QStringLiteral("logs"), QStringLiteral("Uçuş Kayıtları")}},
                          SettingControl::Select));
    // The leading '!' makes this row usable only while navigation/remember_last is off. The key is
    // written out as a literal here instead of using KEY_REMEMBER_LAST, so renaming that key means
    // updating this text too.
    rows.back().depends_on = QStringLiteral("!navigation/remember_last");
    rows.back().hint = QStringLiteral("Açılışta gösterilecek sayfa");
    rows.back().description = QStringLiteral("Son sayfayı hatırlama kapalıyken açılışta gösterilecek sayfa.");

    rows.push_back(
        toggle(KEY_AUTO_SCAN, "general", connection, QStringLiteral("Açılışta otomatik tara"), true));
    rows.back().hint = QStringLiteral("USB cihazları açılışta aranır");
    rows.back().description = QStringLiteral("Tolvane açıldığında kullanılabilir USB cihazlarını arar.");

    rows.push_back(
        toggle(KEY_REMEMBER_LAST_DEVICE, "general", connection, QStringLiteral("Son cihazı hatırla"), true));
    rows.back().hint = QStringLiteral("Kimlik sonraki oturum için saklanır");
    rows.back().description =
        QStringLiteral("Cihaz kimliğini ve bağlantı bilgisini sonraki oturum için saklar.");

    rows.push_back(
        toggle(KEY_AUTO_RECONNECT, "general", connection, QStringLiteral("Otomatik yeniden bağlan"), false));
    rows.back().hint = QStringLiteral("Bağlantı koparsa aynı cihaza yeniden bağlanır");
    rows.back().description =
        QStringLiteral("Bağlantı beklenmedik biçimde koparsa aynı port iki dakika boyunca "
                       "yeniden denenir; yalnız aynı cihaz kabul edilir.");

    // The unit rows store short codes such as "m", "ft" or "kmh". Only the labels are for display.
    rows.push_back(choice(KEY_UNITS_ALTITUDE, "units", units, QStringLiteral("İrtifa"), QStringLiteral("m"),
                          {{QStringLiteral("m"), QStringLiteral("Metre (m)")},
                           {QStringLiteral("ft"), QStringLiteral("Feet (ft)")}},
                          SettingControl::Segmented));
    rows.back().hint = QStringLiteral("Metre veya feet");
    rows.back().description = QStringLiteral("İrtifa ölçümlerinin birimi.");

    rows.push_back(choice(
        KEY_UNITS_SPEED, "units", units, QStringLiteral("Hız"), QStringLiteral("ms"),
        {{QStringLiteral("ms"), QStringLiteral("m/s")}, {QStringLiteral("kmh"), QStringLiteral("km/h")}},
        SettingControl::Segmented));
    rows.back().hint = QStringLiteral("Saniyede metre veya saatte kilometre");
    rows.back().description = QStringLiteral("Hız ölçümlerinin birimi.");

    rows.push_back(
        choice(KEY_UNITS_TEMPERATURE, "units", units, QStringLiteral("Sıcaklık"), QStringLiteral("c"),
               {{QStringLiteral("c"), QStringLiteral("°C")}, {QStringLiteral("f"), QStringLiteral("°F")}},
               SettingControl::Segmented));
    rows.back().hint = QStringLiteral("Celsius veya Fahrenheit");
    rows.back().description = QStringLiteral("Sıcaklık ölçümlerinin birimi.");

    rows.push_back(choice(KEY_UNITS_PRESSURE, "units", units, QStringLiteral("Basınç"), QStringLiteral("hpa"),
                          {{QStringLiteral("hpa"), QStringLiteral("hPa")},
                           {QStringLiteral("kpa"), QStringLiteral("kPa")},
                           {QStringLiteral("mbar"), QStringLiteral("mBar")}},
                          SettingControl::Segmented));
    rows.back().hint = QStringLiteral("Barometre okumalarının birimi");
    rows.back().description = QStringLiteral("Basınç ölçümlerinin birimi.");

    // Section is "units" but the group is place_time. The row therefore appears in the units
    // section under the place-and-time subheading, together with the date, time and decimal rows.
    rows.push_back(choice(KEY_UNITS_COORDINATES, "units", place_time, QStringLiteral("Koordinat"),
                          QStringLiteral("dd"),
                          {{QStringLiteral("dd"), QStringLiteral("Ondalık derece")},
                           {QStringLiteral("ddm"), QStringLiteral("Derece ve dakika")},
                           {QStringLiteral("dms"), QStringLiteral("Derece, dakika, saniye")}},
                          SettingControl::Select));
    rows.back().hint = QStringLiteral("Enlem ve boylam gösterimi");
    rows.back().description = QStringLiteral("Enlem ve boylam gösterim biçimi.");

    // The stored values are the format patterns themselves. The labels spell the same order with
    // Turkish letters.
    rows.push_back(choice(KEY_UNITS_DATE_FORMAT, "units", place_time, QStringLiteral("Tarih"),
                          QStringLiteral("dd.MM.yyyy"),
                          {{QStringLiteral("dd.MM.yyyy"), QStringLiteral("GG.AA.YYYY")},
                           {QStringLiteral("yyyy-MM-dd"), QStringLiteral("YYYY-AA-GG")},
                           {QStringLiteral("MM/dd/yyyy"), QStringLiteral("AA/GG/YYYY")}},
                          SettingControl::Select));
    rows.back().hint = QStringLiteral("Gün, ay ve yıl sıralaması");
    rows.back().description = QStringLiteral("Tarihlerin gösterim biçimi.");

    // "24" and "12" are stored as strings, because the default is a QString. Readers must compare
    // text, not numbers.
    rows.push_back(choice(KEY_UNITS_TIME_FORMAT, "units", place_time, QStringLiteral("Saat"),
                          QStringLiteral("24"),
                          {{QStringLiteral("24"), QStringLiteral("24 saat")},
                           {QStringLiteral("12"), QStringLiteral("12 saat")}},
                          SettingControl::Segmented));
    rows.back().hint = QStringLiteral("12 veya 24 saat düzeni");
    rows.back().description = QStringLiteral("Saatlerin gösterim biçimi.");

    {
        // Built by hand because neither helper makes a Number row. The default is the int 1 and
        // the range is 0..3, with no options. With a Segmented control this gives one segment per
        // whole number in the range, four segments in all (0, 1, 2, 3).
        SettingDef def;
        def.key = QString::fromLatin1(KEY_UNITS_DECIMALS);
        def.section = QStringLiteral("units");
        def.group = place_time;
        def.title = QStringLiteral("Ondalık");
        def.kind = SettingKind::Number;
        def.default_value = 1;
        def.minimum = 0;
        def.maximum = 3;
        def.control = SettingControl::Segmented;
        def.hint = QStringLiteral("Ölçüm değerlerindeki basamak sayısı");
        def.description = QStringLiteral("Ölçüm değerlerinde gösterilecek ondalık basamak sayısı.");
        rows.push_back(def);
    }

    // This is the only row in the "data" section.
    rows.push_back(
        toggle(KEY_AUTO_ARCHIVE_FLIGHTS, "data", flights, QStringLiteral("İndirilenleri arşivle"), true));
    rows.back().hint = QStringLiteral("İndirilen uçuşlar yerel arşive yazılır");
    rows.back().description =
        QStringLiteral("İndirilen uçuş kayıtlarını yerel arşive yazar; kapalıyken kayıt "
                       "yalnızca oturum boyunca incelenebilir.");
    // Seventeen rows, one for each registry KEY_ constant in settings_model.h.
    return rows;
}

} // namespace

const std::vector<SettingDef> &setting_registry()
{
    // A function-local static, so the registry is built exactly once on the first call, as the C++
    // rules for such statics require even for concurrent first calls. Every later call returns the
    // same vector.
    static const std::vector<SettingDef> registry = build_registry();
    return registry;
}

const SettingDef *find_setting(const QString &key)
{
    // Built on the first find_setting call. If two definitions shared a key, QHash::insert would
    // keep the last one. The shown rows have no duplicates.
    static const QHash<QString, const SettingDef *> index = [] {
        QHash<QString, const SettingDef *> map;
        for (const SettingDef &def : setting_registry())
            map.insert(def.key, &def);
        return map;
    }();
    // Returns nullptr for any key outside the registry, including an empty key.
    return index.value(key, nullptr);
}

// Builds a new list on every call, in registry order.
QStringList setting_keys()
{
    QStringList keys;
    for (const SettingDef &def : setting_registry())
        keys.append(def.key);
    return keys;
}

} // namespace tolvane
