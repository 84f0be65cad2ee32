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

int to_int(const QVariant &v)
{
    return v.toInt();
}

double now_s()
{
    return now_stamp();
}

// The keys of `written`, in its order, whose read-back value differs or is
// missing (skip excepted).
QStringList mismatching_keys(const FieldMap &written, const FieldMap &read, const QString &skip = {})
{
    QStringList out;
    for (const auto &[key, value] : written) {
        if (key == skip)
            continue;
        const QVariant back = read.value(key);
        if (!back.isValid() || !same_field_value(value, back))
            out << key;
    }
    return out;
}

QString error_text(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// ---- Identification ---------------------------------------------------------

void ServiceWorker::op_identify()
{
    const Frame answer = transact(Cmd::IDENTIFY);
    const FieldMap id = decode_identify(answer.payload);

    if (id.value(QStringLiteral("magic")).toLongLong() != qint64(IDENTIFY_MAGIC))
        throw ProtocolError(QStringLiteral("Bu cihaz bir Halvek/Gantrel değil (kimlik imzası uyuşmadı)"));
    const int model = to_int(id.value(QStringLiteral("model")));
    if (!device_model_from_int(model))
        throw ProtocolError(
            QStringLiteral("Tanınmayan cihaz modeli (%1); yalnız Halvek ve Gantrel desteklenir").arg(model));
    const int fw = to_int(id.value(QStringLiteral("fw_version")));
    const bool locked = id.value(QStringLiteral("bat_config_locked")).toBool();
    const bool determinate = id.value(QStringLiteral("bat_determinate")).toBool();
    if (model == device_model_value(DeviceModel::HALVEK)) {
        if (fw != DeviceService::REQUIRED_HALVEK_FW) {
            const int need = DeviceService::REQUIRED_HALVEK_FW;
            throw ProtocolError(
                QStringLiteral("Halvek donanım yazılımınız (FW %1.%2) bu Tolvane sürümüyle uyumsuz. "
                               "Lütfen Halvek FW'nizi %3.%4 sürümüne güncelleyin.")
                    .arg((fw >> 8) & 0xFF)
                    .arg(fw & 0xFF, 2, 10, QLatin1Char('0'))
                    .arg((need >> 8) & 0xFF)
                    .arg(need & 0xFF, 2, 10, QLatin1Char('0')));
        }
        if (locked && determinate)
            throw ProtocolError(
                QStringLiteral("Batarya algılanamadı — karta batarya takın.\n\n"
                               "Halvek yalnız USB ile çalıştırılmamalı, MAIN Power beslemesi takılı "
                               "olmadan bağlantı kurulmaz. Batarya paketini takıp yeniden bağlanın."));
        if (locked)
            throw ProtocolError(
                QStringLiteral("Batarya durumu doğrulanamadı (yakıt ölçer arızası).\n\n"
                               "Güvenlik gereği bağlantı kurulmadı: kartın bataryadan beslendiği "
                               "teyit edilemiyor. Kart servis gerektirebilir."));
    }

    with_state([&](DeviceState &s) {
        DeviceInfo &info = s.info;
        info.model = model;
        info.model_name = device_model_label(model);
        info.device_id = id.value(QStringLiteral("device_id")).toString();
        info.hw_rev = to_int(id.value(QStringLiteral("hw_rev")));
        info.fw_version = fw;
        info.proto_version = to_int(id.value(QStringLiteral("proto_ver")));
        info.flight_count = to_int(id.value(QStringLiteral("flight_count")));
        const QVariant serial = id.value(QStringLiteral("sig_serial"));
        info.sig_serial = serial.isValid() ? std::optional<qint64>(serial.toLongLong()) : std::nullopt;
        info.sig_status = to_int(id.value(QStringLiteral("sig_status"), 0));
        info.sig_valid = id.value(QStringLiteral("sig_valid"), false).toBool();
        info.bat_present = id.value(QStringLiteral("bat_present"), true).toBool();
        info.bat_determinate = determinate;
        info.bat_config_locked = locked;
        info.last_seen = now_s();
    });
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
        s.storage.ready_to_record = StorageState::ready_for(s.storage.flash_healthy, s.storage.flash_free_kb);
        s.storage.last_update = now_s();
    });
    mark_answered();
}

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
        if (g.fix >= 3 && g.gnss_altitude_m > g.max_altitude_m)
            g.max_altitude_m = g.gnss_altitude_m;
        g.last_update = now_s();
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
    });
    mark_answered();
}

