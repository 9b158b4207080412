// Entry-point tables: the template of 998 resolvers generated from the
// committed entry list, per-record copies and priming.
#include "gl/context/gl_procs.hpp"
#include "vexil/error.h"
#include "vexil/gl_context.h"
#include "vexil/gl_pixelformat.h"
#include "vexil/memory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>
#include <string_view>
#include <unordered_map>

namespace {

// Keeps the GL entry points in tables whose slots look themselves up on first use. A slot starts
// with a resolver of the entry's own signature; its first call asks nsglGetProcAddress, writes the
// address over the slot and passes the call on, so later calls go straight to the driver. The
// template table is filled once and copied for each record by vxl_gl_procs_copy, while
// current_table picks the current record's table or else the template. The slot number ties the
// tables, the entry list and the types together, so all of them depend on the same order.
struct entry {
    const char *name; // after "gl"
    const char *offered_by;
};

// Indexed by slot number: the resolver of slot k takes its name from entries[k], so position and
// number must agree.
const entry entries[] = {
#define VXL_GL_ENTRY(k, name, type, offered_by) {#name, offered_by},
#include "gl/context/gl_entries.def"
#undef VXL_GL_ENTRY
};
static_assert(std::size(entries) == VXL_GL_PROC_COUNT);

// Slots are numbered in list order; a gap or a swap in the list stops the build.
constexpr int slots_in_order[] = {
#define VXL_GL_ENTRY(k, name, type, offered_by) k,
#include "gl/context/gl_entries.def"
#undef VXL_GL_ENTRY
};
constexpr bool numbered_in_order()
{
    for (int k = 0; k < VXL_GL_PROC_COUNT; ++k)
        if (slots_in_order[k] != k)
            return false;
    return true;
}
static_assert(numbered_in_order());

// Looked up afresh at every use, because the current record can change between two calls. A record
// without a table of its own falls back to the template.
vxl_gl_proc *current_table()
{
    vxl_gl_context *c = vxl_gl_get_context();
    return c && c->procs ? c->procs : _vxl_gl_extension_procs;
}

// What a slot's call returns when its entry is missing: nothing, or zero.
template <typename R> R nothing()
{
    if constexpr (!std::is_void_v<R>)
        return R{};
}

// Left undefined, so an entry whose type is not a plain function pointer of this calling
// convention stops the build.
template <int Slot, typename F> struct resolver;
template <int Slot, typename R, typename... A> struct resolver<Slot, R(APIENTRY *)(A...)> {
    static R APIENTRY resolve(A... args)
    {
        char name[96] = "gl";
        // The limit leaves room for the two letters already there and the terminator: 2 + 93 + 1 =
        // 96.
        std::strncat(name, entries[Slot].name, sizeof name - 3);
        void *address = nsglGetProcAddress(name);
        if (!address) {
            // The slot keeps its resolver: every later call asks again.
            object_error(nullptr, "vxl.gl: invalid extension called");
            return nothing<R>();
        }
        // Only the current table gets the address, so another record's slot keeps its resolver and
        // asks under its own context.
        current_table()[Slot] = reinterpret_cast<vxl_gl_proc>(address);
        // Passes the first call on with its arguments, so the caller does not notice that the slot
        // was unresolved.
        return reinterpret_cast<R(APIENTRY *)(A...)>(current_table()[Slot])(args...);
    }
};

template <int Slot> vxl_gl_proc initial()
{
    using fn = typename vxl::gl::slot_type<Slot>::fn;
    return reinterpret_cast<vxl_gl_proc>(&resolver<Slot, fn>::resolve);
}

// Expands to one resolver per number from 0 upward, so element k of the array is the resolver of
// slot k.
template <int... K> constexpr auto make_initial(std::integer_sequence<int, K...>)
{
    return std::array<vxl_gl_proc, sizeof...(K)>{initial<K>()...};
}

const std::array<vxl_gl_proc, VXL_GL_PROC_COUNT> &resolvers()
{
    static const auto table = make_initial(std::make_integer_sequence<int, VXL_GL_PROC_COUNT>{});
    return table;
}

const std::unordered_map<std::string_view, int> &slot_by_name()
{
    // The keys view the string literals in entries, which live as long as the program, so the map
    // needs no copies of the names.
    static const auto map = [] {
        std::unordered_map<std::string_view, int> m;
        for (int k = 0; k < VXL_GL_PROC_COUNT; ++k)
            m.emplace(entries[k].name, k);
        return m;
    }();
    return map;
}

} // namespace

extern "C" {
VXL_API vxl_gl_proc _vxl_gl_extension_procs[VXL_GL_PROC_COUNT] = {};
}

