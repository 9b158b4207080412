// Every form of the plain operator new and delete, single and array,
// replaced together so that they pair up (under the sanitizers too): over
// malloc and free, with the seam of allocation_seam.hpp.
#include "support/allocation_seam.hpp"

#include <cstdlib>
#include <new>

namespace {

thread_local bool fail_next = false;

} // namespace

void seam::fail_next_allocation(bool on)
{
    fail_next = on;
}

void *operator new(std::size_t n)
{
    if (fail_next) {
        fail_next = false;
        throw std::bad_alloc();
    }
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    try {
        return operator new(n);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

void *operator new[](std::size_t n)
{
    return operator new(n);
}

void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept
{
    return operator new(n, t);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
