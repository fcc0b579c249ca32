#pragma once

// The CPUs this process may run on. On Linux that is its affinity mask, which is how a batch
// scheduler's allocation (Slurm's task/affinity or cgroup cpuset) or taskset reaches it; the
// machine's core count would put a task's threads on cores given to other jobs. Elsewhere: every core.
int usableCpus();
