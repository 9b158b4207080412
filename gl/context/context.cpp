// Context records: creation for a window, a matrix, a patcher view or no
// target, with its pixel-format fallback; the current record; swapping.
#include "gl/context/context.hpp"
#include "gl-native/glnative.h"
#include "gl/context/gl_headers.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/frommatrix.h"
#include "vexil/gl_context.h"
#include "vexil/matrix.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <atomic>

extern "C" {
// The record that the exported entries treat as current. vxl_gl_set_context() writes it, which
// also happens at the end of a successful creation, and destroying that same record clears it. The
// system keeps its own current context, so current_context() compares the two before it answers.
VXL_API vxl_gl_context *g_vxl_gl_context = nullptr;
}

namespace {

// Capacity of the id array in find_display(), which keeps just the first display found.
constexpr int max_displays = 16;

// Scratch of one creation, copied into the record at the end.
struct creation {
    void *native = nullptr;
    float scale = 1.0f;
    vxl_gl_pixelformat *pf = nullptr;
    bool own_pf = false; // made here, not the caller's
    void *native_pf = nullptr;
    int32_t *attrs = nullptr;
    long attr_count = 0;
    uint32_t display = 0;
    glnat_view *view = nullptr;
    // For a matrix target this ends up describing our offscreen matrix, not the target, and data
    // points at its cells. attach() and fits_viewport() rely on that.
    vxl_matrix_info info{};
    void *data = nullptr;
    void *offscreen = nullptr;
};

void fail_post(const char *text)
{
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    object_error(nullptr, "%s", text);
}

void free_attrs(creation &d)
{
    // vxl_freebytes() needs the size of the block, so attrs and attr_count must change together.
    // Clearing both allows a second call, which then does nothing.
    if (d.attrs)
        vxl_freebytes(d.attrs, d.attr_count * long(sizeof(int32_t)));
    d.attrs = nullptr;
    d.attr_count = 0;
}

bool build_attrs(creation &d)
{
    // The list mirrors d.pf at one moment. fallback() calls this again after each change, so the
    // previous list has to go first.
    free_attrs(d);
    const vxl_err err = vxl_gl_pixelformat_create_attributes(d.pf, &d.attrs, &d.attr_count);
    if (err || !d.attrs || d.attr_count == 0) {
        vxl_gl_report_error("vxl.gl.context: error creating pixel format");
        fail_post("vxl.gl.context: unable to get a valid pixel format!");
        return false;
    }
    return true;
}

void release_native_context(void *native)
{
    // A context about to be destroyed must not stay the system's current one. Another context that
    // is current is left alone.
    if (nsglGetCurrentContext() == native)
        glnat_context_clear_current();
    nsglDestroyContext(native);
}

// Releases what a failed creation made; the caller's target and pixel format
// record stay as they were.
void unwind(creation &d, vxl_gl_context_info *info)
{
    // Each member is tested because a creation can fail at several stages. For instance, a bad
    // matrix leaves no native context, while a failed GL step leaves a context, a pixel format and
    // perhaps an offscreen matrix.
    if (d.native)
        release_native_context(d.native);
    if (d.native_pf)
        nsglDestroyPixelFormat(d.native_pf);
    if (d.own_pf)
        vxl_gl_pixelformat_free(d.pf);
    free_attrs(d);
    if (d.offscreen)
        vxl_object_free(d.offscreen);
    info->description = 0;
    if (d.own_pf)
        info->pixelformat = nullptr;
    // The pointers are dropped here, so nothing released above can be reached again through d.
    d = creation{};
}

vxl_err find_display(creation &d, int32_t x, int32_t y, int32_t w, int32_t h, bool point_fallback)
{
    uint32_t ids[max_displays];
    int32_t n = glnat_displays_in_rect(x, y, w, h, ids, max_displays);
    // With point_fallback, a rectangle that touches no display takes the one at point (100, 100).
    // An id of 0 counts as no display, so n stays 0 and the creation fails.
    if (n == 0 && point_fallback && (ids[0] = glnat_display_at_point(100, 100)) != 0)
        n = 1;
    if (n == 0) {
        fail_post("vxl.gl.context: no device for new gl context!");
        return VXL_ERR_HW_UNAVAILABLE;
    }
    d.display = ids[0];
    return VXL_ERR_NONE;
}

int32_t clamp32(double v)
{
    // NaN is the one value that differs from itself. It has to be caught first, because clamp
    // would pass it on to an integer conversion that is undefined for it. Larger values stop at
    // the limits: 3e9 becomes 2147483647.
    if (!(v == v))
        return 0;
    return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Window and patcher-view targets: the view drawn into and its scale.
vxl_err keep_view(creation &d, void *target, void *view)
{
    d.view = static_cast<glnat_view *>(view);
    // attach() compares this scale with 1 to decide whether the view gets its best resolution.
    d.scale = float(vxl_attr_getfloat(target, gensym("scalefactor")));
    d.pf->target = VXL_GL_PIXELFORMAT_WINDOW;
    d.pf->colormode = 4;
    return VXL_ERR_NONE;
}

vxl_err setup_window(creation &d, void *target)
{
    void *view = nullptr;
    if (auto err = vxl_err(intptr_t(vxl_object_method(target, gensym("getnative_drawable"), &view))))
        return err;
    // Stays all zero if the window does not fill it in. The four values are passed on as x, y,
    // width and height, unlike the corner pairs in setup_pwindow().
    long rect[4] = {0, 0, 0, 0};
    vxl_object_method(target, gensym("getrect"), rect);
    if (auto err = find_display(d, clamp32(double(rect[0])), clamp32(double(rect[1])), clamp32(double(rect[2])),
                                clamp32(double(rect[3])), true))
        return err;
    return keep_view(d, target, view);
}

vxl_err setup_pwindow(creation &d, void *target)
{
    void *box = vxl_object_method(target, gensym("get_qor_obj"));
    if (!box) {
        fail_post("vxl.gl.context: no qor object for vxl.pwindow!");
        return VXL_ERR_INVALID_OBJECT;
    }
    object_method(box, gensym("glview_vis"));
    void *view = object_method(box, gensym("getnativedrawable"));
    double r[4] = {0, 0, 0, 0};
    object_method(box, gensym("getglobalrect"), r);
    // The rectangle holds two corners, so the size is their difference: {10, 20, 330, 260} gives
    // 320 by 240 at (10, 20). There is no point fallback here, so a box outside every display is
    // refused.
    if (auto err = find_display(d, clamp32(r[0]), clamp32(r[1]), clamp32(r[2] - r[0]), clamp32(r[3] - r[1]), false))
        return err;
    return keep_view(d, target, view);
}

vxl_err setup_matrix(creation &d, void *target)
{
    if (!vxl_object_method(target, _vxl_sym_class_vxl_matrix)) {
        fail_post("vxl.gl.context: invalid matrix for offscreen context");
        return VXL_ERR_INVALID_PTR;
    }
    // This first check validates the target. What it stores in d.info gives the shape of the
    // offscreen matrix, and the second check below then overwrites d.info and d.data with that
    // matrix's own values.
    if (!check_dest_matrix(target, &d.info, &d.data))
        return VXL_ERR_INVALID_OBJECT;
    // Our own matrix of the target's shape: the image is read into it at
    // each swap and then copied into the target in ARGB order.
    vxl_matrix_info shape = d.info;
    // The flags of the target are not carried over to the new matrix; its other info fields are.
    shape.flags = 0;
    d.offscreen = vxl_matrix_new(&shape);
    if (!d.offscreen)
        return VXL_ERR_OUT_OF_MEM;
    // From here on d.offscreen belongs to the creation, so a failure leaves it to unwind().
    if (!check_dest_matrix(d.offscreen, &d.info, &d.data))
        return VXL_ERR_INVALID_OBJECT;
    d.pf->colorsize = 32;
    d.pf->colormode = 4;
    d.pf->accelerated = 0;
    // Without a back buffer, create_context() later selects GL_FRONT for drawing and reading.
    d.pf->doublebuffer = 0;
    d.pf->target = VXL_GL_PIXELFORMAT_OFFSCREEN;
    return VXL_ERR_NONE;
}

vxl_err setup_target(creation &d, void *target, int64_t kind)
{
    switch (kind) {
    case VXL_GL_TARGET_WINDOW: return setup_window(d, target);
    case VXL_GL_TARGET_PWINDOW: return setup_pwindow(d, target);
    case VXL_GL_TARGET_MATRIX: return setup_matrix(d, target);
    case VXL_GL_TARGET_NONE:
        d.pf->colormode = 4;
        d.pf->target = VXL_GL_PIXELFORMAT_WINDOW;
        return VXL_ERR_NONE;
    // An unknown kind passes with the pixel format unchanged, and attach() then gives the context
    // no drawable.
    default: return VXL_ERR_NONE;
    }
}

void attach(creation &d, int64_t kind)
{
    auto *native = static_cast<glnat_context *>(d.native);
    if (kind == VXL_GL_TARGET_WINDOW || kind == VXL_GL_TARGET_PWINDOW) {
        // A target without a native view gets an empty rectangle.
        int32_t rect[4] = {0, 0, 0, 0};
        if (d.view)
            rect[0] = d.view->x, rect[1] = d.view->y, rect[2] = d.view->width, rect[3] = d.view->height;
        nsglSetRect(native, rect);
        // The view is set only when it differs from the one the context has. Its resolution flag
        // is written before that, so it is in place when the context receives the view.
        if (glnat_context_view(native) != d.view) {
            if (d.view)
                d.view->best_resolution = d.scale > 1.0f;
            glnat_context_set_view(native, d.view);
        }
    } else if (kind == VXL_GL_TARGET_MATRIX) {
        // Size, row stride and data are those of the offscreen matrix, so the context must not
        // outlive it. vxl_gl_destroy_context() and unwind() both release the context first.
        nsglSetOffscreen(native, long(d.info.dim[0]), long(d.info.dim[1]), long(d.info.dimstride[1]), d.data);
    }
}

// Steps the request down until the system gives a pixel format: fewer
// samples, integer colour instead of float, then no acceleration.
vxl_err fallback(creation &d)
{
    vxl_gl_pixelformat &pf = *d.pf;
    for (;;) {
        // A format found before the call, or in the previous pass, ends the loop. Running out of
        // steps also returns VXL_ERR_NONE, so the caller must still test native_pf.
        if (d.native_pf)
            return VXL_ERR_NONE;
        if (pf.samples > 0) {
            // Samples drop by two and stop at zero: 4, 2, 0 or 3, 1, 0. Each value is tried before
            // colour is touched.
            pf.samples = std::max<int64_t>(pf.samples - 2, 0);
        } else if (pf.colorfloat && pf.colorfloat_kind) {
            int64_t *channels[] = {&pf.redsize, &pf.greensize, &pf.bluesize, &pf.alphasize};
            int64_t sum = 0, nonzero = 0;
            for (int64_t *c : channels) {
                // A channel size other than 0, 16 or 32 is raised to 32 and an absent channel
                // stays absent. Sizes 24, 24, 24, 0 become 32, 32, 32, 0 with a colorsize of 96.
                if (*c != 0 && *c != 16 && *c != 32)
                    *c = 32;
                sum += *c;
                nonzero += *c != 0;
            }
            pf.colorsize = sum;
            if (pf.colorfloat_kind == 1) {
                // Kind 1 is tried again as kind 8. Any other nonzero kind falls through to integer
                // colour, so a request of kind 1 takes two passes to get there.
                pf.colorfloat_kind = 8;
            } else {
                pf.colorfloat_kind = 0;
                pf.colorfloat = 0;
                for (int64_t *c : channels)
                    if (*c)
                        *c = 8;
                // Only the channels in use count: three of them give 24, four give 32.
                pf.colorsize = 8 * nonzero;
            }
        } else if (pf.accelerated) {
            pf.accelerated = 0;
            d.display = 0;
        } else {
            return VXL_ERR_NONE;
        }
        // Each pass lowers the samples, moves the colour kind on or clears acceleration, so the
        // loop ends. The attribute list must be rebuilt before the system is asked again.
        if (!build_attrs(d))
            return VXL_ERR_GENERIC;
        if (void *native = nsglChoosePixelFormat(nullptr, d.attrs))
            d.native_pf = native;
    }
}

// The renderer stays the same for the whole run, so it is said once.
void announce_software_renderer()
{
    static std::atomic<bool> announced{false};
    // exchange() sets the flag and reads its old value in one step, so two threads cannot both
    // post the message.
    if (!announced.exchange(true))
        object_post(nullptr, "vxl.gl.context: using software renderer.");
}

bool gl_step_failed(const char *description)
{
    return vxl_gl_report_error(description) != 0;
}

// A matrix past the largest viewport of the new context, which is current,
// would be drawn only in part: it is refused as the other bad destinations.
bool fits_viewport(const creation &d)
{
    // Starts at zero, so a query that writes nothing makes any matrix with a positive size fail
    // the test.
    GLint most[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, most);
    // Both sides must fit: with a limit of 16384 by 16384, a 20000 by 100 matrix is refused.
    if (d.info.dim[0] <= most[0] && d.info.dim[1] <= most[1])
        return true;
    object_error(nullptr, "vxl.gl.render: destination matrix is larger than the largest GL viewport (%d x %d).",
                 int(most[0]), int(most[1]));
    return false;
}

// Sets a matrix's lock state; answers the previous one.
long lock(void *matrix, long state)
{
    return long(intptr_t(vxl_object_method(matrix, _vxl_sym_lock, reinterpret_cast<void *>(intptr_t(state)))));
}

// Swaps a matrix target's context. A target of the offscreen matrix's own
// shape takes the image straight from the read, reordered to ARGB on the way,
// which is what "frommatrix" with the reversed planes would make of it; any
// other target, or a read that could not be made, gets it through the
// offscreen matrix.
void swap_into_matrix(vxl_gl_context *record)
{
    vxl_matrix_info own{}, info{};
    unsigned char *data = nullptr;
    vxl_object_method(record->offscreen_matrix, _vxl_sym_getinfo, &own);
    // The lock spans the reading of info and data and the write through that pointer. The previous
    // state is put back afterwards, so a lock the caller already held survives.
    const long previous = lock(record->target, 1);
    vxl_object_method(record->target, _vxl_sym_getinfo, &info);
    vxl_object_method(record->target, _vxl_sym_getdata, &data);
    // The direct read needs tightly packed 4-byte cells, but rows may be padded: at 320 cells a
    // row stride of 1280 or 1296 passes. The upper bound keeps the stride intact when it is
    // narrowed to int32_t.
    const bool same = data && info.dimcount == 2 && info.planecount == 4 && info.type == _vxl_sym_char &&
                      info.dim[0] == own.dim[0] && info.dim[1] == own.dim[1] && info.dimstride[0] == 4 &&
                      info.dimstride[1] >= 4 * info.dim[0] && info.dimstride[1] <= INT32_MAX;
    // Stays false when the shapes differ or the direct read fails, and both cases go on to the
    // copy below.
    bool read = false;
    if (same)
        read = glnat_context_flush_into(static_cast<glnat_context *>(record->native), data,
                                        int32_t(info.dimstride[1]), GLNAT_ORDER_ARGB);
    else
        nsglSwapBuffers(record->native);
    lock(record->target, previous);
    if (read)
        return;
    // The image arrives as BGRA bytes; reversed planes make it ARGB.
    vxl_matrix_frommatrix_info copy{};
    // Planes B, G, R, A are numbered 0 to 3, so the map 3, 2, 1, 0 yields A, R, G, B. The planes
    // after these map to themselves.
    copy.planemap[0] = 3, copy.planemap[1] = 2, copy.planemap[2] = 1, copy.planemap[3] = 0;
    for (int p = 4; p < VXL_MATRIX_MAX_PLANECOUNT; ++p)
        copy.planemap[p] = p;
    vxl_object_method(record->target, _vxl_sym_frommatrix, record->offscreen_matrix, &copy);
}

} // namespace

namespace vxl::gl {

vxl_gl_context *current_context()
{
    vxl_gl_context *c = g_vxl_gl_context;
    // The record counts only while its native context is the system's current one. If other code
    // switched contexts or cleared the current one, the answer is null although the global is
    // still set.
    return c && c->native && c->native == glnat_context_current() ? c : nullptr;
}

vxl_gl_context *create_context(void *target, vxl_gl_context_info *info, vxl_err &why)
{
    // Covers the two early returns below, a null info and a null target; later failures set their
    // own code.
    why = VXL_ERR_INVALID_PTR;
    if (!info)
        return nullptr;
    const int64_t kind = info->target_kind;
    if (!target && kind != VXL_GL_TARGET_NONE) {
        fail_post("vxl.gl.context: NULL target");
        return nullptr;
    }
    creation d;
    // Releases what this creation made and answers its failure.
    auto fail = [&](vxl_err code) -> vxl_gl_context * {
        unwind(d, info);
        why = code;
        return nullptr;
    };
    // A record supplied by the caller is used in place, so the target's settings and the steps of
    // fallback() are written into it. The info flags are then ignored, as they fill only a record
    // made here.
    d.pf = info->pixelformat;
    if (!d.pf) {
        d.pf = vxl_gl_pixelformat_new();
        if (!d.pf) {
            fail_post("vxl.gl.context: unable to create new pixelformat: out of memory!");
            why = VXL_ERR_OUT_OF_MEM;
            // Nothing else has been made yet, so this returns without unwind().
            return nullptr;
        }
        d.own_pf = true;
        vxl_gl_context_pixelformat_from_info(d.pf, info);
    }
    info->description = 0;
    if (const vxl_err err = setup_target(d, target, kind))
        return fail(err);
    d.native_pf = vxl_gl_pixelformat_create_native(d.pf, nullptr);
    // The attribute list is built even when a native format already exists, and a failure to build
    // it ends the creation. fallback() returns at once in that case.
    if (!build_attrs(d) || fallback(d) != VXL_ERR_NONE)
        return fail(VXL_ERR_GENERIC);
    // Tested after fallback(), which may have cleared acceleration. Matrix targets clear it from
    // the start.
    if (!d.pf->accelerated)
        announce_software_renderer();
    if (!d.native_pf)
        return fail(VXL_ERR_GENERIC);
    // Sharing needs the other record's native context; without a record to share with, null is
    // passed.
    glnat_context *share = info->share ? static_cast<glnat_context *>(info->share->native) : nullptr;
    d.native = glnat_context_create(static_cast<glnat_pixelformat *>(d.native_pf), share);
    if (!d.native) {
        vxl_gl_report_error("vxl.gl.context: error creating context");
        return fail(VXL_ERR_GENERIC);
    }
    // The drawable is attached before the context becomes current and is updated. The GL calls
    // that follow act on the current context, so they must stay below these lines.
    attach(d, kind);
    nsglSetCurrentContext(d.native);
    nsglUpdateContext(d.native);
    if (kind == VXL_GL_TARGET_MATRIX && !fits_viewport(d))
        return fail(VXL_ERR_INVALID_OBJECT);
    // Uses the sample count left after fallback(): a request for 4 samples that ended at 0 turns
    // multisampling off.
    if (d.pf->samples)
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);
    if (gl_step_failed("vxl_gl_create_context: multisamples"))
        return fail(VXL_ERR_GENERIC);
    const GLenum buffer = d.pf->doublebuffer ? GL_BACK : GL_FRONT;
    glDrawBuffer(buffer);
    glReadBuffer(buffer);
    if (gl_step_failed("vxl_gl_create_context: read/draw buffer"))
        return fail(VXL_ERR_GENERIC);
    // The attribute list is the one piece of d that the record does not take over or hand on, so
    // it is freed before the record is built.
    free_attrs(d);
    auto *record = static_cast<vxl_gl_context *>(vxl_getbytes(sizeof(vxl_gl_context)));
    // Stays null when either allocation fails, so the single test below covers both; a record
    // already allocated is freed there.
    vxl_gl_proc *procs = record ? vxl_gl_procs_copy() : nullptr;
    if (!procs) {
        if (record)
            vxl_freebytes(record, sizeof(vxl_gl_context));
        return fail(VXL_ERR_OUT_OF_MEM);
    }
    *record = vxl_gl_context{};
    record->native = d.native;
    record->display = d.display;
    record->native_pixelformat = d.native_pf;
    record->target = target;
    record->target_kind = kind;
    // Ownership of the offscreen matrix passes to the record, whose destruction frees it.
    record->offscreen_matrix = kind == VXL_GL_TARGET_MATRIX ? d.offscreen : nullptr;
    record->extensions = vxl_gl_get_extensions();
    record->procs = procs;
    record->support = vxl_gl_support_new();
    // A missing support block does not fail the creation; the record then carries a null pointer.
    if (record->support)
        vxl_gl_support_init(record->support, record->extensions);
    vxl_gl_set_context(record);
    vxl_gl_procs_init();
    // The record does not keep this pointer, and destroying the context does not free it. A pixel
    // format made here therefore passes to the holder of info.
    info->pixelformat = d.pf;
    why = VXL_ERR_NONE;
    return record;
}

} // namespace vxl::gl