// ---- Configuration --------------------------------------------------------------

void ServiceWorker::op_read_config()
{
    FieldMap cfg;
    try {
        cfg = decode_config(transact(Cmd::GET_CONFIG).payload);
    } catch (const std::exception &e) {
        const QString text = error_text(e);
        post([text](DeviceService &s) { emit s.readFinished(false, text); });
        throw;
    }
    with_state([&](DeviceState &s) {
        s.config.flight_id = 0; // kept only when the answer carries it
        s.config.apply(cfg);
        s.config_dirty = false;
    });
    mark_answered();
    reevaluate();
    const QString text = QStringLiteral("Konfigurasyon cihazdan okundu");
    post([text](DeviceService &s) {
        emit s.stateUpdated();
        emit s.readFinished(true, text);
        emit s.logEvent(text, QStringLiteral("ok"));
    });
}

void ServiceWorker::op_write_config(const FieldMap &cfg)
{
    auto fail = [this](const QString &text) {
        post([text](DeviceService &s) { emit s.writeFinished(false, text); });
    };
    try {
        transact(Cmd::SET_CONFIG, encode_set_config(cfg));
        const FieldMap back = decode_config(transact(Cmd::GET_CONFIG).payload);
        const QStringList bad = mismatching_keys(cfg, back);
        if (!bad.isEmpty()) {
            fail(QStringLiteral("Teyit uyusmadi: ") + bad.join(QStringLiteral(", ")));
            return;
        }
        op_read_config();
    } catch (const TransportIoError &) {
        throw; // the link is gone; routed as a link loss
    } catch (const std::exception &e) {
        // A refusal, a time-out or an undecodable answer ends the write
        // with its text; it is not counted as a lost exchange.
        fail(error_text(e));
        return;
    }
    with_state([](DeviceState &s) { s.config_dirty = false; });
    reevaluate();
    post([](DeviceService &s) {
        emit s.stateUpdated();
        emit s.writeFinished(true, QStringLiteral("Konfigurasyon yazildi ve teyit edildi"));
    });
}

// ---- LoRa -------------------------------------------------------------------------

void ServiceWorker::op_read_lora()
{
    const FieldMap lora = decode_lora(transact(Cmd::GET_LORA).payload);
    with_state([&](DeviceState &s) {
        s.lora.apply(lora);
        s.lora.last_update = now_s();
    });
    mark_answered();
    emit_state_updated();
}

void ServiceWorker::op_write_lora(const FieldMap &lora)
{
    auto fail = [this](const QString &text) {
        post([text](DeviceService &s) { emit s.writeFinished(false, text); });
    };
    try {
        transact(Cmd::SET_LORA, encode_lora(lora));
        const FieldMap back = decode_lora(transact(Cmd::GET_LORA).payload);
        const QStringList bad = mismatching_keys(lora, back, QStringLiteral("crypt_key"));
        if (!bad.isEmpty()) {
            fail(QStringLiteral("LoRa teyidi uyusmadi: ") + bad.join(QStringLiteral(", ")));
            return;
        }
        op_read_lora();
    } catch (const TransportIoError &) {
        throw;
    } catch (const std::exception &e) {
        fail(error_text(e));
        return;
    }
    post([](DeviceService &s) {
        emit s.writeFinished(true, QStringLiteral("LoRa parametreleri yazildi ve teyit edildi"));
    });
}

// ---- Clock ---------------------------------------------------------------------------

void ServiceWorker::op_get_rtc(bool signal)
{
    FieldMap rtc;
    try {
        rtc = decode_rtc(transact(Cmd::GET_RTC).payload);
    } catch (const ProtocolError &e) {
        if (signal) {
            const QString text = e.text();
            post([text](DeviceService &s) { emit s.rtcFinished(false, text); });
        }
        throw;
    } catch (const LinkError &e) {
        if (signal) {
            const QString text = error_text(e);
            post([text](DeviceService &s) { emit s.rtcFinished(false, text); });
        }
        throw;
    }
    const double read_at = now_s();
    with_state([&](DeviceState &s) {
        s.rtc_unix = rtc.value(QStringLiteral("unix_time")).toLongLong();
        s.rtc_source = to_int(rtc.value(QStringLiteral("source")));
        s.rtc_read_at = read_at;
    });
    mark_answered();
    if (signal) {
        post([](DeviceService &s) {
            emit s.stateUpdated();
            emit s.rtcFinished(true, QStringLiteral("Cihaz saati okundu"));
        });
    }
}

