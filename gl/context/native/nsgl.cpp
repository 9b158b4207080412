// The native layer: the windowing framework's GL calls behind opaque handles,
// entry-point lookup, and the framework version tests.
#include "gl-native/glnative.h"
#include "gl/context/gl_core.hpp"
#include "gl/context/gl_procs.hpp"
#include "vexil/gl_pixelformat.h"

#include <climits>
#include <cmath>
#include <cstdio>

namespace {

glnat_context *as_context(void *c)
{
    return static_cast<glnat_context *>(c);
}

// The table says which GL version or extension offers a listed entry; the
// driver's lookup answers for any name, so it is asked only then. A name
// outside the list is offered whenever a context is current.
bool offered(const char *name)
{
    if (!glnat_context_current())
        return false;
    const char *by = vxl::gl::offered_by(name);
    if (!by)
        return true;
    if (by[0] == 'G')
        return vxl::gl::has_word(reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS)), by);
    int major = 0, minor = 0, need_major = 0, need_minor = 0;
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    if (!version || std::sscanf(version, "%d.%d", &major, &minor) < 1 ||
        std::sscanf(by, "%d.%d", &need_major, &need_minor) != 2)
        return false;
    return major > need_major || (major == need_major && minor >= need_minor);
}

} // namespace

extern "C" {

VXL_API void *nsglChoosePixelFormat(void *, const int32_t *list)
{
    return glnat_pixelformat_create(list);
}

VXL_API void nsglDestroyPixelFormat(void *format)
{
    glnat_pixelformat_release(static_cast<glnat_pixelformat *>(format));
}

VXL_API void nsglSetCurrentContext(void *context)
{
    glnat_context_make_current(as_context(context));
}

VXL_API void *nsglGetCurrentContext(void)
{
    return glnat_context_current();
}

VXL_API void nsglUpdateContext(void *context)
{
    glnat_context_update(as_context(context));
}

VXL_API void nsglSwapBuffers(void *context)
{
    glnat_context_flush(as_context(context));
}

VXL_API void nsglSetSwapInteval(void *context, const int32_t *interval)
{
    glnat_context_set_parameter(as_context(context), GLNAT_CP_SWAPINTERVAL, interval);
}

VXL_API void nsglSetRect(void *context, const int32_t *rect)
{
    glnat_context_set_parameter(as_context(context), GLNAT_CP_SWAPRECTANGLE, rect);
}

VXL_API void nsglDestroyContext(void *context)
{
    if (!context)
        return;
    if (glnat_context_current() == context)
        glnat_context_clear_current();
    glnat_context_release(as_context(context));
}

VXL_API void nsglSetOffscreen(void *context, long width, long height, long rowbytes, void *data)
{
    if (width < 1 || height < 1 || width > INT_MAX / 4 || height > INT_MAX || rowbytes > INT_MAX)
        return;
    glnat_context_set_offscreen(as_context(context), int32_t(width), int32_t(height), int32_t(rowbytes), data);
}

VXL_API void *nsglGetProcAddress(const char *name)
{
    if (!name)
        return nullptr;
    void *address = offered(name) ? glnat_get_proc_address(name) : nullptr;
    if (!address)
        object_error(nullptr, "%s: NULL", name);
    return address;
}

VXL_API long vxl_gl_cocoa_running_yosemite(void)
{
    return std::floor(glnat_framework_version()) > 1265.0;
}

// Views of the stand-in belong to no window object.
VXL_API void *vxl_gl_cocoa_nswindow_from_nsview(void *)
{
    return nullptr;
}

VXL_API void *vxl_gl_cocoa_windowref_from_nsview(void *)
{
    return nullptr;
}

VXL_API double getAppKitVersion(void)
{
    return glnat_framework_version();
}

} // extern "C"
