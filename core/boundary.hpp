// The C boundary: what an exported function answers when the C++ inside it
// throws, so that no exception reaches a C caller.
#pragma once

#include "vexil/export.h"

#include <new>
#include <type_traits>
#include <utility>

namespace vxl {

// For a function that answers a vxl_err: an allocation failure is "OMEM",
// anything else thrown "EROR".
template <class F> vxl_err guarded_err(F &&f) noexcept
{
    try {
        return std::forward<F>(f)();
    } catch (const std::bad_alloc &) {
        return VXL_ERR_OUT_OF_MEM;
    } catch (...) {
        return VXL_ERR_GENERIC;
    }
}

// For any other answer: failed (null, 0, -1, false) when f throws.
template <class F> std::invoke_result_t<F &> guarded(std::invoke_result_t<F &> failed, F &&f) noexcept
{
    try {
        return f();
    } catch (...) {
        return failed;
    }
}

// For work without an answer: true when f ran to its end, false when what it
// threw ended it.
template <class F> bool guarded(F &&f) noexcept
{
    try {
        f();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace vxl
