// A hint to the processor inside a spin-wait, so that it spares the other
// hardware thread and the memory bus.
#pragma once

#include <thread>

namespace ondule {

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace ondule
