// The device operations of the service worker: identification, polling
// reads, configuration, LoRa, clock, flight records and pyro.

#include "core/device_service_p.h"
#include "core/protocol_config.h"
#include "core/protocol_flight.h"
#include "core/protocol_telemetry.h"

#include <QtEndian>

namespace tolvane {

using namespace detail;

namespace {

// A missing or non-numeric value converts to 0 here, so an absent field in a decoded answer reads
// as zero rather than failing.
int to_int(const QVariant &v)
{
    return v.toInt();
}

// Every last_update, last_seen and rtc_read_at written in this file comes from this one clock, so
// their ages can be compared across sections.
double now_s()
{
    return now_stamp();
}

// The keys of `written`, in its order, whose read-back value differs or is
// missing (skip excepted).
QStringList mismatching_keys(const FieldMap &written, const FieldMap &read, const QString &skip = {})
{
    QStringList out;
    // Keys are visited in the order of `written`, so the error text lists them in the order the
    // caller sent them; e.g. written {a:1, b:2} against read {a:1} gives ["b"].
    for (const auto &[key, value] : written) {
        if (key == skip)
            continue;
        const QVariant back = read.value(key);
        // value() yields an invalid QVariant for a key the read-back lacks, so a key the device
        // dropped counts as a mismatch just like a changed value.
        if (!back.isValid() || !same_field_value(value, back))
            out << key;
    }
    return out;
}

QString error_text(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Only outcome and text are set; every other field of the result keeps its default.
RequestResult result(RequestOutcome outcome, const QString &text)
{
    RequestResult r;
    r.outcome = outcome;
    r.text = text;
    return r;
}

// After a verified configuration write: the sources whose every marked key
// was written with the marked value, and read back so, hold nothing unsent
// any more; the anonymous source is cleared by any verified write.
void clear_written_sources(DeviceState &s, const FieldMap &written, const FieldMap &read_back)
{
    // erase() returns the following iterator, so the loop advances only through the ternary below
    // and never skips or repeats an entry.
    for (auto it = s.unsent_edits.begin(); it != s.unsent_edits.end();) {
        bool sent = true;
        // The anonymous source (empty key) skips the check and stays marked as sent, so any
        // verified write clears it.
        if (!it.key().isEmpty()) {
            for (const auto &[key, value] : it.value()) {
                const QVariant back = read_back.value(key);
                // A marked key counts as sent only if the write carried it, with the marked value,
                // and the read-back holds that same value. Example: a source marks {x:5}; a write
                // of x:5 read back as 5 erases the source, while a write of x:4, or a write
                // without x, keeps it.
                if (!written.contains(key) || !same_field_value(value, written.value(key)) ||
                    !back.isValid() || !same_field_value(written.value(key), back)) {
                    sent = false;
                    break;
                }
            }
        }
        it = sent ? s.unsent_edits.erase(it) : std::next(it);
    }
    // config_dirty follows the sources left over, so it drops only when the last source is
    // cleared.
    s.config_dirty = !s.unsent_edits.isEmpty();
}

} // namespace

// ---- Identification ---------------------------------------------------------

void ServiceWorker::op_identify(bool startup)
{
    // Any exchange or decode failure propagates from here before anything is checked or stored.
    const Frame answer = transact(Cmd::IDENTIFY);
    const FieldMap id = decode_identify(answer.payload);

    // The signature is checked before anything else, so a foreign device is refused without
    // touching the state.
    if (id.value(QStringLiteral("magic")).toLongLong() != qint64(IDENTIFY_MAGIC))
        throw IdentityRefusal(RefusalReason::NotOurDevice,
                              QStringLiteral("Bu cihaz bir Halvek/Gantrel değil (kimlik imzası uyuşmadı)"));
    const int model = to_int(id.value(QStringLiteral("model")));
    // A model number outside the known set is refused before any per-model check runs.
    if (!device_model_from_int(model))
        throw IdentityRefusal(
            RefusalReason::UnknownModel,
            QStringLiteral("Tanınmayan cihaz modeli (%1); yalnız Halvek ve Gantrel desteklenir").arg(model));
    const int fw = to_int(id.value(QStringLiteral("fw_version")));
    const bool locked = id.value(QStringLiteral("bat_config_locked")).toBool();
    const bool determinate = id.value(QStringLiteral("bat_determinate")).toBool();
    // The firmware and battery checks below run only for that model; the other model passes
    // straight to storage.
    if (model == device_model_value(DeviceModel::HALVEK)) {
        // An exact match is required: both older and newer firmware are refused.
        if (fw != DeviceService::REQUIRED_HALVEK_FW) {
            const int need = DeviceService::REQUIRED_HALVEK_FW;
            // The versions are printed as high byte, a dot, then the low byte padded to two
            // digits; e.g. 0x0103 prints as "1.03".
            throw IdentityRefusal(
                RefusalReason::FirmwareMismatch,
                QStringLiteral("Halvek donanım yazılımınız (FW %1.%2) bu Tolvane sürümüyle uyumsuz. "
                               "Lütfen Halvek FW'nizi %3.%4 sürümüne güncelleyin.")
                    .arg((fw >> 8) & 0xFF)
                    .arg(fw & 0xFF, 2, 10, QLatin1Char('0'))
                    .arg((need >> 8) & 0xFF)
                    .arg(need & 0xFF, 2, 10, QLatin1Char('0')));
        }
        // This must come before the plain locked test: a locked configuration with a determinate
        // battery reading means no battery, while a locked one without a determinate reading means
        // the battery could not be checked.
        if (locked && determinate)
            throw IdentityRefusal(
                RefusalReason::BatteryMissing,
                QStringLiteral("Batarya algılanamadı — karta batarya takın.\n\n"
                               "Halvek yalnız USB ile çalıştırılmamalı, MAIN Power beslemesi takılı "
                               "olmadan bağlantı kurulmaz. Batarya paketini takıp yeniden bağlanın."));
        if (locked)
            throw IdentityRefusal(
                RefusalReason::BatteryUnverified,
                QStringLiteral("Batarya durumu doğrulanamadı (yakıt ölçer arızası).\n\n"
                               "Güvenlik gereği bağlantı kurulmadı: kartın bataryadan beslendiği "
                               "teyit edilemiyor. Kart servis gerektirebilir."));
    }
    // The device id is taken only after every refusal check has passed, and is compared against
    // the expected id only during start-up identification.
    const QString device_id = id.value(QStringLiteral("device_id")).toString();
    // A reconnection takes back only the device it lost: another board on
    // the same port must not inherit its pages, edits and requests.
    if (startup && !_conn->expect_device_id.isEmpty() && device_id != _conn->expect_device_id)
        throw IdentityRefusal(RefusalReason::DifferentDevice,
                              QStringLiteral("Yeniden baglanma reddedildi: portta baska bir cihaz var "
                                             "(beklenen %1, bulunan %2)")
                                  .arg(_conn->expect_device_id, device_id));

    // Every field below is written in one state update, so a reader never sees a mix of the old
    // and new device's identity.
    with_state([&](DeviceState &s) {
        DeviceInfo &info = s.info;
        info.model = model;
        info.model_name = device_model_label(model);
        info.device_id = device_id;
        info.hw_rev = to_int(id.value(QStringLiteral("hw_rev")));
        info.fw_version = fw;
        info.proto_version = to_int(id.value(QStringLiteral("proto_ver")));
        info.flight_count = to_int(id.value(QStringLiteral("flight_count")));
        const QVariant serial = id.value(QStringLiteral("sig_serial"));
        // An absent serial is stored as empty rather than as 0, so callers can tell "not reported"
        // from a real value.
        info.sig_serial = serial.isValid() ? std::optional<qint64>(serial.toLongLong()) : std::nullopt;
        // Fields the answer may lack get explicit defaults: status 0, signature not valid, battery
        // present.
        info.sig_status = to_int(id.value(QStringLiteral("sig_status"), 0));
        info.sig_valid = id.value(QStringLiteral("sig_valid"), false).toBool();
        info.bat_present = id.value(QStringLiteral("bat_present"), true).toBool();
        info.bat_determinate = determinate;
        info.bat_config_locked = locked;
        info.last_seen = now_s();
        // An identify request made later does not move the session, so the other sections read on
        // this connection stay fresh.
        if (startup)
            s.session = _conn->epoch; // every section of an earlier connection is now stale
        mark_fresh(s, Section::Identity);
    });
    // The worker keeps its own copy of the id, outside the state lock.
    _device_id = device_id;
    mark_answered();
}

// ---- Polling reads ------------------------------------------------------------

void ServiceWorker::op_status()
{
    const FieldMap st = decode_status(transact(Cmd::GET_STATUS).payload);
    with_state([&](DeviceState &s) {
        s.flight_state = to_int(st.value(QStringLiteral("flight_state")));
        s.health_flags = to_int(st.value(QStringLiteral("health_flags")));
        s.storage.flash_healthy = st.value(QStringLiteral("flash_healthy")).toBool();
        s.storage.flash_free_kb = st.value(QStringLiteral("flash_free_kb")).toLongLong();
        // Readiness to record is derived from both flash health and free space, so it changes
        // whenever either one does.
        s.storage.ready_to_record = StorageState::ready_for(s.storage.flash_healthy, s.storage.flash_free_kb);
        s.storage.last_update = now_s();
        mark_fresh(s, Section::Status);
    });
    mark_answered();
}

// The mode is read under the state lock, but the exchange runs outside it; when the state already
// reports configuration mode, nothing is sent and nothing is logged.
void ServiceWorker::op_enter_config()
{
    bool in_config = false;
    with_state([&](DeviceState &s) { in_config = s.is_config_mode(); });
    if (in_config)
        return;
    transact(Cmd::ENTER_CONFIG);
    mark_answered();
    log(QStringLiteral("CONFIG moduna gecildi"), QStringLiteral("info"));
}

void ServiceWorker::op_sensors()
{
    const FieldMap v = decode_sensors(transact(Cmd::GET_SENSORS).payload);
    // Magnetometer axes go through this helper so an absent value stays empty; every other sensor
    // field turns a missing key into 0 or false.
    auto opt = [&](const char *key) -> std::optional<double> {
        const QVariant x = v.value(QString::fromLatin1(key));
        return x.isValid() ? std::optional<double>(x.toDouble()) : std::nullopt;
    };
    with_state([&](DeviceState &s) {
        SensorState &r = s.sensors;
        r.imu_valid = v.value(QStringLiteral("imu_valid")).toBool();
        r.baro_valid = v.value(QStringLiteral("baro_valid")).toBool();
        r.mag_valid = v.value(QStringLiteral("mag_valid")).toBool();
        r.ax_mg = to_int(v.value(QStringLiteral("ax_mg")));
        r.ay_mg = to_int(v.value(QStringLiteral("ay_mg")));
        r.az_mg = to_int(v.value(QStringLiteral("az_mg")));
        r.gx = v.value(QStringLiteral("gx")).toDouble();
        r.gy = v.value(QStringLiteral("gy")).toDouble();
        r.gz = v.value(QStringLiteral("gz")).toDouble();
        r.roll = v.value(QStringLiteral("roll")).toDouble();
        r.pitch = v.value(QStringLiteral("pitch")).toDouble();
        r.yaw = v.value(QStringLiteral("yaw")).toDouble();
        r.mx_ut = opt("mx_ut");
        r.my_ut = opt("my_ut");
        r.mz_ut = opt("mz_ut");
        r.pressure_pa = v.value(QStringLiteral("pressure_pa")).toLongLong();
        r.temperature_c = v.value(QStringLiteral("temperature_c")).toDouble();
        r.altitude_cm = v.value(QStringLiteral("altitude_cm")).toLongLong();
        r.calib_sys = to_int(v.value(QStringLiteral("calib_sys")));
        r.calib_gyro = to_int(v.value(QStringLiteral("calib_gyro")));
        r.calib_acc = to_int(v.value(QStringLiteral("calib_acc")));
        r.calib_mag = to_int(v.value(QStringLiteral("calib_mag")));
        r.last_update = now_s();
        mark_fresh(s, Section::Sensors);
    });
    mark_answered();
}

void ServiceWorker::op_gnss()
{
    const FieldMap v = decode_gnss(transact(Cmd::GET_GNSS).payload);
    with_state([&](DeviceState &s) {
        GnssState &g = s.gnss;
        g.fix = to_int(v.value(QStringLiteral("fix")));
        g.satellites = to_int(v.value(QStringLiteral("satellites")));
        g.hdop = v.value(QStringLiteral("hdop")).toDouble();
        g.latitude = v.value(QStringLiteral("latitude")).toDouble();
        g.longitude = v.value(QStringLiteral("longitude")).toDouble();
        g.gnss_altitude_m = v.value(QStringLiteral("gnss_altitude_m")).toDouble();
        g.vertical_speed_ms = v.value(QStringLiteral("vertical_speed_ms")).toDouble();
        // The maximum is raised only with a fix of 3 or more and is never lowered here. Example: a
        // fix of 2 at 500 m leaves a maximum of 420 m unchanged; a fix of 3 at 500 m raises it to
        // 500 m.
        if (g.fix >= 3 && g.gnss_altitude_m > g.max_altitude_m)
            g.max_altitude_m = g.gnss_altitude_m;
        g.last_update = now_s();
        mark_fresh(s, Section::Gnss);
    });
    mark_answered();
}

void ServiceWorker::op_power()
{
    const FieldMap v = decode_power(transact(Cmd::GET_POWER).payload);
    with_state([&](DeviceState &s) {
        BatteryState &b = s.battery;
        b.soc_percent = to_int(v.value(QStringLiteral("soc_percent")));
        b.voltage_mv = to_int(v.value(QStringLiteral("voltage_mv")));
        b.current_ma = to_int(v.value(QStringLiteral("current_ma")));
        b.charge_mode = to_int(v.value(QStringLiteral("charge_mode")));
        b.usb_present = v.value(QStringLiteral("usb_present")).toBool();
        b.charging = v.value(QStringLiteral("charging")).toBool();
        b.low_battery = v.value(QStringLiteral("low_battery")).toBool();
        b.remaining_mah = to_int(v.value(QStringLiteral("remaining_mah")));
        b.full_mah = to_int(v.value(QStringLiteral("full_mah")));
        b.soh_percent = to_int(v.value(QStringLiteral("soh_percent")));
        b.runtime_min = to_int(v.value(QStringLiteral("runtime_min")));
        b.last_update = now_s();
        mark_fresh(s, Section::Power);
    });
    mark_answered();
}

// ---- Configuration --------------------------------------------------------------

void ServiceWorker::op_read_config()
{
    // The id is taken before the exchange; when this runs inside a configuration write, it is the
    // write's id, so readFinished carries the write's id.
    const RequestId id = job_id();
    FieldMap cfg;
    try {
        cfg = decode_config(transact(Cmd::GET_CONFIG).payload);
    } catch (const std::exception &e) {
        const QString text = error_text(e);
        post_signal(Completion::Read, [text, id](DeviceService &s) { emit s.readFinished(false, text, id); });
        throw;
    }
    with_state([&](DeviceState &s) {
        // flight_id is cleared before apply, so an answer that leaves it out does not keep the
        // value of an earlier read.
        s.config.flight_id = 0; // kept only when the answer carries it
        s.config.apply(cfg);
        // A read discards the edits of callers that track no keys; the
        // sources that mark their keys keep theirs.
        s.unsent_edits.remove(QString());
        s.config_dirty = !s.unsent_edits.isEmpty();
        mark_fresh(s, Section::Config);
    });
    mark_answered();
    reevaluate();
    const QString text = QStringLiteral("Konfigurasyon cihazdan okundu");
    // stateUpdated is emitted before readFinished, so a listener of the completion already sees
    // the new values.
    post_signal(Completion::Read, [text, id](DeviceService &s) {
        emit s.stateUpdated();
        emit s.readFinished(true, text, id);
        emit s.logEvent(text, QStringLiteral("ok"));
    });
    // The job is finished here only when it is itself a read; inside a write, or with no job, the
    // caller ends it.
    if (_job && _job->completion == Completion::Read)
        finish_job(result(RequestOutcome::Ok, text));
}

void ServiceWorker::op_write_config(const FieldMap &cfg)
{
    const RequestId id = job_id();
    // The signal is posted before finish_job, keeping the job's own signal ahead of its
    // requestFinished.
    auto fail = [this, id](RequestResult r) {
        post_signal(Completion::Write,
                    [text = r.text, id](DeviceService &s) { emit s.writeFinished(false, text, id); });
        finish_job(r);
    };
    FieldMap back;
    try {
        // The write is verified by an immediate GET_CONFIG; a write whose exchange succeeds is not
        // trusted until the read-back matches.
        transact(Cmd::SET_CONFIG, encode_set_config(cfg));
        back = decode_config(transact(Cmd::GET_CONFIG).payload);
        // Every written key must come back equal; keys the device holds but the write did not send
        // are not checked.
        const QStringList bad = mismatching_keys(cfg, back);
        if (!bad.isEmpty()) {
            RequestResult r = result(RequestOutcome::Mismatch,
                                     QStringLiteral("Teyit uyusmadi: ") + bad.join(QStringLiteral(", ")));
            r.mismatched = bad;
            fail(r);
            return;
        }
        // A second read applies the full configuration to the state and posts readFinished with
        // the write's id; since the job's completion is Write, that read leaves the job open.
        op_read_config();
    } catch (const TransportIoError &) {
        throw; // the link is gone; routed as a link loss, the job ends as lost
    } catch (...) {
        // A refusal, a time-out or an undecodable answer ends the write
        // with its text; it is not counted as a lost exchange.
        fail(result_of(std::current_exception()));
        return;
    }
    // Sources are cleared against the first read-back, the one the mismatch check accepted.
    with_state([&](DeviceState &s) { clear_written_sources(s, cfg, back); });
    reevaluate();
    const QString text = QStringLiteral("Konfigurasyon yazildi ve teyit edildi");
    post_signal(Completion::Write, [text, id](DeviceService &s) {
        emit s.stateUpdated();
        emit s.writeFinished(true, text, id);
    });
    finish_job(result(RequestOutcome::Ok, text));
}

// ---- LoRa -------------------------------------------------------------------------

void ServiceWorker::op_read_lora()
{
    // The LoRa read ends no job and posts no completion of its own; callers that need one add it.
    const FieldMap lora = decode_lora(transact(Cmd::GET_LORA).payload);
    with_state([&](DeviceState &s) {
        s.lora.apply(lora);
        s.lora.last_update = now_s();
        mark_fresh(s, Section::LoRa);
    });
    mark_answered();
    emit_state_updated();
}

void ServiceWorker::op_write_lora(const FieldMap &lora)
{
    const RequestId id = job_id();
    auto fail = [this, id](RequestResult r) {
        post_signal(Completion::Write,
                    [text = r.text, id](DeviceService &s) { emit s.writeFinished(false, text, id); });
        finish_job(r);
    };
    try {
        transact(Cmd::SET_LORA, encode_lora(lora));
        const FieldMap back = decode_lora(transact(Cmd::GET_LORA).payload);
        // crypt_key is left out of the comparison, so a differing or absent read-back value for it
        // does not fail the write.
        const QStringList bad = mismatching_keys(lora, back, QStringLiteral("crypt_key"));
        if (!bad.isEmpty()) {
            RequestResult r = result(RequestOutcome::Mismatch, QStringLiteral("LoRa teyidi uyusmadi: ") +
                                                                   bad.join(QStringLiteral(", ")));
            r.mismatched = bad;
            fail(r);
            return;
        }
        // The re-read applies the values to the state and posts stateUpdated, which is why the
        // success signal below carries no stateUpdated of its own.
        op_read_lora();
    } catch (const TransportIoError &) {
        throw;
    } catch (...) {
        fail(result_of(std::current_exception()));
        return;
    }
    const QString text = QStringLiteral("LoRa parametreleri yazildi ve teyit edildi");
    post_signal(Completion::Write, [text, id](DeviceService &s) { emit s.writeFinished(true, text, id); });
    finish_job(result(RequestOutcome::Ok, text));
}

// ---- Clock ---------------------------------------------------------------------------

void ServiceWorker::op_get_rtc(bool signal)
{
    // With signal false (as called from op_set_rtc) this posts no rtcFinished and finishes no job;
    // only the state changes.
    const RequestId id = job_id();
    FieldMap rtc;
    try {
        rtc = decode_rtc(transact(Cmd::GET_RTC).payload);
    } catch (const TransportIoError &) {
        throw;
    } catch (const std::exception &e) {
        if (signal) {
            const QString text = error_text(e);
            post_signal(Completion::Rtc,
                        [text, id](DeviceService &s) { emit s.rtcFinished(false, text, id); });
        }
        throw;
    }
    // The local time of the answer is stored next to the device time, pairing the two readings
    // taken at the same moment.
    const double read_at = now_s();
    with_state([&](DeviceState &s) {
        s.rtc_unix = rtc.value(QStringLiteral("unix_time")).toLongLong();
        s.rtc_source = to_int(rtc.value(QStringLiteral("source")));
        s.rtc_read_at = read_at;
        mark_fresh(s, Section::Clock);
    });
    mark_answered();
    if (signal) {
        const QString text = QStringLiteral("Cihaz saati okundu");
        post_signal(Completion::Rtc, [text, id](DeviceService &s) {
            emit s.stateUpdated();
            emit s.rtcFinished(true, text, id);
        });
        // As with the configuration read, the job is finished here only when its completion is
        // Rtc.
        if (_job && _job->completion == Completion::Rtc)
            finish_job(result(RequestOutcome::Ok, text));
    }
}

// With quiet set, neither failure nor success posts rtcFinished and no job is finished, but
// success still posts stateUpdated and the log line.
void ServiceWorker::op_set_rtc(qint64 unix_time, bool quiet)
{
    const RequestId id = job_id();
    try {
        transact(Cmd::SET_RTC, encode_set_rtc(unix_time));
        // The clock is read back after setting it, so the state holds the device's own value
        // rather than the one sent.
        op_get_rtc(false);
    } catch (const TransportIoError &) {
        throw;
    } catch (const std::exception &e) {
        if (!quiet) {
            const QString text = error_text(e);
            post_signal(Completion::Rtc,
                        [text, id](DeviceService &s) { emit s.rtcFinished(false, text, id); });
        }
        throw;
    }
    mark_answered();
    const QString text = QStringLiteral("Cihaz saati esitlendi");
    post_signal(Completion::Rtc, [quiet, text, id](DeviceService &s) {
        emit s.stateUpdated();
        if (!quiet)
            emit s.rtcFinished(true, text, id);
        emit s.logEvent(QStringLiteral("Cihaz saati esitlendi (SET_RTC)"), QStringLiteral("ok"));
    });
    if (!quiet)
        finish_job(result(RequestOutcome::Ok, text));
}

// ---- Flight records -----------------------------------------------------------------

void ServiceWorker::op_flights()
{
    const RequestId id = job_id();
    const QList<FieldMap> list = decode_flights(transact(Cmd::GET_FLIGHTS).payload);
    QList<FlightLogEntry> entries;
    entries.reserve(list.size());
    for (const FieldMap &f : list) {
        FlightLogEntry e;
        e.flight_id = f.value(QStringLiteral("flight_id")).toLongLong();
        e.start_unix = f.value(QStringLiteral("start_unix")).toLongLong();
        e.duration_s = to_int(f.value(QStringLiteral("duration_s")));
        e.max_alt_m = to_int(f.value(QStringLiteral("max_alt_m")));
        e.status = to_int(f.value(QStringLiteral("status")));
        entries.append(e);
    }
    with_state([&](DeviceState &s) {
        // The whole list is replaced, so entries the device no longer reports disappear.
        s.flights.entries = entries;
        s.flights.last_update = now_s();
        mark_fresh(s, Section::Flights);
    });
    mark_answered();
    // Only flightsUpdated is posted; the job is not finished here, so the caller must end it.
    post_signal(Completion::Flights, [id](DeviceService &s) { emit s.flightsUpdated(id); });
}

namespace {

// Watches a flight download as its bytes arrive: bounds what it may hold
// and reports progress. Runs on the worker inside the carrier's read.
class DownloadWatch {
public:
    // The interval in seconds is converted to the clock's own duration once, so each comparison
    // below is a plain subtraction.
    DownloadWatch(std::function<void(qint64, qint64)> progress, double interval_s)
        : _progress(std::move(progress)),
          _interval(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval_s)))
    {
    }

