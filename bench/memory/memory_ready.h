#pragma once

// The hand-over between a measured program and memory_report: the program
// prints "READY" on its standard output once it has reached the state to be
// measured, then keeps running until its standard input closes.

#include <QCoreApplication>
#include <QSocketNotifier>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace tolvane::memory_bench {

// Prints the process's own view of its heap, then READY, and quits the
// event loop when memory_report closes the standard input.
inline void announce_ready()
{
    const struct mallinfo2 info = mallinfo2();
    std::printf("heap in use %.1f MB, held free by malloc %.1f MB, in large blocks %.1f MB\n",
                double(info.uordblks) / 1048576.0, double(info.fordblks) / 1048576.0,
                double(info.hblkhd) / 1048576.0);
    std::printf("READY\n");
    std::fflush(stdout);
    auto *notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            notifier->setEnabled(false);
            QCoreApplication::quit();
        }
    });
}

} // namespace tolvane::memory_bench
