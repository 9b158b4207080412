// A seam in this test binary's operator new: the next allocation of the
// calling thread can be made to fail, as memory running out would.
#pragma once

namespace seam {

// While set, the next operator new of this thread throws std::bad_alloc
// (and clears it).
void fail_next_allocation(bool on = true);

} // namespace seam
