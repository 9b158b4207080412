// The GL core: the GL class registrations, the shared GL symbols, error
// reports and posting, string and version queries and the enumeration tables.
#include "gl-native/glnative.h"
#include "gl/context/context.hpp"
#include "gl/context/gl_core.hpp"
#include "vexil/camera.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/gl_context_view.h"
#include "vexil/gl_frame_texture.h"
#include "vexil/gl_video_texture.h"
#include "vexil/gl_info.h"
#include "vexil/gl_window.h"
#include "vexil/gl_pixelformat.h"
#include "vexil/gl_readback.h"
#include "vexil/gl_texture.h"
#include "vexil/gl_shader.h"
#include "vexil/gl_slab.h"
#include "vexil/gl_pix.h"
#include "vexil/gl_mesh.h"
#include "vexil/gl_vbo.h"
#include "vexil/gl_pbo.h"
#include "vexil/gl_light.h"
#include "vexil/gl_material.h"
#include "vexil/scenegraph.h"

#include "gl/context/gl_headers.hpp"
#include <GL/glu.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

extern "C" {
// Registers the GL classes, fills the shared symbol globals and serves the library's error
// reports, driver string queries and small enumeration lookups. vxl_gl_init drives the set-up from
// two tables, one of init functions and one of symbol rows. A GL error travels from report_error
// through named_error to glpost, which posts it in the name of g_active_error_object or, when that
// is null, of the drawing box; codes without a text of their own go to object_error instead. Both
// owner slots are plain globals without a lock, and vxl_gl_object_report_error fills the first one
// only while its report runs.
VXL_API void *g_active_error_object = nullptr;
#define VXL_GL_DEFINE_SYMBOL(name) VXL_API qor_symbol *ps_##name = nullptr;
VXL_GL_SHARED_SYMBOLS(VXL_GL_DEFINE_SYMBOL)
#undef VXL_GL_DEFINE_SYMBOL
}

namespace {

// active_box() hands this slot out by reference, so a caller sets it by assignment and must set it
// back to null itself when no box is drawing.
void *drawing_box = nullptr;

// The GL classes in their registration order; a class not part of the
// library yet is null.
struct registration {
    const char *what;
    long (*init)();
};
const registration gl_classes[] = {
    {"vxl_gl_mrt_interface", vxl_gl_mrt_interface_init},
    {"vxl_gl_mesh", vxl_gl_mesh_init},
    {"vxl_gl_shader", vxl_gl_shader_init},
    {"vxl_gl_info", vxl_gl_info_init},
    {"vxl_gl_material", vxl_gl_material_init},
    {"vxl_gl_texture", vxl_gl_texture_init},
    {"vxl_gl_pbo", vxl_gl_pbo_init},
    {"vxl_gl_vbo", vxl_gl_vbo_init},
    {"vxl_gl_context_view", vxl_gl_context_view_init},
    {"vxl_gl_window", vxl_gl_window_init},
    {"vxl_gl_slab", vxl_gl_slab_init},
    {"vxl_gl_readback", vxl_gl_readback_init},
    {"vxl_zeg_pix", vxl_gl_pix_init},
    {"vxl_gl_camera", vxl_gl_camera_init},
    {"vxl_gl_light", vxl_gl_light_init},
    {"vxl_gl_node", vxl_gl_node_init},
    // The frame texture's producers mix the video texture in.
    {"vxl_gl_video_texture", t_vxl_gl_video_texture_init},
    {"vxl_gl_fbo_texture", vxl_gl_fbo_texture_init},
};
// A row added to or dropped from the table stops the build until this count is changed with it.
static_assert(std::size(gl_classes) == 18);

struct shared_symbol {
    qor_symbol **global;
    const char *text;
};
// Gives the word to intern for a global. The rows pass the stringified macro name, so a new global
// whose word differs from its name needs a case here.
constexpr const char *symbol_text(const char *global_name)
{
    // The one global whose name is not its word.
    return std::string_view(global_name) == "VXL_CLASS3D_FINDER" ? "this_is_the_vxl_class3d" : global_name;
}
// Pairs the address of each ps_ global with its word. The rows come from the same list that
// defines the globals, so neither can miss an entry of the other.
#define VXL_GL_SYMBOL_ROW(name) {&ps_##name, symbol_text(#name)},
const shared_symbol shared_symbols[] = {VXL_GL_SHARED_SYMBOLS(VXL_GL_SYMBOL_ROW)};
#undef VXL_GL_SYMBOL_ROW
static_assert(std::size(shared_symbols) == 49);

// The position is the blend mode number that vxl_gl_get_blend_mode takes, so the order must stay:
// 6 gives GL_SRC_ALPHA and 7 gives GL_ONE_MINUS_SRC_ALPHA.
const uint32_t blend_factors[] = {
    GL_ZERO,      GL_ONE,         GL_DST_COLOR,           GL_SRC_COLOR,
    GL_ONE_MINUS_DST_COLOR,       GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA,       GL_DST_ALPHA,           GL_ONE_MINUS_DST_ALPHA,
    GL_SRC_ALPHA_SATURATE,
};

// Planes per format from GL_COLOR_INDEX (0x1900) to GL_LUMINANCE_ALPHA (0x190A).
const long format_planes[] = {1, 1, 1, 1, 1, 1, 1, 3, 4, 1, 2};
static_assert(GL_LUMINANCE_ALPHA - GL_COLOR_INDEX + 1 == std::size(format_planes));

// Each text holds exactly one %s because glpost uses it as a format with the description as its
// argument. Null sends report_error to the GLU text instead.
const char *named_error(GLenum code)
{
    switch (code) {
    case GL_INVALID_ENUM: return "%s: GL Error: Invalid enumeration";
    case GL_INVALID_VALUE: return "%s: GL Error: Invalid value";
    case GL_INVALID_OPERATION: return "%s: GL Error: Invalid operation";
    case GL_STACK_OVERFLOW: return "%s: GL Error: Stack overflow";
    case GL_STACK_UNDERFLOW: return "%s: GL Error: Stack underflow";
    case GL_OUT_OF_MEMORY: return "%s: GL Error: Out of memory";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "%s: GL Error: Invalid Framebuffer Operation";
    default: return nullptr;
    }
}

// Reads through g_vxl_gl_context, so a record must be current; report_error tests for one before
// it calls this.
void dump_matrix_state(const char *description)
{
    post("BEGIN: %s", description);
    post("\tCONTEXT: %lx", (unsigned long)(uintptr_t)g_vxl_gl_context->native);
    GLint mode = 0, texture = 0, modelview = 0, projection = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    if (mode == GL_TEXTURE)
        post("\tmode is GL_TEXTURE");
    glGetIntegerv(GL_TEXTURE_STACK_DEPTH, &texture);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelview);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projection);
    post("\tGL_TEXTURE_STACK_DEPTH: %d", texture);
    post("\tGL_MODELVIEW_STACK_DEPTH: %d", modelview);
    post("\tGL_PROJECTION_STACK_DEPTH: %d", projection);
}

