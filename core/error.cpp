// Error codes and posting to the console.
#include "core/boundary.hpp"
#include "vexil/error.h"
#include "vexil/object.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct error_text {
    vxl_err code;
    const char *text;
};
#define VXL_ERR_TEXT_ROW_(name, a, b, c, d, text) {VXL_ERR_##name, text},
const error_text error_texts[] = {VXL_ERROR_LIST(VXL_ERR_TEXT_ROW_)};
#undef VXL_ERR_TEXT_ROW_

// The values are the interface's: each code's four characters, first in the high byte.
static_assert(VXL_ERR_GENERIC == 0x45524F52 && VXL_ERR_INVALID_OBJECT == 0x494E4F42 &&
              VXL_ERR_OBJECT_BUSY == 0x4F425359 && VXL_ERR_OUT_OF_MEM == 0x4F4D454D &&
              VXL_ERR_INVALID_PTR == 0x494E5650 && VXL_ERR_DUPLICATE == 0x4455504C &&
              VXL_ERR_OUT_OF_BOUNDS == 0x4F424E44 && VXL_ERR_INVALID_INPUT == 0x494E5649 &&
              VXL_ERR_INVALID_OUTPUT == 0x494E564F && VXL_ERR_MISMATCH_TYPE == 0x4D535450 &&
              VXL_ERR_MISMATCH_PLANE == 0x4D53504C && VXL_ERR_MISMATCH_DIM == 0x4D53444D &&
              VXL_ERR_MATRIX_UNKNOWN == 0x4D58554E && VXL_ERR_DATA_UNAVAILABLE == 0x4455564C &&
              VXL_ERR_HW_UNAVAILABLE == 0x4855564C && VXL_ERR_SUPPRESS == 0x53505253);

// The console text of a code of the list; null for one outside it or without one.
const char *code_text(vxl_err code)
{
    for (const error_text &r : error_texts)
        if (r.code == code)
            return r.text;
    return nullptr;
}

const char *classname_of(void *o)
{
    qor_symbol *s = object_classname(o);
    return s ? s->s_name : "";
}

// The deferred posters run on the main thread; an object freed since the
// call was made is left alone.
void post_code(void *o, qor_symbol *s, long, qor_atom *)
{
    if (!object_islive(o))
        return;
    auto code = reinterpret_cast<vxl_err>(s);
    const char *name = classname_of(o);
    if (const char *text = code_text(code)) {
        vxl_object_error(o, "%s: %s", name, text);
        return;
    }
    auto c = uint32_t(code);
    vxl_object_error(o, "%s: '%c%c%c%c' (%lld)", name, char(c >> 24), char(c >> 16), char(c >> 8), char(c),
                     static_cast<long long>(code));
}

void post_error_sym(void *o, qor_symbol *s, long, qor_atom *)
{
    if (object_islive(o))
        vxl_object_error(o, "%s: %s", classname_of(o), s ? s->s_name : "");
}

void post_sym(void *o, qor_symbol *s, long, qor_atom *)
{
    if (object_islive(o))
        vxl_object_post(o, "%s: %s", classname_of(o), s ? s->s_name : "");
}

// The text from just after the first occurrence of the class name, skipping
// a following ": " or " "; the whole text when the name is absent.
const char *after_classname(const char *text, qor_symbol *classname)
{
    if (!classname || !*classname->s_name)
        return text;
    const char *at = std::strstr(text, classname->s_name);
    if (!at)
        return text;
    const char *p = at + std::strlen(classname->s_name);
    if (*p == ':') {
        ++p;
        if (*p == ' ')
            ++p;
    } else if (*p == ' ') {
        ++p;
    }
    return p;
}

void credit_and_print(void *o, bool error, const char *fmt, va_list ap)
{
    char text[2048];
    std::vsnprintf(text, sizeof text, fmt, ap);
    void *credited = nullptr;
    const char *shown = text;
    if (o && object_islive(o)) {
        void *box = nullptr, *wrapper = nullptr;
        if (object_obex_lookup(o, gensym("#B"), &box) == QOR_ERR_NONE && box) {
            credited = o;
        } else if (object_obex_lookup(o, gensym("qorwrapper"), &wrapper) == QOR_ERR_NONE && wrapper) {
            credited = wrapper;
        }
        if (credited)
            shown = after_classname(text, object_classname(credited));
    }
    // The text is final: it is never used as a format again.
    if (error)
        object_error(credited, "%s", shown);
    else
        object_post(credited, "%s", shown);
}

} // namespace

extern "C" {

VXL_API vxl_err vxl_err_from_qor_err(qor_err e)
{
    switch (e) {
    case QOR_ERR_NONE: return VXL_ERR_NONE;
    case QOR_ERR_INVALID_PTR: return VXL_ERR_INVALID_PTR;
    case QOR_ERR_DUPLICATE: return VXL_ERR_DUPLICATE;
    case QOR_ERR_OUT_OF_MEM: return VXL_ERR_OUT_OF_MEM;
    default: return VXL_ERR_GENERIC;
    }
}

VXL_API vxl_err vxl_error_code(void *o, vxl_err code)
{
    if (code == VXL_ERR_NONE || code == VXL_ERR_SUPPRESS)
        return 0;
    return reinterpret_cast<vxl_err>(defer(o, post_code, reinterpret_cast<qor_symbol *>(code), 0, nullptr));
}

VXL_API vxl_err vxl_error_sym(void *o, qor_symbol *s)
{
    return reinterpret_cast<vxl_err>(defer(o, post_error_sym, s, 0, nullptr));
}

VXL_API vxl_err vxl_post_sym(void *o, qor_symbol *s)
{
    return reinterpret_cast<vxl_err>(defer(o, post_sym, s, 0, nullptr));
}

VXL_API void vxl_object_error(void *o, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    credit_and_print(o, true, fmt, ap);
    va_end(ap);
}

VXL_API void vxl_object_post(void *o, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    credit_and_print(o, false, fmt, ap);
    va_end(ap);
}

VXL_API void vxl_cpost(const char *fmt, ...)
{
    // Formatted whole, however long the caller's text, then printed as text.
    va_list ap, copy;
    va_start(ap, fmt);
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    vxl::guarded([&] {
        std::string line(n > 0 ? size_t(n) : 0, '\0');
        if (n > 0)
            std::vsnprintf(line.data(), line.size() + 1, fmt, ap);
        cpost("%s\n", line.c_str());
    });
    va_end(ap);
}

VXL_API long vxl_global_critical_enter(void)
{
    return critical_enter(nullptr);
}

VXL_API long vxl_global_critical_exit(void)
{
    return critical_exit(nullptr);
}

} // extern "C"