void ServiceWorker::op_set_rtc(qint64 unix_time, bool quiet)
{
    try {
        transact(Cmd::SET_RTC, encode_set_rtc(unix_time));
        op_get_rtc(false);
    } catch (const ProtocolError &e) {
        if (!quiet) {
            const QString text = e.text();
            post([text](DeviceService &s) { emit s.rtcFinished(false, text); });
        }
        throw;
    } catch (const LinkError &e) {
        if (!quiet) {
            const QString text = error_text(e);
            post([text](DeviceService &s) { emit s.rtcFinished(false, text); });
        }
        throw;
    }
    mark_answered();
    post([quiet](DeviceService &s) {
        emit s.stateUpdated();
        if (!quiet)
            emit s.rtcFinished(true, QStringLiteral("Cihaz saati esitlendi"));
        emit s.logEvent(QStringLiteral("Cihaz saati esitlendi (SET_RTC)"), QStringLiteral("ok"));
    });
}

// ---- Flight records -----------------------------------------------------------------

void ServiceWorker::op_flights()
{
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
        s.flights.entries = entries;
        s.flights.last_update = now_s();
    });
    mark_answered();
    post([](DeviceService &s) { emit s.flightsUpdated(); });
}

namespace {

// Watches a flight download as its bytes arrive: bounds what it may hold
// and reports progress. Runs on the worker inside the carrier's read.
class DownloadWatch {
public:
    explicit DownloadWatch(std::function<void(qint64, qint64)> progress) : _progress(std::move(progress)) {}

    void operator()(const QByteArray &bytes)
    {
        for (const Frame &f : _decoder.feed(bytes)) {
            if (!f.is_response() || f.is_error() || f.cmd != cmd_code(Cmd::DOWNLOAD_FLIGHT))
                continue;
            if (!_total) {
                if (f.payload.size() < 12) {
                    _total = 0; // unreadable; the operation reports it
                    _dead = true;
                    continue;
                }
                _total = qFromBigEndian<quint32>(f.payload.constData());
                if (*_total > DeviceService::MAX_FLIGHT_LOG_BYTES)
                    throw DownloadBoundError(
                        QStringLiteral("Ucus kaydi boyutu (%1 bayt) izin verilen siniri (%2 bayt) asiyor")
                            .arg(*_total)
                            .arg(DeviceService::MAX_FLIGHT_LOG_BYTES)
                            .toStdString());
                continue;
            }
            if (_dead)
                continue;
            if (f.payload.size() >= 2)
                _data += f.payload.size() - 2;
            if (_data > *_total + MAX_PAYLOAD)
                throw DownloadBoundError(QStringLiteral("Ucus verisi bildirilen boyutu (%1 bayt) asti")
                                             .arg(*_total)
                                             .toStdString());
            const auto now = Clock::now();
            if (now - _last >= std::chrono::milliseconds(100)) {
                _last = now;
                _progress(std::min(_data, *_total), *_total);
            }
        }
    }

private:
    FrameDecoder _decoder;
    std::optional<qint64> _total;
    qint64 _data = 0;
    bool _dead = false;
    Clock::time_point _last = Clock::now();
    std::function<void(qint64, qint64)> _progress;
};

} // namespace