// Of the platform's current context, record or not: creation reads the
// extensions before its record is current.
const char *gl_string(GLenum name)
{
    if (!nsglGetCurrentContext())
        return nullptr;
    return glnat_get_string(name);
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

namespace vxl::gl {

void *&active_box()
{
    return drawing_box;
}

// Compares whole words by length first, then by bytes. Looking for "GL_EXT_texture" (14
// characters) in a list that holds only "GL_EXT_texture3D" (16) gives 0, where a plain substring
// search would match.
long has_word(const char *list, const char *name)
{
    if (!list || !*list || !name || !*name)
        return 0;
    const size_t n = std::strlen(name);
    for (const char *p = list; *p;) {
        // The terminator is not a space, so this stops at the end of the list. Trailing spaces
        // then leave an empty word, which cannot match because name has at least one character.
        while (is_space(*p))
            ++p;
        const char *end = p;
        while (*end && !is_space(*end))
            ++end;
        if (size_t(end - p) == n && std::memcmp(p, name, n) == 0)
            return 1;
        p = end;
    }
    return 0;
}

// Returns the GL error code it reported, or 0 when there is no current record, no error, or error
// checking is switched off. It takes one code per call, so further pending errors stay for later
// calls.
uint32_t report_error(const char *description)
{
    if (!current_context())
        return 0;
    if (!description)
        description = "";
    GLenum code = GL_NO_ERROR;
    // The code is read before the matrix dump, whose own GL queries could otherwise add an error
    // to the one reported here. With checking off, the dump can still run.
    if (_vxl_glerrorcheck)
        code = glGetError();
    if (_vxl_glmatrixdebug)
        dump_matrix_state(description);
    if (code == GL_NO_ERROR)
        return 0;
    if (const char *text = named_error(code))
        glpost(text, description);
    else
        object_error(nullptr, "%s: opengl error : %s", description,
                     reinterpret_cast<const char *>(gluErrorString(code)));
    return code;
}

} // namespace vxl::gl

extern "C" {

// Fills the class table in its listed order, then the symbols, then the entry-point template. A
// null init is skipped without a message.
VXL_API long vxl_gl_init(void)
{
    vxl_gl_scenegraph_init(); // the cameras and nodes of the table use it
    for (const registration &r : gl_classes)
        if (r.init)
            r.init();
    for (const shared_symbol &s : shared_symbols)
        *s.global = gensym(s.text);
    _vxl_gl_get_proctable(); // fills the template with its resolvers
    return 0;
}

VXL_API long vxl_gl_available(void)
{
    return 1;
}

// Floats passed through an ellipsis arrive as double, so every value must be a floating-point one:
// vxl_gl_set_floats(v, 3, 1.0, 0.5, 0.0) is right, while a plain integer 1 would be read with the
// wrong type.
VXL_API void vxl_gl_set_floats(float *dst, int n, ...)
{
    if (!dst || n <= 0)
        return;
    va_list ap;
    va_start(ap, n);
    for (int i = 0; i < n; ++i)
        dst[i] = float(va_arg(ap, double));
    va_end(ap);
}

// An index outside 0 to 10 gives GL_ZERO. The sign is tested before the cast to size_t, which
// would turn a negative index into a huge one.
VXL_API uint32_t vxl_gl_get_blend_mode(int index)
{
    return index >= 0 && size_t(index) < std::size(blend_factors) ? blend_factors[index] : GL_ZERO;
}

// The format may take at most one string argument, and a null argument prints as empty. Text past
// 2047 characters is cut, and the result goes out through "%s" so that percent signs in it are not
// read again as a format.
VXL_API void glpost(const char *format, const char *argument)
{
    if (!format)
        return;
    char text[2048];
    std::snprintf(text, sizeof text, format, argument ? argument : "");
    void *owner = g_active_error_object ? g_active_error_object : drawing_box;
    object_post(owner, "%s", text);
}

VXL_API uint32_t vxl_gl_report_error(const char *description)
{
    return vxl::gl::report_error(description);
}

// The object owns the posts made during this one report. Afterwards the slot goes back to null,
// not to an earlier value, so reports of this kind do not nest.
VXL_API uint32_t vxl_gl_object_report_error(void *object, const char *description)
{
    // Objects with a 3D-object record credit their host box; none exist yet.
    g_active_error_object = object;
    const uint32_t code = vxl::gl::report_error(description);
    g_active_error_object = nullptr;
    return code;
}

VXL_API void vxl_gl_object_error(void *object, const char *format, ...)
{
    if (!format)
        return;
    char text[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The drawing box comes before the object given, the reverse of glpost, where the active
    // object comes first.
    vxl_object_error(drawing_box ? drawing_box : object, "%s", text);
}

VXL_API const char *vxl_gl_get_vendor(void)
{
    return gl_string(GL_VENDOR);
}

VXL_API const char *vxl_gl_get_renderer(void)
{
    return gl_string(GL_RENDERER);
}

VXL_API const char *vxl_gl_get_version(void)
{
    return gl_string(GL_VERSION);
}

VXL_API const char *vxl_gl_get_extensions(void)
{
    return gl_string(GL_EXTENSIONS);
}

VXL_API const char *vxl_gl_get_glsl_version(void)
{
    return gl_string(GL_SHADING_LANGUAGE_VERSION);
}

// GLU answers for the library itself, so this one does not ask for a current context as the GL
// strings do.
VXL_API const char *vxl_gl_get_glu_version(void)
{
    return reinterpret_cast<const char *>(gluGetString(GLU_VERSION));
}

// Compares major, then minor, then release, and a later number counts only when the earlier ones
// are equal. For a version string starting "2.1", 1.5.0 is met by the major number alone, 2.1.0 is
// met exactly and 2.1.1 is not.
VXL_API long vxl_gl_is_min_version(int major, int minor, int release)
{
    // Without a current record there is no version to compare: not met.
    const char *version = vxl_gl_get_context() ? vxl_gl_get_version() : nullptr;
    if (!version)
        return 0;
    // Parts missing from the string stay 0, so "2.1" is compared as 2.1.0.
    int have[3] = {0, 0, 0};
    std::sscanf(version, "%d.%d.%d", &have[0], &have[1], &have[2]);
    if (have[0] != major)
        return have[0] > major;
    if (have[1] != minor)
        return have[1] > minor;
    return have[2] >= release;
}

// Searches the extension list held in the given record, not the driver's string, so the context
// need not be current.
VXL_API long vxl_gl_is_extension_supported(vxl_gl_context *context, const char *name)
{
    return context ? vxl::gl::has_word(context->extensions, name) : 0;
}

// GL_RGB is 0x1907, so its index is 7 and the answer 3. Formats outside the table count as 4
// planes.
VXL_API long vxl_gl_plane_from_format(int format)
{
    const long index = long(format) - GL_COLOR_INDEX;
    return index >= 0 && size_t(index) < std::size(format_planes) ? format_planes[index] : 4;
}

// Gives bytes per plane, so the packed 8_8_8_8 types count as 1: with four planes that makes the 4
// bytes of a whole pixel.
VXL_API long vxl_gl_get_datasize_from_datatype(int type)
{
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV: return 1;
    case GL_HALF_FLOAT:
    case 0x85BA: // GL_UNSIGNED_SHORT_8_8_APPLE
    case 0x85BB: // GL_UNSIGNED_SHORT_8_8_REV_APPLE
        return 2;
    case GL_DOUBLE: return 8;
    default: return 4;
    }
}

} // extern "C"