    // This is fed the raw bytes as the carrier reads them and runs its own decoder, independent of
    // the one the exchange uses, so it sees each frame while the stream is still arriving.
    void operator()(const QByteArray &bytes)
    {
        for (const Frame &f : _decoder.feed(bytes)) {
            // Error answers and frames of other commands are ignored here; the operation deals
            // with them after the stream.
            if (!f.is_response() || f.is_error() || f.cmd != cmd_code(Cmd::DOWNLOAD_FLIGHT))
                continue;
            // The first matching frame is the header; its first four bytes, big-endian, announce
            // the total size.
            if (!_total) {
                if (f.payload.size() < DOWNLOAD_HEADER_SIZE) {
                    // A short header sets the total to 0 and marks the watch dead, so later frames
                    // are ignored and the stream runs to its end, where op_download reports the
                    // unreadable header.
                    _total = 0; // unreadable; the operation reports it
                    _dead = true;
                    continue;
                }
                _total = qFromBigEndian<quint32>(f.payload.constData());
                // Throwing from inside the read ends the stream as soon as an oversized total is
                // announced, before any of its data is held.
                if (*_total > DeviceService::MAX_FLIGHT_LOG_BYTES)
                    throw DownloadBoundError(
                        QStringLiteral("Ucus kaydi boyutu (%1 bayt) izin verilen siniri (%2 bayt) asiyor")
                            .arg(*_total)
                            .arg(DeviceService::MAX_FLIGHT_LOG_BYTES)
                            .toStdString());
                // A first report of 0 out of the total is made as soon as the size is known.
                _progress(0, *_total);
                continue;
            }
            if (_dead)
                continue;
            // Only the bytes after the chunk prefix count; a frame shorter than the prefix adds
            // nothing.
            if (f.payload.size() >= DOWNLOAD_CHUNK_PREFIX)
                _data += f.payload.size() - DOWNLOAD_CHUNK_PREFIX;
            // The data may exceed the total by at most one frame's payload; e.g. with a total of
            // 1000, the stream is cut once more than 1000 + MAX_PAYLOAD bytes have arrived.
            if (_data > *_total + MAX_PAYLOAD)
                throw DownloadBoundError(QStringLiteral("Ucus verisi bildirilen boyutu (%1 bayt) asti")
                                             .arg(*_total)
                                             .toStdString());
            const auto now = Clock::now();
            // Reports are spaced at least one interval apart; _last starts at construction, so the
            // first data report comes no sooner than one interval after the watch was made.
            if (now - _last >= _interval) {
                _last = now;
                // The count is clamped to the total, so a report never exceeds 100 %.
                _progress(std::min(_data, *_total), *_total);
            }
        }
    }

private:
    FrameDecoder _decoder;
    std::optional<qint64> _total;
    qint64 _data = 0;
    bool _dead = false;
    std::function<void(qint64, qint64)> _progress;
    Clock::duration _interval;
    Clock::time_point _last = Clock::now();
};

} // namespace

