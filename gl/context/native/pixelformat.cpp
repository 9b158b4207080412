// Pixel format records and their native attribute lists.
#include "gl-native/glnative.h"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/gl_pixelformat.h"
#include "vexil/memory.h"

#include <algorithm>

namespace {

// Keeps pixel format records and turns them into native pixel formats. A record starts from these
// defaults, vxl_gl_pixelformat_create_attributes translates it into a list of native attributes
// ended by 0, and native_from passes that list to nsglChoosePixelFormat and frees it. Sizes of -1
// or 0 mean that no request is made for that buffer. Building the list can change the record,
// since the float kind is first worked out again from the current context.
constexpr vxl_gl_pixelformat defaults()
{
    vxl_gl_pixelformat pf{};
    pf.colormode = 4;
    pf.colorsize = 32;
    pf.colorfloat_kind = 8;
    pf.depthsize = -1;
    pf.stencilsize = -1;
    for (int64_t &s : pf.reserved_sizes)
        s = -1;
    pf.doublebuffer = 1;
    pf.accelerated = 1;
    pf.reserved_switch = 1;
    return pf;
}

// The float kind the current context's capabilities give: its own colour
// buffer float, else the pixel float target (1, 2, 3, 4 are kinds 1, 4, 2, 8).
void rederive_float_kind(vxl_gl_pixelformat *pf)
{
    vxl_gl_context *c = vxl_gl_get_context();
    // Without float colour or valid capabilities the kind already in the record stands, 8 by
    // default.
    if (!pf->colorfloat || !c || !c->support || !c->support->valid)
        return;
    const vxl_gl_support &s = *c->support;
    int64_t target = 0;
    // Pixel buffers go by their own float target alone; color_buffer_float counts only for the
    // other targets.
    if (pf->target == VXL_GL_PIXELFORMAT_PBUFFER)
        target = s.pbuffer_float_target;
    else if (s.color_buffer_float) {
        pf->colorfloat_kind = 1;
        return;
    } else
        target = s.pixel_float_target;
    // A target of 3, for example, gives kind 2. An unlisted value, 0 included, leaves the record's
    // kind as it was.
    switch (target) {
    case 1: pf->colorfloat_kind = 1; break;
    case 2: pf->colorfloat_kind = 4; break;
    case 3: pf->colorfloat_kind = 2; break;
    case 4: pf->colorfloat_kind = 8; break;
    default: break;
    }
}

// Owns the attribute list and frees it on every path, using the returned count to give the same
// byte size that was allocated. Both pointers start empty because a failed call leaves them unset.
void *native_from(vxl_gl_pixelformat *pf)
{
    int32_t *list = nullptr;
    long count = 0;
    const vxl_err err = vxl_gl_pixelformat_create_attributes(pf, &list, &count);
    if (err || !list || count == 0) {
        vxl_gl_report_error("vxl.gl: error creating pixel format");
        vxl_gl_object_error(nullptr, "vxl.gl: unable to get a valid pixel format!");
        if (list)
            vxl_freebytes(list, count * long(sizeof(int32_t)));
        return nullptr;
    }
    void *native = nsglChoosePixelFormat(nullptr, list);
    vxl_freebytes(list, count * long(sizeof(int32_t)));
    return native;
}

} // namespace