void ServiceWorker::op_download(int flight_id)
{
    auto failed = [this, flight_id](const QString &text) {
        post([flight_id, text](DeviceService &s) { emit s.downloadFailed(flight_id, text); });
    };
    const QByteArray request = encode_download_request(flight_id);

    QList<Frame> frames;
    _guard->watch = DownloadWatch([this](qint64 received, qint64 total) {
        post([received, total](DeviceService &s) { emit s.downloadProgress(received, total); });
    });
    try {
        frames = transact_stream(Cmd::DOWNLOAD_FLIGHT, request);
        _guard->watch = nullptr;
    } catch (const DownloadBoundError &e) {
        _guard->watch = nullptr;
        const QString text = error_text(e);
        log(QStringLiteral("download: ") + text, QStringLiteral("warn"));
        failed(text);
        return;
    } catch (const ProtocolError &e) {
        _guard->watch = nullptr;
        failed(e.text());
        return;
    } catch (const LinkError &e) {
        _guard->watch = nullptr;
        failed(error_text(e));
        return;
    } catch (...) {
        if (_guard)
            _guard->watch = nullptr;
        throw;
    }

    if (frames.isEmpty() || frames.first().payload.size() < 12)
        throw std::runtime_error("ilk cerceve 12 bayttan kisa, indirme okunamadi");
    const QByteArray &head = frames.first().payload;
    const qint64 total = qFromBigEndian<quint32>(head.constData());
    const qint64 record_count = qFromBigEndian<quint32>(head.constData() + 4);
    if (total > DeviceService::MAX_FLIGHT_LOG_BYTES) {
        failed(QStringLiteral("Ucus kaydi boyutu (%1 bayt) izin verilen siniri (%2 bayt) asiyor")
                   .arg(total)
                   .arg(DeviceService::MAX_FLIGHT_LOG_BYTES));
        return;
    }
    QByteArray data;
    for (qsizetype i = 1; i < frames.size(); ++i) {
        const QByteArray &p = frames.at(i).payload;
        if (p.size() < 2)
            continue;
        if (data.size() + (p.size() - 2) > total + MAX_PAYLOAD) {
            failed(QStringLiteral("Ucus verisi bildirilen boyutu (%1 bayt) asti").arg(total));
            return;
        }
        data.append(p.constData() + 2, p.size() - 2);
    }
    frames.clear();
    if (data.size() > total)
        data.truncate(total);
    const qint64 received = data.size();
    post([received, total](DeviceService &s) { emit s.downloadProgress(received, total); });

    const FlightLog log_data = decode_flight_log(data);
    if (record_count > 0 && log_data.samples.isEmpty()) {
        failed(QStringLiteral("Uçuş kaydı doğrulanamadı veya telemetri örneği içermiyor"));
        return;
    }
    with_state([&](DeviceState &s) {
        for (FlightLogEntry &e : s.flights.entries) {
            if (e.flight_id == flight_id)
                e.downloaded = true;
        }
    });
    mark_answered();
    log(QStringLiteral("Ucus #%1 indirildi (%2 kayit, %3 olay)")
            .arg(flight_id)
            .arg(record_count)
            .arg(log_data.events.size()),
        QStringLiteral("ok"));
    const FieldMapList samples = log_data.samples;
    const FieldMapList events = log_data.events;
    const FieldMapList slow = log_data.slow;
    post([flight_id, samples, events, slow](DeviceService &s) {
        emit s.flightEventsDownloaded(flight_id, events);
        emit s.flightSlowDownloaded(flight_id, slow);
        emit s.flightDownloaded(flight_id, samples);
    });
}

// ---- Pyro and reset ----------------------------------------------------------------------

void ServiceWorker::op_pyro_arm(int channel)
{
    const FieldMap arm = decode_pyro_arm_resp(transact(Cmd::PYRO_ARM, encode_pyro_arm(channel)).payload);
    mark_answered();
    const QString text = QStringLiteral("ARM:%1:%2:%3")
                             .arg(channel)
                             .arg(arm.value(QStringLiteral("arm_token")).toLongLong())
                             .arg(arm.value(QStringLiteral("auto_disarm_s")).toLongLong());
    post([text](DeviceService &s) { emit s.pyroEvent(text, QStringLiteral("warn")); });
}

void ServiceWorker::op_pyro_fire(int channel, int token)
{
    transact(Cmd::PYRO_FIRE, encode_pyro_fire(channel, token));
    mark_answered();
    const QString text = QStringLiteral("FIRE:%1").arg(channel);
    post([text](DeviceService &s) { emit s.pyroEvent(text, QStringLiteral("err")); });
}

void ServiceWorker::op_pyro_disarm()
{
    transact(Cmd::PYRO_DISARM);
    mark_answered();
    post([](DeviceService &s) { emit s.pyroEvent(QStringLiteral("DISARM"), QStringLiteral("info")); });
}

void ServiceWorker::op_reset()
{
    transact(Cmd::RESET);
    mark_answered();
    log(QStringLiteral("Cihaz yeniden baslatiliyor"), QStringLiteral("info"));
}

} // namespace tolvane