void ServiceWorker::op_download(int flight_id)
{
    const RequestId id = job_id();
    // The failure signal is posted before finish_job, and any device error code travels in the
    // result.
    auto failed = [this, flight_id, id](RequestOutcome outcome, const QString &text, int device_error = 0) {
        post_signal(Completion::Download,
                    [flight_id, text, id](DeviceService &s) { emit s.downloadFailed(flight_id, text, id); });
        RequestResult r = result(outcome, text);
        r.device_error = device_error;
        finish_job(r);
    };
    const QByteArray request = encode_download_request(flight_id);
    const auto started = Clock::now();
    // Progress goes out through post rather than post_signal, with the time since the request
    // started.
    auto report = [this, id, flight_id, started](qint64 received, qint64 total) {
        DownloadProgress p;
        p.id = id;
        p.flight_id = flight_id;
        p.received = received;
        p.total = total;
        p.elapsed_s = seconds_since(started);
        post([p](DeviceService &s) { emit s.downloadProgress(p.received, p.total, p); });
    };

    // Bytes still waiting (late frames of an earlier exchange, a stream
    // that timed out) must not become part of this flight.
    if (!_link)
        throw TransportIoError(QStringLiteral("baglanti kapatildi"));
    // Reading out the stale bytes before sending keeps late frames from being taken as this
    // flight's header or chunks.
    if (const qsizetype stale = _link->discard_input(); stale > 0)
        log(QStringLiteral("download: %1 bayt eski veri atildi").arg(stale), QStringLiteral("info"));

    QList<Frame> frames;
    // The watch is installed for the length of the stream, and every exit below clears it again.
    _guard->watch = DownloadWatch(report, timing().progress_interval);
    try {
        frames = transact_stream(Cmd::DOWNLOAD_FLIGHT, request);
        _guard->watch = nullptr;
    } catch (const DownloadBoundError &e) {
        _guard->watch = nullptr;
        const QString text = error_text(e);
        log(QStringLiteral("download: ") + text, QStringLiteral("warn"));
        failed(RequestOutcome::Failed, text);
        return;
    } catch (const ProtocolError &e) {
        _guard->watch = nullptr;
        failed(RequestOutcome::Refused, e.text(), e.numeric_code().value_or(0));
        return;
    } catch (const LinkError &e) {
        _guard->watch = nullptr;
        failed(RequestOutcome::TimedOut, error_text(e));
        return;
    } catch (...) {
        // Only this path tests _guard before clearing it.
        if (_guard)
            _guard->watch = nullptr;
        throw; // the link is gone: routed as a loss; the job ends with downloadFailed
    }

    // The header is checked again on the collected frames, since the watch only marks a short
    // header and leaves the report to this step.
    if (frames.isEmpty() || frames.first().payload.size() < DOWNLOAD_HEADER_SIZE) {
        const QString text = QStringLiteral("Ucus kaydi basligi okunamadi (ilk cerceve 12 bayttan kisa)");
        log(QStringLiteral("download: ") + text, QStringLiteral("err"));
        failed(RequestOutcome::Failed, text);
        return;
    }
    const QByteArray &head = frames.first().payload;
    // The header holds two big-endian 32-bit values: the total size at offset 0 and the record
    // count at offset 4.
    const qint64 total = qFromBigEndian<quint32>(head.constData());
    const qint64 record_count = qFromBigEndian<quint32>(head.constData() + 4);
    // The size bound is applied again here, independent of the watch.
    if (total > DeviceService::MAX_FLIGHT_LOG_BYTES) {
        failed(RequestOutcome::Failed,
               QStringLiteral("Ucus kaydi boyutu (%1 bayt) izin verilen siniri (%2 bayt) asiyor")
                   .arg(total)
                   .arg(DeviceService::MAX_FLIGHT_LOG_BYTES));
        return;
    }
    QByteArray data;
    ChunkSequenceCheck chunks;
    // Frames after the first carry the data; each contributes its payload minus the chunk prefix.
    for (qsizetype i = 1; i < frames.size(); ++i) {
        const QByteArray &p = frames.at(i).payload;
        if (p.size() < DOWNLOAD_CHUNK_PREFIX)
            continue;
        // ChunkSequenceCheck rejects a repeat, so it is skipped, and it keeps the missing and
        // repeated counts used below.
        if (!chunks.add(p))
            continue; // sent twice: the log holds it once
        // The same slack as in the watch: at most one payload beyond the announced total.
        if (data.size() + (p.size() - DOWNLOAD_CHUNK_PREFIX) > total + MAX_PAYLOAD) {
            failed(RequestOutcome::Failed,
                   QStringLiteral("Ucus verisi bildirilen boyutu (%1 bayt) asti").arg(total));
            return;
        }
        data.append(p.constData() + DOWNLOAD_CHUNK_PREFIX, p.size() - DOWNLOAD_CHUNK_PREFIX);
    }
    frames.clear();
    // Bytes past the total are cut off; e.g. 1010 bytes collected for a total of 1000 keep the
    // first 1000.
    if (data.size() > total)
        data.truncate(total);
    // The final report is made without the throttle, so listeners always see the last count.
    report(data.size(), total);
    // A frame lost on the way (a bad CRC drops it whole) shifts every later
    // record: the rest would fail their checks and the flight would look
    // complete but short. The flight stays on the board.
    if (data.size() < total) {
        failed(RequestOutcome::Failed,
               QStringLiteral("Ucus kaydi eksik indi (%1 / %2 bayt); kayit cihazda duruyor, yeniden indirin")
                   .arg(data.size())
                   .arg(total));
        return;
    }

    const FlightLog log_data = decode_flight_log(data);
    // Announced records with no decoded sample fail the download; a flight announcing zero records
    // may end with no samples and still succeed.
    if (record_count > 0 && log_data.samples.isEmpty()) {
        failed(RequestOutcome::Failed,
               QStringLiteral("Uçuş kaydı doğrulanamadı veya telemetri örneği içermiyor"));
        return;
    }
    // Only the matching entry of the current list is flagged as downloaded.
    with_state([&](DeviceState &s) {
        for (FlightLogEntry &e : s.flights.entries) {
            if (e.flight_id == flight_id)
                e.downloaded = true;
        }
    });
    mark_answered();
    const QString text = QStringLiteral("Ucus #%1 indirildi (%2 kayit, %3 olay)")
                             .arg(flight_id)
                             .arg(record_count)
                             .arg(log_data.events.size());
    log(text, QStringLiteral("ok"));
    DownloadIntegrity integrity;
    integrity.announced_records = record_count;
    integrity.received_records = log_data.total_records;
    integrity.dropped_records = log_data.dropped_records();
    // The shortfall is floored at zero; e.g. 100 announced and 97 decoded gives 3.
    integrity.missing_records = std::max<qint64>(0, record_count - log_data.total_records);
    integrity.missing_chunks = chunks.missing();
    integrity.repeated_chunks = chunks.repeated();
    // An incomplete log only adds a warning; the download still ends as Ok and carries the
    // integrity figures.
    if (!integrity.complete())
        log(QStringLiteral("Ucus #%1 eksik: cihaz %2 kayit bildirdi, %3 kayit dogrulandi, %4 kayit okunamadi "
                           "(%5 parca eksik, %6 parca tekrar)")
                .arg(flight_id)
                .arg(record_count)
                .arg(log_data.valid_records)
                .arg(integrity.unreadable_records())
                .arg(integrity.missing_chunks)
                .arg(integrity.repeated_chunks),
            QStringLiteral("warn"));
    const FieldMapList samples = log_data.samples;
    const FieldMapList events = log_data.events;
    const FieldMapList slow = log_data.slow;
    // Events and slow data are emitted before the samples, and all three come before the job's
    // requestFinished.
    post_signal(Completion::Download, [flight_id, samples, events, slow, id](DeviceService &s) {
        emit s.flightEventsDownloaded(flight_id, events, id);
        emit s.flightSlowDownloaded(flight_id, slow, id);
        emit s.flightDownloaded(flight_id, samples, id);
    });
    RequestResult done = result(RequestOutcome::Ok, text);
    done.integrity = integrity;
    finish_job(done);
}

