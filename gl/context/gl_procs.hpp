// The entry-point table inside the library: a slot number per entry and the
// typed call through the current table.
#pragma once

#include "vexil/gl.h"

#include "gl/context/gl_headers.hpp"

// The one slot that Debian's headers give no type.
typedef void(APIENTRYP vxl_gl_pfn_AddSwapHintRectWIN)(GLint x, GLint y, GLsizei width, GLsizei height);

namespace vxl::gl {

enum slot : int {
#define VXL_GL_ENTRY(k, name, type, offered_by) slot_##name = k,
#include "gl/context/gl_entries.def"
#undef VXL_GL_ENTRY
};

template <int Slot> struct slot_type;
#define VXL_GL_ENTRY(k, name, type, offered_by)                                                                    \
    template <> struct slot_type<k> {                                                                              \
        using fn = type;                                                                                           \
    };
#include "gl/context/gl_entries.def"
#undef VXL_GL_ENTRY

// Calls slot S of the current table with the entry point's own arguments.
template <int S, typename... A> auto call(A... args)
{
    return reinterpret_cast<typename slot_type<S>::fn>(_vxl_gl_get_proctable()[S])(args...);
}

// The GL version ("1.4") or extension that offers the entry of that full
// name ("glBlendColor"), or null for a name outside the table.
const char *offered_by(const char *gl_name);

} // namespace vxl::gl
