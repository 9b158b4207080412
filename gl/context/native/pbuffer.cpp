// The native half of pixel-buffer rendering: a pixel buffer with its own
// context, shared with the parent's, whose image becomes a texture's.
#include "gl-native/glnative.h"
#include "gl/context/gl_headers.hpp"
#include "vexil/gl_context.h"
#include "vexil/gl_pixelformat.h"
#include "vexil/memory.h"

#include <climits>

namespace {

// Makes, binds and destroys a pixel buffer together with a GL context of its own that shares with
// the parent's. A format from one of the two pixel format functions goes to
// vxl_gl_pbuffer_create_native, which stores the context in holder[0] and the buffer in native.
// Binding then points that context at the buffer, and both binding and attaching hand the buffer's
// image to p->texture. Until a context exists, bind and attach do nothing and still report
// success.
glnat_context *own_context(const vxl_gl_pbuffer *p)
{
    return p->holder ? static_cast<glnat_context *>(p->holder[0]) : nullptr;
}

// Narrows to 32 bits, with 0 for what does not fit: -1 and 3000000000 both become 0, while INT_MAX
// passes unchanged.
int32_t to32(int64_t v)
{
    return v < 0 || v > INT_MAX ? 0 : int32_t(v);
}

// Leaves p->texture bound to p->target in the current context; the earlier binding is not put
// back.
void image_to_texture(vxl_gl_pbuffer *p)
{
    glBindTexture(p->target, p->texture);
    glnat_context_texture_from_pbuffer(own_context(p), static_cast<glnat_pbuffer *>(p->native), GL_FRONT);
}

} // namespace

extern "C" {

VXL_API void *vxl_gl_pbuffer_pixelformat_from_context(vxl_gl_pbuffer *p, vxl_gl_context *parent)
{
    if (!p)
        return nullptr;
    // The longest list takes 13 places: 3 fixed, 5 for float, 2 each for depth and stencil, and
    // the closing 0. Count again before adding attributes.
    int32_t a[16];
    int n = 0;
    a[n++] = GLNAT_PFA_PIXELBUFFER;
    a[n++] = GLNAT_PFA_NORECOVERY;
    a[n++] = GLNAT_PFA_ACCELERATED;
    if (p->datatype == GL_FLOAT) {
        a[n++] = GLNAT_PFA_COLORFLOAT;
        a[n++] = GLNAT_PFA_COLORSIZE, a[n++] = 96;
        a[n++] = GLNAT_PFA_ALPHASIZE, a[n++] = 32;
    }
    const auto *format = parent ? static_cast<const glnat_pixelformat *>(parent->native_pixelformat) : nullptr;
    // Depth, and stencil below, follow the parent's format so that the two match; a size of 0
    // leaves the pair out of the list.
    if (const int32_t depth = glnat_pixelformat_value(format, GLNAT_PFA_DEPTHSIZE))
        a[n++] = GLNAT_PFA_DEPTHSIZE, a[n++] = depth;
    if (const int32_t stencil = glnat_pixelformat_value(format, GLNAT_PFA_STENCILSIZE))
        a[n++] = GLNAT_PFA_STENCILSIZE, a[n++] = stencil;
    a[n] = 0;
    return nsglChoosePixelFormat(nullptr, a);
}

// Needs p->parent, whose native context is the one shared with. If only the buffer fails, the new
// context stays in holder for vxl_gl_pbuffer_destroy_native to release. The pixel format is not
// released here.
VXL_API vxl_err vxl_gl_pbuffer_create_native(vxl_gl_pbuffer *p, void *native_pixelformat)
{
    if (!p || !p->parent)
        return VXL_ERR_GENERIC;
    auto *share = static_cast<glnat_context *>(p->parent->native);
    glnat_context *context = glnat_context_create(static_cast<glnat_pixelformat *>(native_pixelformat), share);
    if (!context)
        return VXL_ERR_GENERIC;
    // The stand-in's contexts carry no attributes beyond the swap interval.
    int32_t interval = 1;
    glnat_context_get_parameter(share, GLNAT_CP_SWAPINTERVAL, &interval);
    glnat_context_set_parameter(context, GLNAT_CP_SWAPINTERVAL, &interval);
    if (!p->holder) {
        p->holder = static_cast<void **>(vxl_getbytes(sizeof(void *)));
        if (!p->holder) {
            // Nothing else refers to the context yet, so it has to be released before leaving.
            glnat_context_release(context);
            return VXL_ERR_GENERIC;
        }
    }
    p->holder[0] = context;
    p->native = glnat_pbuffer_create(0x84F5 /* GL_TEXTURE_RECTANGLE_EXT */, GL_RGBA, to32(p->mipmap_level),
                                     to32(p->width), to32(p->height));
    return p->native ? VXL_ERR_NONE : VXL_ERR_GENERIC;
}

// Fetches the parent's virtual screen, which vxl_gl_pbuffer_platform_bind takes as its argument.
// On failure *screen holds -1.
VXL_API vxl_err vxl_gl_pbuffer_prebind(vxl_gl_pbuffer *p, int32_t *screen)
{
    if (!screen)
        return VXL_ERR_INVALID_PTR;
    if (!p || !p->parent)
        return VXL_ERR_GENERIC;
    *screen = glnat_context_virtual_screen(static_cast<glnat_context *>(p->parent->native));
    return *screen == -1 ? VXL_ERR_GENERIC : VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_pbuffer_platform_bind(vxl_gl_pbuffer *p, int32_t screen)
{
    if (!p || !own_context(p))
        return VXL_ERR_NONE;
    glnat_context_set_pbuffer(own_context(p), static_cast<glnat_pbuffer *>(p->native), 0, to32(p->mipmap_level),
                              screen);
    image_to_texture(p);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_pbuffer_platform_attach(vxl_gl_pbuffer *p, uint32_t texture)
{
    if (!p || !own_context(p))
        return VXL_ERR_NONE;
    // Sends on the GL commands still queued in the current context before the texture's image
    // changes.
    glFlush();
    // Stored first because image_to_texture binds whatever p->texture holds.
    p->texture = texture;
    image_to_texture(p);
    return VXL_ERR_NONE;
}

// Clears native and holder as it goes, so a later bind or attach finds no context and does
// nothing.
VXL_API vxl_err vxl_gl_pbuffer_destroy_native(vxl_gl_pbuffer *p)
{
    if (!p)
        return VXL_ERR_NONE;
    glnat_pbuffer_release(static_cast<glnat_pbuffer *>(p->native));
    p->native = nullptr;
    if (p->holder) {
        // The context lets go of its drawable before it is destroyed, and holder is freed last
        // because own_context reads through it.
        glnat_context_clear_drawable(own_context(p));
        nsglDestroyContext(own_context(p));
        vxl_freebytes(p->holder, sizeof(void *));
        p->holder = nullptr;
    }
    return VXL_ERR_NONE;
}

// Lists the depth pair even when the size is 0, which is also the value for a null p or a depth
// that does not fit 32 bits.
VXL_API void *vxl_gl_pbuffer_default_pixelformat(vxl_gl_pbuffer *p)
{
    const int32_t depth = p ? to32(p->depth) : 0;
    const int32_t a[] = {GLNAT_PFA_PIXELBUFFER, GLNAT_PFA_ACCELERATED, GLNAT_PFA_NORECOVERY, GLNAT_PFA_DEPTHSIZE,
                         depth, 0};
    return nsglChoosePixelFormat(nullptr, a);
}

} // extern "C"
