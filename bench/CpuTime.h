#pragma once
// The process's processor time in seconds: ratios of runs taken in turn by it are disturbed less by a
// machine shared with other work than the wall clock.
#include <ctime>

inline double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