namespace {

// The template, filled with its resolvers on first use.
vxl_gl_proc *template_table()
{
    // The static's initializer runs once only. Copying again would put resolvers back over
    // addresses already found in the template.
    static const bool filled = [] {
        std::copy(resolvers().begin(), resolvers().end(), _vxl_gl_extension_procs);
        return true;
    }();
    (void)filled;
    return _vxl_gl_extension_procs;
}

} // namespace

namespace vxl::gl {

// Drops the "gl" prefix before the lookup: "glBlendColor" is searched as "BlendColor". The native
// layer takes null to mean a name it cannot judge by version.
const char *offered_by(const char *gl_name)
{
    if (!gl_name || std::strncmp(gl_name, "gl", 2) != 0)
        return nullptr;
    auto it = slot_by_name().find(gl_name + 2);
    return it == slot_by_name().end() ? nullptr : entries[it->second].offered_by;
}

} // namespace vxl::gl

extern "C" {

VXL_API vxl_gl_proc *_vxl_gl_get_proctable(void)
{
    // Must come first, since current_table may return the template, which is all null until it is
    // filled.
    template_table();
    return current_table();
}

// Copies the template as it stands now. The caller owns the copy and gives it back through
// vxl_gl_procs_free; null means the memory could not be had.
VXL_API vxl_gl_proc *vxl_gl_procs_copy(void)
{
    const vxl_gl_proc *from = template_table();
    auto *copy = static_cast<vxl_gl_proc *>(vxl_getbytes(long(sizeof(vxl_gl_proc) * VXL_GL_PROC_COUNT)));
    if (copy)
        std::copy(from, from + VXL_GL_PROC_COUNT, copy);
    return copy;
}

VXL_API void vxl_gl_procs_free(vxl_gl_proc *table)
{
    if (table)
        vxl_freebytes(table, long(sizeof(vxl_gl_proc) * VXL_GL_PROC_COUNT));
}

// Calls each multitexture coordinate entry once with zeros, since a call is what makes a slot
// resolve. The calls take real effect on the current context where the entries exist.
VXL_API long vxl_gl_procs_init(void)
{
    using namespace vxl::gl;
    const GLenum unit = GL_TEXTURE0;
    // Four elements serve every vector form, as the widest one reads four coordinates.
    const GLdouble d[4] = {};
    const GLfloat f[4] = {};
    const GLint i[4] = {};
    const GLshort s[4] = {};
    // Slots 40 to 71, then their ARB forms in 150 to 181: each type and count
    // in the same order in both ranges.
    auto prime = [&]<int First>() {
        call<First + 0>(unit, 0.0); call<First + 1>(unit, d);
        call<First + 2>(unit, 0.0f); call<First + 3>(unit, f);
        call<First + 4>(unit, 0); call<First + 5>(unit, i);
        call<First + 6>(unit, GLshort(0)); call<First + 7>(unit, s);
        call<First + 8>(unit, 0.0, 0.0); call<First + 9>(unit, d);
        call<First + 10>(unit, 0.0f, 0.0f); call<First + 11>(unit, f);
        call<First + 12>(unit, 0, 0); call<First + 13>(unit, i);
        call<First + 14>(unit, GLshort(0), GLshort(0)); call<First + 15>(unit, s);
        call<First + 16>(unit, 0.0, 0.0, 0.0); call<First + 17>(unit, d);
        call<First + 18>(unit, 0.0f, 0.0f, 0.0f); call<First + 19>(unit, f);
        call<First + 20>(unit, 0, 0, 0); call<First + 21>(unit, i);
        call<First + 22>(unit, GLshort(0), GLshort(0), GLshort(0)); call<First + 23>(unit, s);
        call<First + 24>(unit, 0.0, 0.0, 0.0, 0.0); call<First + 25>(unit, d);
        call<First + 26>(unit, 0.0f, 0.0f, 0.0f, 0.0f); call<First + 27>(unit, f);
        call<First + 28>(unit, 0, 0, 0, 0); call<First + 29>(unit, i);
        call<First + 30>(unit, GLshort(0), GLshort(0), GLshort(0), GLshort(0)); call<First + 31>(unit, s);
    };
    // The lambda works by offset from its first slot, so both ranges must span 32 entries: 40 + 31
    // = 71 and 150 + 31 = 181.
    static_assert(slot_MultiTexCoord1d == 40 && slot_MultiTexCoord4sv == 71);
    static_assert(slot_MultiTexCoord1dARB == 150 && slot_MultiTexCoord4svARB == 181);
    prime.operator()<slot_MultiTexCoord1d>();
    prime.operator()<slot_MultiTexCoord1dARB>();
    // Collects an error left by the priming calls here, when error checking is on, so that it is
    // not blamed on later code.
    vxl_gl_report_error("vxl.gl.proc: initializing function pointers");
    return 0;
}

} // extern "C"