// ---- Pyro and reset ----------------------------------------------------------------------

void ServiceWorker::op_pyro_arm(int channel)
{
    FieldMap arm;
    try {
        arm = decode_pyro_arm_resp(transact(Cmd::PYRO_ARM, encode_pyro_arm(channel)).payload);
    } catch (const ProtocolError &) {
        throw; // the device refused: nothing was armed
    } catch (...) {
        // The arm went out and its answer is lost or unusable: the channel
        // may be armed. Make it safe before anything else runs.
        const std::exception_ptr error = std::current_exception();
        // The disarm attempts run before finish_job, so ArmUnknown and Disarmed are posted ahead
        // of the arm's requestFinished.
        const bool disarmed = secure_lost_arm(channel);
        RequestResult r = result_of(error);
        // A link loss keeps its own outcome; every other lost or unusable answer ends the arm as
        // timed out, with text saying whether a disarm was acknowledged.
        if (r.outcome != RequestOutcome::LinkLost) {
            r.outcome = RequestOutcome::TimedOut;
            r.text =
                disarmed
                    ? QStringLiteral("ARM yaniti alinamadi; guvenlik icin gonderilen disarm onaylandi")
                    : QStringLiteral("ARM yaniti alinamadi; disarm onaylanmadi, hat ARM durumunda olabilir");
        }
        finish_job(r);
        // The error is rethrown after the job has ended, so the caller counts it like any other
        // lost exchange.
        std::rethrow_exception(error); // counted like any lost answer
    }
    mark_answered();
    PyroEvent ev;
    ev.id = job_id();
    ev.kind = PyroEvent::Kind::Armed;
    ev.channel = channel;
    ev.token = int(arm.value(QStringLiteral("arm_token")).toLongLong());
    ev.auto_disarm_s = int(arm.value(QStringLiteral("auto_disarm_s")).toLongLong());
    post_signal(Completion::Pyro, [ev](DeviceService &s) { emit s.pyroEvent(ev.text(), ev.level(), ev); });
}

