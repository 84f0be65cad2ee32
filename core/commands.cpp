/*
 * Implements the lookups of the protocol vocabulary: linear searches over constexpr tables that
 * map command codes, error codes, flight states and device models to names or labels, falling back
 * to hexadecimal text for unknown numbers. ProtocolError builds its what() text once, at
 * construction, through display_text. That text is a text code taken as given, or the message of a
 * known numeric code, or the unknown-code text, with any detail appended.
 */
#include "core/commands.h"

namespace tolvane {

namespace {

// Pairs a command with its enumerator spelling; CMD_NAMES lists the same 21 commands as ALL_CMDS.
struct CmdName {
    Cmd cmd;
    const char *name;
};

constexpr std::array<CmdName, 21> CMD_NAMES = {{
    {Cmd::IDENTIFY, "IDENTIFY"},
    {Cmd::PING, "PING"},
    {Cmd::ENTER_CONFIG, "ENTER_CONFIG"},
    {Cmd::EXIT_CONFIG, "EXIT_CONFIG"},
    {Cmd::RESET, "RESET"},
    {Cmd::GET_CONFIG, "GET_CONFIG"},
    {Cmd::SET_CONFIG, "SET_CONFIG"},
    {Cmd::GET_LORA, "GET_LORA"},
    {Cmd::SET_LORA, "SET_LORA"},
    {Cmd::GET_RTC, "GET_RTC"},
    {Cmd::SET_RTC, "SET_RTC"},
    {Cmd::GET_STATUS, "GET_STATUS"},
    {Cmd::GET_POWER, "GET_POWER"},
    {Cmd::GET_SENSORS, "GET_SENSORS"},
    {Cmd::GET_GNSS, "GET_GNSS"},
    {Cmd::GET_FLIGHTS, "GET_FLIGHTS"},
    {Cmd::DOWNLOAD_FLIGHT, "DOWNLOAD_FLIGHT"},
    {Cmd::ERASE_FLIGHTS, "ERASE_FLIGHTS"},
    {Cmd::PYRO_ARM, "PYRO_ARM"},
    {Cmd::PYRO_FIRE, "PYRO_FIRE"},
    {Cmd::PYRO_DISARM, "PYRO_DISARM"},
}};

// Indexed by the error value minus one, so the order must follow ErrCode values 1 to 9.
constexpr std::array<const char *, 9> ERR_NAMES = {
    "ERR_CRC",   "ERR_UNKNOWN_CMD", "ERR_NOT_CONFIG", "ERR_RANGE", "ERR_EEPROM",
    "ERR_FLASH", "ERR_STATE",       "ERR_PYRO",       "ERR_BUSY",
};

// Masks to the low byte and pads to two digits: 10 gives "0x0A", 0x1FF gives "0xFF".
QString hex2(int code)
{
    return QStringLiteral("0x") +
           QString::number(code & 0xFF, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// A text code wins over everything else. A numeric code uses its table message when err is set,
// otherwise the unknown-code text.
QString display_text(const std::variant<int, QString> &code, const std::optional<ErrCode> &err,
                     const QString &detail)
{
    QString head;
    if (const auto *text = std::get_if<QString>(&code)) {
        head = *text;
    } else if (err) {
        head = error_message(err_code_value(*err));
        if (head.isEmpty())
            head = err_code_name(*err);
    } else {
        head = unknown_error_text(std::get<int>(code));
    }
    // A detail of "flash dolu" on code 6 yields "Flash okuma/yazma/silme hatasi: flash dolu".
    if (!detail.isEmpty())
        head += QStringLiteral(": ") + detail;
    return head;
}

} // namespace

std::optional<Cmd> cmd_from_code(int code)
{
    for (const auto &entry : CMD_NAMES)
        if (cmd_code(entry.cmd) == code)
            return entry.cmd;
    return std::nullopt;
}

QString cmd_name(int code)
{
    for (const auto &entry : CMD_NAMES)
        if (cmd_code(entry.cmd) == code)
            return QString::fromLatin1(entry.name);
    // A code that is not a command, such as 0x99, comes back as "0x99".
    return hex2(code);
}

bool is_non_config_cmd(int code)
{
    for (Cmd cmd : NON_CONFIG_CMDS)
        if (cmd_code(cmd) == code)
            return true;
    return false;
}

std::optional<ErrCode> err_code_from_int(int code)
{
    for (const auto &entry : ERR_MESSAGES_TR)
        if (err_code_value(entry.code) == code)
            return entry.code;
    return std::nullopt;
}

QString err_code_name(ErrCode err)
{
    // Value 1 maps to index 0 ("ERR_CRC"); a value outside 1 to 9 falls through to the
    // unknown-code text.
    const int index = err_code_value(err) - 1;
    if (index >= 0 && index < int(ERR_NAMES.size()))
        return QString::fromLatin1(ERR_NAMES[index]);
    return unknown_error_text(err_code_value(err));
}

QString unknown_error_text(int code)
{
    // Two upper-case hexadecimal digits at least; a code that does not fit a
    // byte (only possible from the application's side) keeps all its digits.
    const QString digits =
        QString::number(code < 0 ? 0 : code, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    return QStringLiteral("Bilinmeyen hata (0x%1)").arg(digits);
}

QString error_message(int code)
{
    for (const auto &entry : ERR_MESSAGES_TR)
        if (err_code_value(entry.code) == code)
            return QString::fromLatin1(entry.text);
    return unknown_error_text(code);
}

std::optional<FlightState> flight_state_from_int(int value)
{
    // UNKNOWN is checked first because FLIGHT_STATE_LABELS_TR has no entry for it.
    if (value == flight_state_value(FlightState::UNKNOWN))
        return FlightState::UNKNOWN;
    for (const auto &entry : FLIGHT_STATE_LABELS_TR)
        if (flight_state_value(entry.state) == value)
            return entry.state;
    return std::nullopt;
}

QString flight_state_label(int value)
{
    for (const auto &entry : FLIGHT_STATE_LABELS_TR)
        if (flight_state_value(entry.state) == value)
            return QString::fromLatin1(entry.label);
    // Empty for UNKNOWN and for any value outside the table.
    return {};
}

std::optional<DeviceModel> device_model_from_int(int value)
{
    for (const auto &entry : DEVICE_MODEL_LABELS)
        if (device_model_value(entry.model) == value)
            return entry.model;
    return std::nullopt;
}

QString device_model_label(int value)
{
    for (const auto &entry : DEVICE_MODEL_LABELS)
        if (device_model_value(entry.model) == value)
            return QString::fromLatin1(entry.label);
    // Empty for a model byte not in DEVICE_MODEL_LABELS, for example 0 or 3.
    return {};
}

ProtocolError::ProtocolError(int code, const QString &message)
    : std::runtime_error(display_text(code, err_code_from_int(code), message).toStdString()), _code(code),
      _err(err_code_from_int(code)), _message(message)
{
}

ProtocolError::ProtocolError(const QString &code, const QString &message)
    : std::runtime_error(display_text(code, std::nullopt, message).toStdString()), _code(code),
      _message(message)
{
}

std::optional<int> ProtocolError::numeric_code() const
{
    // Only a numeric code yields a value; a text code gives nullopt.
    if (const auto *n = std::get_if<int>(&_code))
        return *n;
    return std::nullopt;
}

} // namespace tolvane
