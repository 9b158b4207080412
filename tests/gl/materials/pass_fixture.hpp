// The library with the host's plug-ins, as pass tests need it: the first
// pass of a process loads the video plane's host class once.
#pragma once

#include "plugins.h"
#include "vexil/vexil.h"

namespace test {

inline void start_passes()
{
    initialize();
    qor_plugins_init();
}

} // namespace test
