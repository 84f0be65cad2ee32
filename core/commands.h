#pragma once

// The vocabulary of the device protocol: frame constants, command codes,
// error codes with their messages, flight states, device models and the
// error type for a refusal. Pure protocol: no carrier, thread or interface.
//
// Texts of this layer are Turkish without diacritics; the interface restores
// the letters before showing them.

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <stdexcept>
#include <variant>

namespace tolvane {

// ---- Frame constants (a contract with the device firmware) ----------------

inline constexpr quint8 SYNC0 = 0xA5;
inline constexpr quint8 SYNC1 = 0x5A;
inline constexpr quint8 PROTO_VER = 1;   // frame format version written into every frame
inline constexpr int HEADER_SIZE = 8;    // sync0 sync1 version flags cmd seq len(u16)
inline constexpr int MAX_PAYLOAD = 1024; // largest payload in bytes
inline constexpr int CRC_SIZE = 2;       // CRC-16 after the payload
inline constexpr int MAX_FRAME = HEADER_SIZE + MAX_PAYLOAD + CRC_SIZE; // 1034
inline constexpr quint8 FLAG_RESPONSE = 0x01;                          // set by the device in every answer
inline constexpr quint8 FLAG_ERROR = 0x02;            // set (with FLAG_RESPONSE) in an error answer
inline constexpr quint8 FLAG_CHUNK = 0x80;            // every frame of a chunked answer but the last
inline constexpr quint32 IDENTIFY_MAGIC = 0x51454E32; // "QEN2", device family signature

// ---- Command codes --------------------------------------------------------

enum class Cmd : quint8 {
    IDENTIFY = 0x01,
    PING = 0x02,
    ENTER_CONFIG = 0x03,
    EXIT_CONFIG = 0x04,
    RESET = 0x05,
    GET_CONFIG = 0x10,
    SET_CONFIG = 0x11,
    GET_LORA = 0x12,
    SET_LORA = 0x13,
    GET_RTC = 0x17,
    SET_RTC = 0x18,
    GET_STATUS = 0x20,
    GET_POWER = 0x21,
    GET_SENSORS = 0x22,
    GET_GNSS = 0x23,
    GET_FLIGHTS = 0x30,
    DOWNLOAD_FLIGHT = 0x31,
    ERASE_FLIGHTS = 0x32,
    PYRO_ARM = 0x40,
    PYRO_FIRE = 0x41,
    PYRO_DISARM = 0x42,
};

// Every command, in code order.
inline constexpr std::array<Cmd, 21> ALL_CMDS = {
    Cmd::IDENTIFY,        Cmd::PING,          Cmd::ENTER_CONFIG, Cmd::EXIT_CONFIG,
    Cmd::RESET,           Cmd::GET_CONFIG,    Cmd::SET_CONFIG,   Cmd::GET_LORA,
    Cmd::SET_LORA,        Cmd::GET_RTC,       Cmd::SET_RTC,      Cmd::GET_STATUS,
    Cmd::GET_POWER,       Cmd::GET_SENSORS,   Cmd::GET_GNSS,     Cmd::GET_FLIGHTS,
    Cmd::DOWNLOAD_FLIGHT, Cmd::ERASE_FLIGHTS, Cmd::PYRO_ARM,     Cmd::PYRO_FIRE,
    Cmd::PYRO_DISARM,
};

// The commands a device answers outside its configuration mode; every other
// command is refused there with ERR_NOT_CONFIG.
inline constexpr std::array<Cmd, 3> NON_CONFIG_CMDS = {Cmd::IDENTIFY, Cmd::PING, Cmd::ENTER_CONFIG};

constexpr int cmd_code(Cmd cmd)
{
    return static_cast<int>(cmd);
}
// The command with this code, or nullopt for a code that is not a command.
std::optional<Cmd> cmd_from_code(int code);
// "IDENTIFY", "GET_STATUS", ...; "0x{code:02X}" for a code that is not a command.
QString cmd_name(int code);
inline QString cmd_name(Cmd cmd)
{
    return cmd_name(cmd_code(cmd));
}
// True for the members of NON_CONFIG_CMDS.
bool is_non_config_cmd(int code);
inline bool is_non_config_cmd(Cmd cmd)
{
    return is_non_config_cmd(cmd_code(cmd));
}

// ---- Error codes ----------------------------------------------------------

enum class ErrCode : quint8 {
    ERR_CRC = 1,
    ERR_UNKNOWN_CMD = 2,
    ERR_NOT_CONFIG = 3,
    ERR_RANGE = 4,
    ERR_EEPROM = 5,
    ERR_FLASH = 6,
    ERR_STATE = 7,
    ERR_PYRO = 8,
    ERR_BUSY = 9,
};

struct ErrMessage {
    ErrCode code;
    const char *text; // ASCII
};

inline constexpr std::array<ErrMessage, 9> ERR_MESSAGES_TR = {{
    {ErrCode::ERR_CRC, "Frame CRC dogrulamasi basarisiz"},
    {ErrCode::ERR_UNKNOWN_CMD, "Taninmayan komut kodu"},
    {ErrCode::ERR_NOT_CONFIG, "Cihaz CONFIG modunda degil"},
    {ErrCode::ERR_RANGE, "Deger sinir disi"},
    {ErrCode::ERR_EEPROM, "EEPROM okuma/yazma hatasi"},
    {ErrCode::ERR_FLASH, "Flash okuma/yazma/silme hatasi"},
    {ErrCode::ERR_STATE, "Bu islem mevcut cihaz durumunda izinli degil"},
    {ErrCode::ERR_PYRO, "Pyro reddedildi (arm yok / token yanlis)"},
    {ErrCode::ERR_BUSY, "Cihaz mesgul"},
}};

constexpr int err_code_value(ErrCode err)
{
    return static_cast<int>(err);
}
// The ErrCode with this numeric value, or nullopt for an unknown code.
std::optional<ErrCode> err_code_from_int(int code);
// Enumerator name: "ERR_CRC", ...
QString err_code_name(ErrCode err);
// The text for an unknown code: "Bilinmeyen hata (0x0A)".
QString unknown_error_text(int code);
// The message of ERR_MESSAGES_TR for a known code, else unknown_error_text(code).
QString error_message(int code);

// ---- Flight states --------------------------------------------------------

enum class FlightState : qint8 {
    UNKNOWN = -1, // client-side only: the state after a disconnect
    IDLE = 0,
    READY = 1,
    ASCENT = 2,
    COAST = 3,
    DESCENT = 4,
    LANDED = 5,
    ERROR = 6,
    CONFIG = 7,
};

struct FlightStateLabel {
    FlightState state;
    const char *label;
};

// UNKNOWN has no label (the interface shows "—").
inline constexpr std::array<FlightStateLabel, 8> FLIGHT_STATE_LABELS_TR = {{
    {FlightState::IDLE, "Bosta"},
    {FlightState::READY, "Hazir (rampa)"},
    {FlightState::ASCENT, "Tirmanis"},
    {FlightState::COAST, "Serbest yukselme"},
    {FlightState::DESCENT, "Inis"},
    {FlightState::LANDED, "Indi"},
    {FlightState::ERROR, "Hata"},
    {FlightState::CONFIG, "Konfigurasyon modu"},
}};

constexpr int flight_state_value(FlightState state)
{
    return static_cast<int>(state);
}
// The state with this value (-1 to 7), or nullopt.
std::optional<FlightState> flight_state_from_int(int value);
// The label of FLIGHT_STATE_LABELS_TR; an empty string when the value has none.
QString flight_state_label(int value);
inline QString flight_state_label(FlightState state)
{
    return flight_state_label(flight_state_value(state));
}

// ---- Device models --------------------------------------------------------

enum class DeviceModel : quint8 {
    HALVEK = 1,  // flight computer
    GANTREL = 2, // LoRa ground station
};

struct DeviceModelLabel {
    DeviceModel model;
    const char *label;
};

inline constexpr std::array<DeviceModelLabel, 2> DEVICE_MODEL_LABELS = {{
    {DeviceModel::HALVEK, "Halvek"},
    {DeviceModel::GANTREL, "Gantrel"},
}};

constexpr int device_model_value(DeviceModel model)
{
    return static_cast<int>(model);
}
std::optional<DeviceModel> device_model_from_int(int value);
// "Halvek" / "Gantrel"; an empty string for a model byte that is not known.
QString device_model_label(int value);
inline QString device_model_label(DeviceModel model)
{
    return device_model_label(device_model_value(model));
}

// ---- Refusals -------------------------------------------------------------

// A refusal: an error answer of the device (numeric code plus detail text), or
// a refusal that the application decides itself while identifying a device
// (its complete text as the code). what() is the display text in UTF-8:
//   numeric code: ERR_MESSAGES_TR label (unknown code: "Bilinmeyen hata (0x..)")
//   text code:    the text
// followed by ": " and the detail when the detail is not empty.
class ProtocolError : public std::runtime_error {
public:
    explicit ProtocolError(int code, const QString &message = {});
    explicit ProtocolError(const QString &code, const QString &message = {});
    explicit ProtocolError(const char *code, const QString &message = {})
        : ProtocolError(QString::fromUtf8(code), message)
    {
    }

    // The numeric error code, or the complete text of an own refusal.
    const std::variant<int, QString> &code() const { return _code; }
    bool is_text_code() const { return std::holds_alternative<QString>(_code); }
    // The numeric code, or nullopt for a text code.
    std::optional<int> numeric_code() const;
    // The matching ErrCode; nullopt for a text code or an unknown number.
    std::optional<ErrCode> err() const { return _err; }
    // The detail text (may be empty).
    const QString &message() const { return _message; }
    // The display text (same as what(), as a QString).
    QString text() const { return QString::fromUtf8(what()); }

private:
    std::variant<int, QString> _code;
    std::optional<ErrCode> _err;
    QString _message;
};

} // namespace tolvane