extern "C" {

VXL_API vxl_err vxl_gl_context_pixelformat_from_info(vxl_gl_pixelformat *pf, const vxl_gl_context_info *info)
{
    if (!pf || !info)
        return VXL_ERR_INVALID_PTR;
    // Only the fields below are written; the others keep their values. Double buffer plus depth
    // buffer, for example, gives doublebuffer 1, depthsize 16 and no samples.
    const int64_t f = info->flags;
    pf->doublebuffer = (f & VXL_GL_CONTEXT_DOUBLEBUFFER) != 0;
    pf->accelerated = (f & VXL_GL_CONTEXT_ACCELERATED) != 0;
    pf->samples = f & VXL_GL_CONTEXT_MULTISAMPLE ? 4 : 0;
    pf->samplebuffers = f & VXL_GL_CONTEXT_MULTISAMPLE ? 1 : 0;
    pf->depthsize = f & VXL_GL_CONTEXT_DEPTHBUFFER ? 16 : 0;
    pf->reserved_flag = (f & VXL_GL_CONTEXT_RESERVED) != 0;
    pf->stereo = (f & VXL_GL_CONTEXT_STEREO) != 0;
    return VXL_ERR_NONE;
}

VXL_API vxl_gl_context *vxl_gl_create_context(void *target, vxl_gl_context_info *info)
{
    vxl_err why = VXL_ERR_NONE;
    // The failure code is dropped, so callers of this entry see just a null record.
    return vxl::gl::create_context(target, info, why);
}

VXL_API long vxl_gl_destroy_context(vxl_gl_context *record)
{
    // A null record counts as already destroyed and answers 1, like every other path.
    if (!record)
        return 1;
    // A destroyed record must not stay current.
    if (g_vxl_gl_context == record)
        g_vxl_gl_context = nullptr;
    if (record->native) {
        nsglDestroyPixelFormat(record->native_pixelformat);
        release_native_context(record->native);
        // The offscreen matrix is ours; the target belongs to whoever attached it.
        if (record->target_kind == VXL_GL_TARGET_MATRIX && record->offscreen_matrix)
            vxl_object_free(record->offscreen_matrix);
        record->offscreen_matrix = nullptr;
    }
    // Released even when the record has no native context, since these tables belong to the record
    // itself.
    vxl_gl_procs_free(record->procs);
    record->procs = nullptr;
    record->native = nullptr;
    record->display = 0;
    record->native_pixelformat = nullptr;
    record->target = nullptr;
    record->extensions = nullptr;
    vxl_gl_support_free(record->support);
    vxl_freebytes(record, sizeof(vxl_gl_context));
    return 1;
}

VXL_API long vxl_gl_set_context(vxl_gl_context *record)
{
    // Passing null clears the global but leaves the system's current context as it is.
    g_vxl_gl_context = record;
    if (record && record->native)
        nsglSetCurrentContext(record->native);
    return 1;
}

VXL_API vxl_gl_context *vxl_gl_get_context(void)
{
    return vxl::gl::current_context();
}

VXL_API vxl_gl_support *vxl_gl_get_support(void)
{
    // Reads the global directly, without the comparison with the system's current context that
    // vxl_gl_get_context() makes.
    return g_vxl_gl_context ? g_vxl_gl_context->support : nullptr;
}

VXL_API long vxl_gl_support_valid(vxl_gl_support **support)
{
    if (!support)
        return 0;
    // The caller's pointer is refreshed from the current record. With no record it keeps its old
    // value, and that is what gets tested, so it must be null or still alive.
    if (g_vxl_gl_context)
        *support = g_vxl_gl_context->support;
    return *support && (*support)->valid ? 1 : 0;
}

VXL_API long vxl_gl_update_context(vxl_gl_context *record)
{
    if (!record || !record->native)
        return 0;
    nsglUpdateContext(record->native);
    return 1;
}

VXL_API long vxl_gl_destroy_native_context(void *native)
{
    if (!native)
        return 0;
    release_native_context(native);
    return 1;
}

VXL_API long vxl_gl_context_swap_buffers(vxl_gl_context *record)
{
    if (!record || !record->native)
        return 0;
    // A matrix record that lacks its offscreen matrix or its target falls back to a plain native
    // swap.
    if (record->target_kind == VXL_GL_TARGET_MATRIX && record->offscreen_matrix && record->target)
        swap_into_matrix(record);
    else
        nsglSwapBuffers(record->native);
    return 1;
}

VXL_API long vxl_gl_set_swap_interval(vxl_gl_context *record, int32_t interval)
{
    if (!record)
        return 0;
    nsglSetSwapInteval(record->native, &interval);
    return 1;
}

VXL_API vxl_err vxl_gl_context_describe_pixelformat(vxl_gl_context *record, void *)
{
    return record && record->native_pixelformat ? VXL_ERR_NONE : VXL_ERR_GENERIC;
}

VXL_API long check_dest_matrix(void *matrix, vxl_matrix_info *info, void **data)
{
    vxl_matrix_info local{};
    void *local_data = nullptr;
    if (!info)
        info = &local;
    if (!data)
        data = &local_data;
    *info = vxl_matrix_info{};
    *data = nullptr;
    // The outputs were cleared above, so a null matrix leaves dimcount at 0 and is reported as not
    // being 2D. The checks run in order and post just the first problem.
    if (matrix) {
        vxl_object_method(matrix, _vxl_sym_getinfo, info);
        vxl_object_method(matrix, _vxl_sym_getdata, data);
    }
    const char *problem = nullptr;
    if (info->dimcount != 2)
        problem = "vxl.gl.render: destination must be a 2D matrix.";
    else if (info->planecount != 4)
        problem = "vxl.gl.render: planecount of destination matrix must be 4.";
    else if (info->type != _vxl_sym_char)
        problem = "vxl.gl.render: type of destination matrix must be char.";
    else if (!*data)
        problem = "vxl.gl.render: null data ptr for destination matrix!";
    if (problem) {
        object_error(nullptr, "%s", problem);
        return 0;
    }
    return 1;
}

VXL_API long vxl_gl_context_platform_valid_window(void *target)
{
    void *box = target ? vxl_object_method(target, gensym("get_qor_obj")) : nullptr;
    auto *view = box ? static_cast<glnat_view *>(object_method(box, gensym("getnativedrawable"))) : nullptr;
    // A target, its box, a view and a positive window number are all needed; a null at any stage
    // gives 0.
    return view && view->window_number > 0 ? 1 : 0;
}

VXL_API long vxl_gl_configure(void)
{
    object_error(nullptr, "vxl_gl_configure invalid in NSGL");
    return 1;
}

VXL_API long vxl_gl_sys_init(void)
{
    static bool done = false;
    // Answers the state before this call: 0 the first time, 1 on later calls.
    const bool was = done;
    done = true;
    return was;
}

} // extern "C"
