#pragma once

// Values the device service hands to its callers besides the device state:
// request ids and the typed outcome of every request, the pyro events, the
// reasons for refusing a device, download progress, the options of a
// connection and the state of an automatic reconnection.

#include "core/commands.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

// Names one queued request. Every request operation returns a new id
// (1, 2, ...; never reused by a service); 0 names no request (the reads of a
// connection's start-up and anything else the service does by itself).
using RequestId = quint64;

enum class RequestOutcome {
    Ok,       // done (a write: written and verified)
    Refused,  // the device answered with an error (device_error holds its code)
    TimedOut, // no answer in time
    Mismatch, // a verified write read back other values (mismatched names them)
    Dropped,  // never sent: no device, another device, or the connection ended first
    LinkLost, // the connection ended while the request was running
    Failed,   // anything else (an answer that cannot be used, a broken download)
    Busy,     // never sent: the device is busy with a flight download
};

// What a finished flight download lost on the way, as far as the log and
// the stream show it. A download that ends with flightDownloaded may still
// be incomplete: records that fail their check are left out of the series.
struct DownloadIntegrity {
    qint64 announced_records = 0; // record count of the download's first frame
    qint64 received_records = 0;  // whole records in the joined log
    qint64 dropped_records = 0;   // records that failed their check
    qint64 missing_records = 0;   // announced but not in the log
    qint64 missing_chunks = 0;    // gaps in the chunk numbers
    qint64 repeated_chunks = 0;   // chunks that came again (exact copies are left out of the log)

    // Records announced or received that are not in the series.
    qint64 unreadable_records() const { return dropped_records + missing_records; }
    bool complete() const { return unreadable_records() == 0 && missing_chunks == 0; }
};

// How one request ended. Exactly one arrives (requestFinished) for every id a
// request operation returned.
struct RequestResult {
    RequestId id = 0;
    QString tag; // the job: "write_config", "download", ...
    RequestOutcome outcome = RequestOutcome::Ok;
    // The device's error code of a refusal (ErrCode values; 0 when none).
    int device_error = 0;
    // For people, in the device layer's Turkish (the interface restores the
    // letters and translates it).
    QString text;
    // Keys whose read-back differed, in the written mapping's order.
    QStringList mismatched;
    // A download that delivered its flight: what it lost on the way.
    std::optional<DownloadIntegrity> integrity;

    bool ok() const { return outcome == RequestOutcome::Ok; }
    std::optional<ErrCode> error_code() const;
};

QString outcome_name(RequestOutcome outcome); // "ok", "refused", ...

// A pyro channel was armed, fired or disarmed by a request, or an arm's
// answer was lost, so the channel may be armed (the service then sends
// disarms until the device acknowledges one, and reports Disarmed with the
// arm's id when it does).
struct PyroEvent {
    enum class Kind { Armed, Fired, Disarmed, ArmUnknown };

    RequestId id = 0;
    Kind kind = Kind::Disarmed;
    int channel = -1;      // armed, fired and arm unknown; -1 for disarmed
    int token = 0;         // armed: the token a fire must quote
    int auto_disarm_s = 0; // armed: the device disarms by itself after this

    // "ARM:1:4660:10", "FIRE:1", "DISARM", "ARM_UNKNOWN:1" and the log
    // levels "warn", "err", "info", "err": the text form of the pyroEvent
    // signal.
    QString text() const;
    QString level() const;
};

// Why an identified device was refused (connectionRejected).
enum class RefusalReason {
    NotOurDevice,      // the identity's signature is not the family's
    UnknownModel,      // neither a flight computer nor a ground station
    FirmwareMismatch,  // a flight computer with another firmware than the one required
    BatteryMissing,    // a flight computer without a battery
    BatteryUnverified, // a flight computer whose fuel gauge cannot tell
    DifferentDevice,   // an automatic reconnection found another device on the port
    DeviceRefused,     // the device answered the identification with an error
};

// A download on its way (downloadProgress), at most about ten a second and
// once when all data is in.
struct DownloadProgress {
    RequestId id = 0;
    int flight_id = 0;
    qint64 received = 0;  // log bytes so far
    qint64 total = 0;     // log bytes announced by the device
    double elapsed_s = 0; // since the request was sent

    int percent() const; // 0..100; 0 while the size is unknown
    // Bytes per second so far (0 until something came), and the seconds
    // still to go at that rate (-1 while unknown).
    double rate() const;
    double seconds_left() const;
};

// What a connection does on its own. The caller reads the preferences; the
// service never opens the settings store.
struct ConnectionOptions {
    // Set the device clock to the computer's time at connection.
    bool sync_clock = true;
    // After a link loss (not a disconnect), connect again to the same port or
    // address and take the connection back when the same device answers.
    bool auto_reconnect = false;
};

// The automatic reconnection after a link loss (reconnectChanged).
struct ReconnectStatus {
    bool active = false;
    int attempt = 0;      // attempts started so far (the current one included)
    double next_in_s = 0; // until the next attempt; 0 while one runs
    QString device_id;    // the device being waited for
    QString port;         // the carrier's label
};

} // namespace tolvane

Q_DECLARE_METATYPE(tolvane::RequestResult)
Q_DECLARE_METATYPE(tolvane::PyroEvent)
Q_DECLARE_METATYPE(tolvane::RefusalReason)
Q_DECLARE_METATYPE(tolvane::DownloadProgress)
Q_DECLARE_METATYPE(tolvane::ReconnectStatus)
