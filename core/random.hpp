// The generator lock. The library has one shared generator; a table build
// that reseeds it and then draws holds this lock across the reseed and all
// its draws, so that two builds on two threads neither race on the state nor
// take each other's numbers, and a table depends only on its seed.
#pragma once

#include <mutex>

namespace vxl {

std::mutex &rand_mutex();

} // namespace vxl