extern "C" {

// The defaults overwrite the whole block, so its first contents do not matter. The caller releases
// the record with vxl_gl_pixelformat_free.
VXL_API vxl_gl_pixelformat *vxl_gl_pixelformat_new(void)
{
    auto *pf = static_cast<vxl_gl_pixelformat *>(vxl_getbytes(sizeof(vxl_gl_pixelformat)));
    if (pf)
        *pf = defaults();
    return pf;
}

VXL_API vxl_err vxl_gl_pixelformat_reset(vxl_gl_pixelformat *pf)
{
    if (!pf)
        return VXL_ERR_GENERIC;
    // The target survives a reset, so a record made for a pixel buffer remains one while its other
    // fields return to the defaults.
    const int64_t target = pf->target;
    *pf = defaults();
    pf->target = target;
    return VXL_ERR_NONE;
}

VXL_API void vxl_gl_pixelformat_free(vxl_gl_pixelformat *pf)
{
    if (pf)
        vxl_freebytes(pf, sizeof(vxl_gl_pixelformat));
}

// On success the caller owns *list and frees *count * sizeof(int32_t) bytes; the count includes
// the closing 0. On failure neither output is written.
VXL_API vxl_err vxl_gl_pixelformat_create_attributes(vxl_gl_pixelformat *pf, int32_t **list, long *count)
{
    if (!pf)
        return VXL_ERR_GENERIC;
    if (!list || !count)
        return VXL_ERR_INVALID_PTR;
    rederive_float_kind(pf);
    // With every option on, the list takes 23 places including the closing 0, so 40 leaves room.
    // The put lambda does not check the bound, so recount when adding attributes.
    int32_t a[40];
    int n = 0;
    auto put = [&](int64_t v) { a[n++] = int32_t(v); };
    switch (pf->target) {
    case VXL_GL_PIXELFORMAT_WINDOW: put(GLNAT_PFA_WINDOW); break;
    case VXL_GL_PIXELFORMAT_OFFSCREEN: put(GLNAT_PFA_OFFSCREEN); break;
    case VXL_GL_PIXELFORMAT_PBUFFER: put(GLNAT_PFA_PIXELBUFFER); break;
    default: break;
    }
    // Float kinds 2 and 4 add no colour attributes at all, and neither do colour modes other than
    // 3 and 4.
    if (pf->colormode == 3 || pf->colormode == 4) {
        if (!pf->colorfloat) {
            put(GLNAT_PFA_COLORSIZE), put(pf->colorsize);
        } else if (pf->colorfloat_kind == 1 || pf->colorfloat_kind == 8) {
            put(GLNAT_PFA_COLORFLOAT), put(GLNAT_PFA_COLORSIZE), put(pf->colorsize);
        }
    }
    if (pf->accelerated)
        put(GLNAT_PFA_ACCELERATED), put(GLNAT_PFA_NORECOVERY);
    if (pf->alphasize > 0)
        put(GLNAT_PFA_ALPHASIZE), put(pf->alphasize);
    // The default of -1 and an explicit 0 both leave the pair out. A fresh record thus gives,
    // after its target entry, colour size, 32, accelerated, no recovery, double buffer and 0.
    if (pf->depthsize > 0)
        put(GLNAT_PFA_DEPTHSIZE), put(pf->depthsize);
    if (pf->stencilsize > 0)
        put(GLNAT_PFA_STENCILSIZE), put(pf->stencilsize);
    if (pf->doublebuffer)
        put(GLNAT_PFA_DOUBLEBUFFER);
    if (pf->fullscreen > 0)
        put(GLNAT_PFA_FULLSCREEN);
    if (pf->stereo)
        put(GLNAT_PFA_STEREO);
    // A multisample buffer of no samples is no multisampling.
    if (pf->samplebuffers > 0 && pf->samples > 0)
        put(GLNAT_PFA_MULTISAMPLE), put(GLNAT_PFA_SAMPLEBUFFERS), put(pf->samplebuffers), put(GLNAT_PFA_SAMPLES),
            put(pf->samples);
    if (pf->auxbuffers > 0)
        put(GLNAT_PFA_AUXBUFFERS), put(pf->auxbuffers);
    put(0);
    // The list is built on the stack first, so the block can be allocated at its exact length.
    auto *out = static_cast<int32_t *>(vxl_getbytes(long(n) * long(sizeof(int32_t))));
    if (!out) {
        vxl_gl_object_error(nullptr, "vxl.gl: error creating pixel format attributes: out of memory!");
        return VXL_ERR_INVALID_PTR;
    }
    std::copy(a, a + n, out);
    *list = out;
    *count = n;
    return VXL_ERR_NONE;
}

// The second argument is ignored; the record and the current context's capabilities alone decide
// the format.
VXL_API void *vxl_gl_pixelformat_create_native(vxl_gl_pixelformat *pf, void *)
{
    return native_from(pf);
}

VXL_API void *vxl_gl_pixelformat_create_no_context(vxl_gl_pixelformat *pf, void *, void *)
{
    return native_from(pf);
}

// Uses the caller's list as it is, without the record's translation, and does not free it.
VXL_API void *vxl_gl_pixelformat_create_native_from_attributes(const int32_t *list, void *screen)
{
    return list ? nsglChoosePixelFormat(screen, list) : nullptr;
}

// Null is reported as an error here, whereas vxl_gl_pixelformat_free accepts a null record
// silently.
VXL_API vxl_err vxl_gl_pixelformat_destroy_native(void *native)
{
    if (!native)
        return VXL_ERR_INVALID_PTR;
    nsglDestroyPixelFormat(native);
    return VXL_ERR_NONE;
}

} // extern "C"
