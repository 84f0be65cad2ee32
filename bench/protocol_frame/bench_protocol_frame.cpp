// Frame decoding throughput on streams of large frames, small frames and
// noise, fed in 4096-byte reads as the link does; plus the CRC alone.
// Target: at least 100 MB/s for every stream.

#include "core/protocol.h"

#include <QRandomGenerator>

#include <benchmark/benchmark.h>

using namespace tolvane;

namespace {

// Each generated stream grows to at least 1,048,576 bytes; a frame stream can overshoot by up to
// one frame.
constexpr qsizetype STREAM_BYTES = 1 << 20;
// Slicing into 4096-byte reads splits frames across feed calls, so the decoder's handling of
// partial frames is part of the cost.
constexpr qsizetype READ_SIZE = 4096;

// A fixed seed gives the same bytes on every run; bounded(256) yields each byte in 0..255.
QByteArray random_bytes(qsizetype n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (auto &c : out)
        c = char(rng.bounded(256));
    return out;
}

QByteArray frame_stream(int payload_size)
{
    QByteArray stream;
    const QByteArray payload = random_bytes(payload_size, 3);
    // The loop stops after the frame that takes the stream past STREAM_BYTES, so the stream ends
    // on a frame boundary.
    for (int seq = 0; stream.size() < STREAM_BYTES; ++seq) {
        Frame f;
        f.cmd = 0x31;
        // The sequence wraps at 256; for example, seq 300 gives 300 & 0xFF = 44.
        f.seq = seq & 0xFF;
        f.flags = FLAG_RESPONSE | FLAG_CHUNK;
        f.payload = payload;
        stream += f.encode();
    }
    return stream;
}

void decode(benchmark::State &state, const QByteArray &stream)
{
    qsizetype frames = 0;
    for (auto _ : state) {
        // A fresh decoder each pass, so no buffered bytes carry from one iteration into the next.
        FrameDecoder dec;
        for (qsizetype pos = 0; pos < stream.size(); pos += READ_SIZE)
            frames +=
                dec.feed(QByteArrayView(stream).sliced(pos, qMin(READ_SIZE, stream.size() - pos))).size();
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    // frames sums over all iterations, so dividing by the iteration count gives frames per pass.
    state.counters["frames/iter"] = double(frames) / double(state.iterations());
}

void BM_DecodeFrames1KiB(benchmark::State &state)
{
    // Static, so the stream is built once no matter how many times the benchmark body runs.
    static const QByteArray stream = frame_stream(1024);
    decode(state, stream);
}

void BM_DecodeFramesSmall(benchmark::State &state)
{
    static const QByteArray stream = frame_stream(12);
    decode(state, stream);
}

void BM_DecodeNoise(benchmark::State &state)
{
    // Random input only: the frames counter shows how many frames, if any, the decoder accepts
    // from noise.
    static const QByteArray stream = random_bytes(STREAM_BYTES, 11);
    decode(state, stream);
}

void BM_Crc16(benchmark::State &state)
{
    static const QByteArray data = random_bytes(MAX_FRAME, 5);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc16_ccitt(data));
    state.SetBytesProcessed(state.iterations() * data.size());
}

} // namespace

BENCHMARK(BM_DecodeFrames1KiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFramesSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc16);
BENCHMARK_MAIN();
