/*
 * Derives display and summary values from the service's result types: a refusal's code narrowed to
 * ErrCode, text names of outcomes, the log text and level of a pyro event, and a download's
 * percentage, rate and time left. Each function reads only its own struct and keeps no state.
 */
#include "core/device_service_types.h"

#include <algorithm>

namespace tolvane {

std::optional<ErrCode> RequestResult::error_code() const
{
    // Only codes from ERR_CRC to ERR_BUSY inclusive become an ErrCode; 0 and any code outside that
    // span give nullopt.
    if (device_error >= int(ErrCode::ERR_CRC) && device_error <= int(ErrCode::ERR_BUSY))
        return ErrCode(device_error);
    return std::nullopt;
}

QString outcome_name(RequestOutcome outcome)
{
    switch (outcome) {
    case RequestOutcome::Ok:
        return QStringLiteral("ok");
    case RequestOutcome::Refused:
        return QStringLiteral("refused");
    case RequestOutcome::TimedOut:
        return QStringLiteral("timed_out");
    case RequestOutcome::Mismatch:
        return QStringLiteral("mismatch");
    case RequestOutcome::Dropped:
        return QStringLiteral("dropped");
    case RequestOutcome::LinkLost:
        return QStringLiteral("link_lost");
    case RequestOutcome::Busy:
        return QStringLiteral("busy");
    case RequestOutcome::Failed:
        // Failed, and any value outside the enumerators, falls through to the return after the
        // switch.
        break;
    }
    return QStringLiteral("failed");
}

QString PyroEvent::text() const
{
    switch (kind) {
    case Kind::Armed:
        return QStringLiteral("ARM:%1:%2:%3").arg(channel).arg(token).arg(auto_disarm_s);
    case Kind::Fired:
        return QStringLiteral("FIRE:%1").arg(channel);
    case Kind::ArmUnknown:
        return QStringLiteral("ARM_UNKNOWN:%1").arg(channel);
    case Kind::Disarmed:
        break;
    }
    return QStringLiteral("DISARM");
}

QString PyroEvent::level() const
{
    switch (kind) {
    case Kind::Armed:
        return QStringLiteral("warn");
    case Kind::Fired:
    case Kind::ArmUnknown:
        return QStringLiteral("err");
    case Kind::Disarmed:
        break;
    }
    return QStringLiteral("info");
}

int DownloadProgress::percent() const
{
    if (total <= 0)
        return 0;
    // Integer division truncates: 999 of 1000 bytes gives 99, and more received than announced
    // clamps to 100.
    return int(std::clamp<qint64>(received * 100 / total, 0, 100));
}

double DownloadProgress::rate() const
{
    return elapsed_s > 0 && received > 0 ? double(received) / elapsed_s : 0.0;
}

double DownloadProgress::seconds_left() const
{
    const double r = rate();
    if (r <= 0 || total <= 0)
        return -1.0;
    // Example: 600 of 1000 bytes after 2 s is a rate of 300 B/s, so 400 / 300 gives about 1.33 s;
    // bytes received past the total count as none left.
    return double(std::max<qint64>(0, total - received)) / r;
}

} // namespace tolvane
