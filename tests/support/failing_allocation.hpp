// A seam for the C boundary's tests: the binary that links
// failing_allocation.cpp replaces the global allocation functions (which the
// library takes from the executable as well), and the armed allocation of the
// calling thread throws std::bad_alloc.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

namespace test {

// Arms the failure of the allocation after `before` more (0: the next one);
// -1 disarms.
void fail_allocation_after(long before);
// Whether the armed failure has happened since it was armed.
bool allocation_failed();

// The answer of f, called with its first allocation failing; the failure must
// have happened, and nothing may be thrown into the caller.
template <class Fn> intptr_t first_allocation_failing(Fn f)
{
    fail_allocation_after(0);
    intptr_t answer = 0;
    EXPECT_NO_THROW(answer = intptr_t(f()));
    EXPECT_TRUE(allocation_failed()) << "nothing was allocated";
    fail_allocation_after(-1);
    return answer;
}

} // namespace test
