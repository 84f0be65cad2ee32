#pragma once

// The device service's waits shortened for tests against the simulated
// devices: the start-up settles in milliseconds; the request time-out and the
// poll interval are what each suite needs.

#include "core/device_service.h"

namespace tolvane::test {

inline DeviceService::Timing fast_timing(double request_timeout, double poll_interval)
{
    DeviceService::Timing t;
    t.request_timeout = request_timeout;
    t.settle_initial = 0.02;
    t.settle_step = 0.005;
    t.identify_retry_wait = 0.05;
    t.poll_interval = poll_interval;
    t.idle_sleep = 0.005;
    return t;
}

} // namespace tolvane::test
