/*
 * Counts the CPUs this process may use: the Linux affinity mask when it reports at least one,
 * otherwise the machine's core count.
 */
#include "tools/render/run/UsableCpus.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <sched.h>
#endif

int usableCpus()
{
#if JUCE_LINUX
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0 && CPU_COUNT (&allowed) > 0)
        return CPU_COUNT (&allowed);
#endif
    return juce::SystemStats::getNumCpus();
}
