// Configuration and LoRa payloads: decoding the device's answers, encoding
// the writes, and carrying the values between mappings and the state
// records, as the service does on every read and verified write.

#include "core/protocol_config.h"
#include "core/state.h"

#include <benchmark/benchmark.h>

using namespace tolvane;

namespace {

// Two fields are moved off their defaults before as_dict(2) turns the state into a mapping, so the
// encoders below carry set values and not only defaults.
FieldMap full_config()
{
    ConfigState c;
    c.main_deploy_altitude = -100;
    c.battery_capacity_mah = 5000;
    return c.as_dict(2);
}

FieldMap full_lora()
{
    LoRaState l;
    l.addr_low = 0x12;
    l.channel = 23;
    l.crypt_key = 0x1234;
    return l.as_dict();
}

void BM_ConfigDecodeGet(benchmark::State &state)
{
    // The payload is built once before the timed loop, so each iteration measures decode_config
    // alone.
    const QByteArray payload = encode_get_config(full_config(), 76805, 2);
    // DoNotOptimize keeps the decoded map in use, so the compiler cannot drop the call.
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_config(payload));
}

void BM_ConfigEncodeSet(benchmark::State &state)
{
    const FieldMap cfg = full_config();
    for (auto _ : state)
        benchmark::DoNotOptimize(encode_set_config(cfg));
}

void BM_ConfigStateAsDict(benchmark::State &state)
{
    // A default-constructed state, unlike full_config, so this times as_dict on default values.
    const ConfigState c;
    for (auto _ : state)
        benchmark::DoNotOptimize(c.as_dict(2));
}

void BM_LoRaDecode(benchmark::State &state)
{
    const QByteArray payload = encode_lora(full_lora());
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_lora(payload));
}

void BM_LoRaEncode(benchmark::State &state)
{
    const FieldMap lora = full_lora();
    for (auto _ : state)
        benchmark::DoNotOptimize(encode_lora(lora));
}

void BM_LoRaStateApply(benchmark::State &state)
{
    // An encode and decode round trip gives apply the same map the decoder returns for a device
    // answer.
    const FieldMap values = decode_lora(encode_lora(full_lora()));
    LoRaState l;
    for (auto _ : state) {
        // The same LoRaState is reused, so every iteration applies identical values to one object.
        l.apply(values);
        benchmark::DoNotOptimize(l);
    }
}

} // namespace

BENCHMARK(BM_ConfigDecodeGet);
BENCHMARK(BM_ConfigEncodeSet);
BENCHMARK(BM_ConfigStateAsDict);
BENCHMARK(BM_LoRaDecode);
BENCHMARK(BM_LoRaEncode);
BENCHMARK(BM_LoRaStateApply);
// BENCHMARK_MAIN supplies main, which runs each benchmark registered above.
BENCHMARK_MAIN();
