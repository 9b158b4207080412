// The library started once for a fuzz target, with the console silenced so
// that messages about bad input do not flood the fuzzer's output.
#pragma once

#include "vexil/vexil.h"

namespace fuzz {

inline void discard(void *, void *, int, const char *) {}

inline void start_quiet_library()
{
    static const bool started = [] {
        qor_console_setsink(discard, nullptr, nullptr);
        initialize();
        return true;
    }();
    (void)started;
}

} // namespace fuzz
