// The orientation view at 1280 x 720:
//   BM_FirstFrame        show to the first frame on screen (the first run
//                        of the process also parses the model: reported as
//                        the `cold_ms` counter)
//   BM_FrameWhileTurning one frame of a turning camera, drawn as fast as the
//                        view allows (its frame interval: 16 ms, or 33 ms on
//                        a software renderer; items per second = frames per
//                        second, `process_cpu_ms_per_frame` what one costs)
//   BM_TurningAtDeviceRate the attitude fed at the device's 4 Hz with a new
//                        heading each time, the view's own motion driving
//                        the frames (the `fps` counter)
//
// Needs OpenGL: run it under xvfb-run (Mesa's llvmpipe) or on a display:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/gl/bench_orientation

#include "ui/gl/orientation_3d.h"
#include "ui/theme.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QKeyEvent>
#include <QTimer>

#include <cmath>
#include <memory>
#include <sys/resource.h>

using namespace tolvane;

namespace {

constexpr QSize SIZE(1280, 720);
double cold_first_frame_ms = -1;

// User and system CPU of the whole process, every thread.
double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Frames the view rendered (Orientation3DView::frameRendered).
quint64 swapped(Orientation3DView &view)
{
    static QHash<Orientation3DView *, quint64> counts;
    if (!view.property("countingFrames").toBool()) {
        view.setProperty("countingFrames", true);
        QObject::connect(&view, &Orientation3DView::frameRendered, &view, [&view] { ++counts[&view]; });
        QObject::connect(&view, &QObject::destroyed, [p = &view] { counts.remove(p); });
    }
    return counts.value(&view);
}

// Runs the event loop until `frames` more frames have been swapped.
bool wait_frames(Orientation3DView &view, quint64 frames, int timeout_ms = 20000)
{
    const quint64 target = swapped(view) + frames;
    QElapsedTimer timer;
    timer.start();
    while (swapped(view) < target) {
        if (timer.elapsed() > timeout_ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

std::unique_ptr<Orientation3DView> make_view()
{
    auto view = std::make_unique<Orientation3DView>();
    view->resize(SIZE);
    swapped(*view);
    view->attach_palette(DARK);
    view->set_background_key(QStringLiteral("card"));
    return view;
}

void BM_FirstFrame(benchmark::State &state)
{
    for (auto _ : state) {
        auto view = make_view();
        QElapsedTimer timer;
        timer.start();
        view->show();
        if (!wait_frames(*view, 1)) {
            state.SkipWithError("no frame");
            return;
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        if (cold_first_frame_ms < 0) {
            cold_first_frame_ms = ms;
        }
        state.SetIterationTime(ms / 1000.0);
        if (!view->error_text().isEmpty()) {
            state.SkipWithError(qPrintable(view->error_text()));
            return;
        }
    }
    state.counters["cold_ms"] = cold_first_frame_ms;
}
BENCHMARK(BM_FirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FrameWhileTurning(benchmark::State &state)
{
    auto view = make_view();
    view->show();
    if (!wait_frames(*view, 1)) {
        state.SkipWithError("no frame");
        return;
    }
    QKeyEvent turn(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    const double cpu_before = process_cpu_seconds();
    for (auto _ : state) {
        QCoreApplication::sendEvent(view.get(), &turn); // camera yaw + 5°, one frame due
        if (!wait_frames(*view, 1)) {
            state.SkipWithError("frame lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
    // CPU of the whole process (Mesa renders on threads of its own): what a
    // frame costs whatever else the machine is doing.
    state.counters["process_cpu_ms_per_frame"] =
        (process_cpu_seconds() - cpu_before) * 1000.0 / state.iterations();
}
BENCHMARK(BM_FrameWhileTurning)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_TurningAtDeviceRate(benchmark::State &state)
{
    auto view = make_view();
    view->show();
    if (!wait_frames(*view, 1)) {
        state.SkipWithError("no frame");
        return;
    }
    double heading = 0;
    QTimer device;
    device.setInterval(250);
    QObject::connect(&device, &QTimer::timeout, view.get(), [&] {
        heading += 40; // a fast spin: the view never catches up
        view->set_angles(15 * std::sin(heading / 90), 10, heading);
    });
    device.start();
    view->set_angles(15, 10, heading += 40);
    for (auto _ : state) {
        const quint64 before = swapped(*view);
        const double cpu_before = process_cpu_seconds();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        const double frames = double(swapped(*view) - before);
        state.counters["fps"] = frames / (timer.nsecsElapsed() / 1e9);
        state.counters["process_cpu_ms_per_frame"] = (process_cpu_seconds() - cpu_before) * 1000.0 / frames;
    }
}
BENCHMARK(BM_TurningAtDeviceRate)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
