#pragma once

// Settings of a simulated Halvek flight computer or Gantrel ground station:
// what the board is (SimDeviceConfig, fixed for its life) and how it should
// misbehave on purpose (SimFaults, changeable at any moment).

#include "core/commands.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tolvane {

// The battery finding a board reports in its identity.
enum class SimBattery {
    Present,    // a battery is fitted and the fuel gauge is sure of it
    Missing,    // no battery, and the gauge is sure: configuration locked, determinate
    GaugeFault, // the fuel gauge cannot tell: configuration locked, not determinate
};

// What the simulated board is. Defaults give a healthy, signed Halvek with
// firmware 2.02 and protocol version 2.
struct SimDeviceConfig {
    DeviceModel model = DeviceModel::HALVEK;
    int proto_ver = 2;             // payload version reported by IDENTIFY (1 or 2)
    std::optional<int> fw_version; // firmware word; default 514 (2.02) Halvek, 0x0107 Gantrel
    int hw_rev = 3;
    quint64 seed = 1;                    // everything random is derived from it
    std::optional<QByteArray> device_id; // 12 bytes; default derived from model and seed
    bool short_identity = false;         // answer the 22-byte identity (no signature/battery bits)
    bool signed_device = true;           // signature serial and SIG_LOCKED bit
    std::optional<bool> magnetometer;    // default: Halvek yes, Gantrel no
    bool usb_power = true;               // USB plugged in: the battery charges
    bool flights = true;                 // stored flights (Halvek only)
    bool flight_clock_unset = false;     // flights recorded with the clock unset: start 0 in the list
    int turnaround_us = 0;               // pause between a request and its answer
    int reset_downtime_ms = 1200;        // how long the port is gone after RESET or a disconnect fault
    int auto_disarm_s = 10;              // pyro auto-disarm time reported by PYRO_ARM
    qint64 stream_gap_us = 0;            // extra pause between download frames (0: back to back)

    int effective_fw() const { return fw_version.value_or(model == DeviceModel::HALVEK ? 0x0202 : 0x0107); }
    bool has_magnetometer() const { return magnetometer.value_or(model == DeviceModel::HALVEK); }
};

// Misbehaviour on purpose. "from" counts valid request frames since the
// device started (1 is the first request): a rule with from = 0 or 1 applies
// from the start. A cmd of -1 means every command; otherwise only that one.
// Shares are probabilities between 0 and 1, drawn from the seeded generator.
struct SimFaults {
    // Answer late: hold each matching answer back by late_ms.
    int late_ms = 0;
    int late_from = 0;
    int late_cmd = -1;
    // Never answer matching requests (the request is still carried out).
    bool mute = false;
    int mute_from = 0;
    int mute_cmd = -1;
    // With mute: lose only this many matching answers, then answer again
    // (-1: every one). The requests are carried out all the same.
    int mute_times = -1;
    // Drop this share of answers.
    double drop_share = 0.0;
    // Corrupt one byte in this share of answer frames (the CRC then fails).
    double corrupt_share = 0.0;
    // Put 1 to 24 bytes of garbage before this share of answer frames.
    double garbage_share = 0.0;
    // Send a copy of the previous answer (its old sequence number) before
    // this share of answers.
    double stale_share = 0.0;
    // Answer this share of requests with another command code (and nothing else).
    double wrong_cmd_share = 0.0;
    // Answer this share of requests with the previous sequence number in
    // place of the current one (and nothing else), like a board that lost
    // count.
    double old_seq_share = 0.0;

    // Flight download: an error answer (ERR_FLASH) in place of data frame N
    // (1 = the first data frame after the size frame); the stream stops for
    // good after N data frames; a silent pause of stall_ms after N data frames.
    int download_error_at = -1;
    // A bad CRC on download data frame N (1 = the first data frame): the
    // host drops the frame, so the log it joins comes out short.
    int download_corrupt_at = -1;
    // Download data frame N is sent twice, the copy right after it (a board
    // that resends a chunk it was not sure had gone out).
    int download_repeat_at = -1;
    int download_stop_after = -1;
    int download_stall_after = -1;
    int download_stall_ms = 7000;

    // Close the port after this many requests (the answer to request N is
    // not sent); it comes back after the reset downtime.
    int disconnect_after = -1;

    // Identity refusals.
    bool bad_magic = false;
    std::optional<int> model_byte; // report this model byte (e.g. 9: unknown model)
    std::optional<int> fw_version; // report this firmware word (Halvek needs exactly 514)
    SimBattery battery = SimBattery::Present;

    // Verified writes: this configuration or LoRa field is stored off by one
    // (a truth value inverted), so the read-back differs from what was written.
    QString skew_field;
    // A version-2 device answers GET_CONFIG in the 15-byte version-1 form.
    bool config_v1_answer = false;
    // A radio that cannot read its encryption key back: GET_LORA reports the
    // key as 0, while SET_LORA still stores the key it is sent.
    bool lora_key_reads_zero = false;
    // Refuse every request of this command code with ERR_BUSY (-1: none).
    int refuse_cmd = -1;

    bool any() const;
};

} // namespace tolvane
