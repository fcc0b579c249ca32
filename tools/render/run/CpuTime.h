#pragma once

// CPU seconds the calling thread has used so far (user and system).
double threadCpuSeconds() noexcept;