bool ServiceWorker::secure_lost_arm(int channel)
{
    PyroEvent unknown;
    unknown.id = job_id();
    unknown.kind = PyroEvent::Kind::ArmUnknown;
    unknown.channel = channel;
    // ArmUnknown is posted with the arm's id before any disarm is sent.
    post_signal(Completion::Pyro,
                [unknown](DeviceService &s) { emit s.pyroEvent(unknown.text(), unknown.level(), unknown); });
    log(QStringLiteral("ARM yaniti alinamadi: guvenlik icin disarm gonderiliyor"), QStringLiteral("err"));
    const auto t = timing();
    const auto started = Clock::now();
    // Attempts continue only while the worker runs and a link exists; a stop or a closed link ends
    // them without acknowledgement.
    while (running() && _link) {
        const auto attempt = Clock::now();
        try {
            transact(Cmd::PYRO_DISARM);
            mark_answered();
            PyroEvent ev;
            ev.id = job_id();
            ev.kind = PyroEvent::Kind::Disarmed;
            post_signal(Completion::Pyro,
                        [ev](DeviceService &s) { emit s.pyroEvent(ev.text(), ev.level(), ev); });
            log(QStringLiteral("Disarm onaylandi"), QStringLiteral("ok"));
            return true;
        } catch (const ProtocolError &e) {
            // A refusal of the disarm is logged and retried.
            log(QStringLiteral("pyro_disarm: ") + e.text(), QStringLiteral("warn"));
        } catch (const LinkError &e) {
            // A lost answer is counted and retried.
            record_lost(QString::fromUtf8(e.what()));
        } catch (const TransportIoError &e) {
            // A carrier failure is routed as a link loss and ends the attempts at once.
            link_lost(QString::fromUtf8(e.what()));
            break;
        } catch (const std::exception &e) {
            log(QStringLiteral("pyro_disarm: ") + QString::fromUtf8(e.what()), QStringLiteral("warn"));
        }
        // No attempt starts that would end after the window. Example: with an interval of 1 s and
        // a window of 10 s, an attempt ending at 9.2 s stops the loop, since 9.2 + 1 > 10.
        if (seconds_since(started) + t.safe_disarm_interval > t.safe_disarm_window)
            break;
        // The wait is measured from the start of the attempt, so attempts stay one interval apart:
        // an exchange that took 0.3 s is followed by 0.7 s of sleep.
        const double wait = t.safe_disarm_interval - seconds_since(attempt);
        if (wait > 0)
            sleep_seconds(wait);
    }
    // Reached when the window runs out, the link is lost or the worker stops; the caller reports
    // the arm with the unconfirmed text.
    log(QStringLiteral("Disarm onaylanmadi: hat ARM durumunda olabilir"), QStringLiteral("err"));
    return false;
}

// A refused or lost fire propagates to the caller; success posts the Fired event but does not
// finish the job.
void ServiceWorker::op_pyro_fire(int channel, int token)
{
    transact(Cmd::PYRO_FIRE, encode_pyro_fire(channel, token));
    mark_answered();
    PyroEvent ev;
    ev.id = job_id();
    ev.kind = PyroEvent::Kind::Fired;
    ev.channel = channel;
    post_signal(Completion::Pyro, [ev](DeviceService &s) { emit s.pyroEvent(ev.text(), ev.level(), ev); });
}

void ServiceWorker::op_pyro_disarm()
{
    transact(Cmd::PYRO_DISARM);
    mark_answered();
    PyroEvent ev;
    ev.id = job_id();
    ev.kind = PyroEvent::Kind::Disarmed;
    post_signal(Completion::Pyro, [ev](DeviceService &s) { emit s.pyroEvent(ev.text(), ev.level(), ev); });
}

// Only the command is sent and logged; the job is not finished here.
void ServiceWorker::op_reset()
{
    transact(Cmd::RESET);
    mark_answered();
    log(QStringLiteral("Cihaz yeniden baslatiliyor"), QStringLiteral("info"));
}

} // namespace tolvane
