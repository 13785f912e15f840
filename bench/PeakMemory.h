#pragma once
// Peak memory of the process for benchmarks: ResetPeak sets the process's peak resident size to its
// present size and gives that; PeakBytes gives the peak since. Both 0 where the system does not tell.
#include <cstdio>
#include <cstdlib>
#include <cstring>

inline long long StatusKB(const char* field)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long long kb = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0)
            kb = std::atoll(line + n);
    std::fclose(f);
    return kb;
}

inline long long ResetPeak()
{
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    return StatusKB("VmRSS:") * 1024;
}

inline long long PeakBytes()
{
    return StatusKB("VmHWM:") * 1024;
}
