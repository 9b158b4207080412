// Memory blocks and relocatable handles.
#include "internal.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Failures still to hand out, set by qor_sysmem_failnext and used up by sysmem_newptr and
// sysmem_newptrclear; resizing and handles do not look at it.
std::atomic<long> failures_to_inject{0};

// True when this allocation is one of those a test asked to fail.
bool inject_failure()
{
    long n = failures_to_inject.load();
    // A failed exchange reloads n, so the loop decides again on the current count. With 1 left and
    // two threads here, one takes it and returns true, the other reads 0 and allocates normally.
    while (n > 0)
        if (failures_to_inject.compare_exchange_weak(n, n - 1))
            return true;
    return false;
}

// A handle points at the first word of this record, so *handle is the data.
struct handle_rec {
    char *data;
    long size;
    long locked;
};

handle_rec *rec(qor_handle h)
{
    return reinterpret_cast<handle_rec *>(h);
}

} // namespace

extern "C" {

QOR_API void *sysmem_newptr(long size)
{
    // Size is tested first, so a negative request does not use up an injected failure. A request
    // for 0 gets one byte, so null means failure, not an empty block.
    if (size < 0 || inject_failure())
        return nullptr;
    return std::malloc(size ? size_t(size) : 1);
}

QOR_API void *sysmem_newptrclear(long size)
{
    if (size < 0 || inject_failure())
        return nullptr;
    return std::calloc(1, size ? size_t(size) : 1);
}

QOR_API void *sysmem_resizeptr(void *p, long size)
{
    if (size < 0)
        return nullptr;
    // On failure null comes back and the old block stays valid and still belongs to the caller.
    return std::realloc(p, size ? size_t(size) : 1);
}

QOR_API void sysmem_freeptr(void *p)
{
    std::free(p);
}

QOR_API void sysmem_copyptr(const void *src, void *dst, long bytes)
{
    if (src && dst && bytes > 0)
        std::memmove(dst, src, size_t(bytes));
}

QOR_API qor_handle sysmem_newhandle(long size)
{
    if (size < 0)
        return nullptr;
    auto *r = static_cast<handle_rec *>(std::malloc(sizeof(handle_rec)));
    if (!r)
        return nullptr;
    r->data = static_cast<char *>(std::malloc(size ? size_t(size) : 1));
    if (!r->data) {
        std::free(r);
        return nullptr;
    }
    r->size = size;
    r->locked = 0;
    return reinterpret_cast<qor_handle>(r);
}

QOR_API void sysmem_freehandle(qor_handle h)
{
    if (!h)
        return;
    std::free(rec(h)->data);
    std::free(rec(h));
}

QOR_API long sysmem_handlesize(qor_handle h)
{
    return h ? rec(h)->size : 0;
}

QOR_API qor_err sysmem_resizehandle(qor_handle h, long size)
{
    if (!h || size < 0)
        return QOR_ERR_INVALID_PTR;
    handle_rec *r = rec(h);
    if (r->locked)
        return QOR_ERR_GENERIC; // pinned data must keep its address
    char *p = static_cast<char *>(std::realloc(r->data, size ? size_t(size) : 1));
    // The handle keeps its old block and size when realloc fails.
    if (!p)
        return QOR_ERR_OUT_OF_MEM;
    r->data = p;
    r->size = size;
    return QOR_ERR_NONE;
}

QOR_API long sysmem_lockhandle(qor_handle h, long lock)
{
    if (!h)
        return 0;
    long previous = rec(h)->locked;
    // A flag, not a count: after two locks one unlock releases the data. The returned state lets a
    // caller put back what it found.
    rec(h)->locked = lock ? 1 : 0;
    return previous;
}

QOR_API void qor_sysmem_failnext(long n)
{
    failures_to_inject.store(n > 0 ? n : 0);
}

} // extern "C"
