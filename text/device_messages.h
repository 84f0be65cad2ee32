#pragma once

// The texts the device layer composes (log lines, request results, link
// errors), many of them with figures in them. The device layer writes them
// in Turkish without its letters; this table holds each one as the operator
// reads it, in Turkish with its letters and in English, so that a message
// is shown whole in one language whatever figures it carries.
//
// A row's Turkish text marks its parts: %1 to %9 are figures or names,
// kept as they are; %m is a message of its own (translated in turn). The
// English text uses the same marks; "%1{record|records}" writes the first
// word when figure %1 is 1 and the second otherwise.

#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

struct DeviceMessageRow {
    const char *turkish;
    const char *english;
};

// Every row, in the order they are tried.
const DeviceMessageRow *device_message_rows(std::size_t *count);

// The device layer's spelling of a Turkish text: its Turkish letters folded
// to their plain Latin letters (ç c, ğ g, ı i, İ I, ö o, ş s, ü u).
QString fold_turkish_letters(const QString &text);

// Restores the Turkish letters of every device message in `text` (the
// parts between the marks, wherever they occur).
QString repair_device_messages(const QString &text);

// The English of a whole device message in Turkish, or nothing when `text`
// is none of them; `translate_message` translates the %m part.
std::optional<QString>
translate_device_message(const QString &text,
                         const std::function<QString(const QString &)> &translate_message);

} // namespace tolvane
