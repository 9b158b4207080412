/*
 * Replaces the global operators new and delete with versions over malloc and free that can fail on
 * demand. Each throwing or nothrow new ends in allocate, which counts down to the armed failure.
 * The countdown and its result are kept per thread, so arming one thread leaves the others alone.
 */
#include "support/failing_allocation.hpp"

#include <cstdlib>
#include <new>

namespace {

thread_local long allocations_before_failure = -1; // -1: none armed
thread_local bool failed = false;

void *allocate(std::size_t n)
{
    // Armed with 2, two allocations pass (2 to 1, 1 to 0) and the third throws, leaving -1, so
    // later ones succeed again.
    if (allocations_before_failure >= 0 && allocations_before_failure-- == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
    // requested.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void *allocate_or_null(std::size_t n) noexcept
{
    try {
        return allocate(n);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

} // namespace

namespace test {

void fail_allocation_after(long before)
{
    allocations_before_failure = before;
    failed = false;
}

bool allocation_failed()
{
    return failed;
}

} // namespace test

// Every form that frees with std::free allocates here, so that the forms a
// sanitizer runtime also defines never meet ours.
void *operator new(std::size_t n)
{
    return allocate(n);
}
void *operator new[](std::size_t n)
{
    return allocate(n);
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    return allocate_or_null(n);
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept
{
    return allocate_or_null(n);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
