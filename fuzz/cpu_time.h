#pragma once

// The CPU time this thread has used, in microseconds: a busy machine does not
// stretch it as it does elapsed time, so the fuzz targets' checks of linear
// cost hold on a loaded machine too.
#include <ctime>

inline double cpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}
