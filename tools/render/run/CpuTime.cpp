/*
 * Reads the CPU time the calling thread has used, user plus kernel, from the Windows thread times
 * or the POSIX per-thread clock, and gives 0 when that call fails.
 */
#include "tools/render/run/CpuTime.h"

#include <juce_core/juce_core.h>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <ctime>
#endif

double threadCpuSeconds() noexcept
{
#if JUCE_WINDOWS
    FILETIME created, exited, kernel, user;
    if (! GetThreadTimes (GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0.0;
    const auto ticks = [] (const FILETIME& t) { return ((unsigned long long) t.dwHighDateTime << 32) | t.dwLowDateTime; };
    // FILETIME counts 100 ns ticks, so 10^7 ticks make one second.
    return (double) (ticks (kernel) + ticks (user)) * 1.0e-7;
#else
    timespec now {};
    if (clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0.0;
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
#endif
}
