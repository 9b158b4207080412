// The shape of a texture: its target and size, how an incoming matrix is
// re-typed and re-ordered into the cached matrix, and the GL format, data
// type and internal format of its data, for matrices and for grabs. Pure
// decisions over the texture, the record and the current capability record.
#include "gl/context/gl_headers.hpp"
#include "gl/resources/texture.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/gl.h"
#include "vexil/gl_context.h"
#include "vexil/kernel.h"
#include "vexil/math.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace vxl::tex {
namespace {

// The 4:2:2 family the current context offers: GL_APPLE_ycbcr_422's format
// where the driver has it, else Mesa's, whose textures take GL_YCBCR_MESA
// as internal format.
enum class ycbcr { none, apple, mesa };

// Asked anew at each call, because the answer belongs to the current context. A driver with both
// extensions counts as Apple's.
ycbcr ycbcr_family()
{
    vxl_gl_context *c = vxl_gl_get_context();
    if (vxl_gl_is_extension_supported(c, "GL_APPLE_ycbcr_422"))
        return ycbcr::apple;
    return vxl_gl_is_extension_supported(c, "GL_MESA_ycbcr_texture") ? ycbcr::mesa : ycbcr::none;
}

bool is_float32(qor_symbol *t)
{
    return t == _vxl_sym_float32 || t == syms().float_;
}

// The word half counts as 16 bits here, where GL formats are chosen, while requested_type gives it
// 32-bit matrix cells.
bool is_float16(qor_symbol *t)
{
    return t == syms().float16 || t == syms().half;
}

// ---- the colour modes ----

// The RGBA map keeps ARGB for data uploaded as GL_BGRA with
// GL_UNSIGNED_INT_8_8_8_8 and makes RGBA for float textures, which take GL_RGBA.
enum class plane_map : uint8_t { first, two, three, rgba, uyvy };

// A row joins what a colour mode means on both sides: planes and map shape the cached matrix, and
// flags goes into the texture's format_flags, from which the GL format is later derived. The word
// is a function so that the symbol is looked up when the table is searched and not during static
// initialisation.
struct colour_mode {
    qor_symbol *(*word)(); // null: "auto", whose row follows the plane count
    long planes;
    long flags;
    plane_map map;
};

#define TEXTURE_WORD(w)                                                                            \
    [] { return syms().w; }
const colour_mode colour_modes[] = {
    {TEXTURE_WORD(alpha), 1, VXL_GL_ALPHA, plane_map::first},
    {TEXTURE_WORD(depth), 1, VXL_GL_DEPTH, plane_map::first},
    {TEXTURE_WORD(intensity), 1, VXL_GL_INTENSITY, plane_map::first},
    {TEXTURE_WORD(luminance), 1, VXL_GL_LUMINANCE, plane_map::first},
    {TEXTURE_WORD(lumalpha), 2, VXL_GL_LUMINANCE_ALPHA, plane_map::two},
    {TEXTURE_WORD(rgb), 3, VXL_GL_RGB, plane_map::three},
    {TEXTURE_WORD(argb), 4, VXL_GL_RGBA, plane_map::rgba},
    {TEXTURE_WORD(uyvy), 4, VXL_GL_UYVY, plane_map::uyvy},
};
// "auto" by the matrix's plane count, 1 to 4 and more.
const colour_mode auto_modes[] = {
    {nullptr, 1, VXL_GL_LUMINANCE, plane_map::first},
    {nullptr, 2, VXL_GL_LUMINANCE_ALPHA, plane_map::two},
    {nullptr, 3, VXL_GL_RGB, plane_map::three},
    {nullptr, 4, VXL_GL_RGBA, plane_map::rgba},
};
#undef TEXTURE_WORD

// The row of a colour mode for a matrix of `planes` planes; null for a word
// outside the list and for "auto" without planes.
const colour_mode *colour_mode_of(qor_symbol *mode, int64_t planes)
{
    // A matrix of 2 planes takes row 1, luminance with alpha. One of 7 is clamped to 4 and takes
    // row 3, so its planes past the fourth are not used.
    if (mode == syms().auto_)
        return planes < 1 ? nullptr : &auto_modes[std::min<int64_t>(planes, 4) - 1];
    for (const colour_mode &m : colour_modes)
        if (m.word() == mode)
            return &m;
    return nullptr;
}

void write_plane_map(plane_map map, qor_symbol *type, vxl_matrix_frommatrix_info *copy)
{
    // Entry i names the source plane for plane i of the result. For float32 the ARGB planes 0 to 3
    // are read as 1, 2, 3, 0, which puts red first and alpha last.
    static constexpr int64_t argb[4] = {0, 1, 2, 3}, rgba[4] = {1, 2, 3, 0};
    const int64_t *from = map == plane_map::rgba && type == _vxl_sym_float32 ? rgba : argb;
    // Only the first n entries are written, and later ones keep what the caller had there. The
    // 4:2:2 map takes all four planes in their own order.
    const int n = map == plane_map::first ? 1 : map == plane_map::two ? 2 : map == plane_map::three ? 3 : 4;
    std::copy(from, from + n, copy->planemap);
}

// ---- element types ----

// The matrix element type a type word asks for; null for "auto", "float16" and words outside the list.
qor_symbol *requested_type(qor_symbol *type)
{
    if (type == _vxl_sym_char || type == _vxl_sym_long)
        return type;
    if (type == syms().half || is_float32(type))
        return _vxl_sym_float32;
    return nullptr;
}

// A fixed type is forced onto the matrix. With adapt on or the type "auto" the texture follows the
// matrix instead, and the type attribute is touched to announce the change.
void choose_element_type(texture *x, vxl_matrix_info *info)
{
    if (!x->adapt && x->type != syms().auto_) {
        // A word without an element type of its own leaves info->type as the incoming matrix has
        // it.
        if (qor_symbol *t = requested_type(x->type))
            info->type = t;
        return;
    }
    verbose("adapting texture, auto-type");
    if (info->type == _vxl_sym_float32 || info->type == _vxl_sym_float64) {
        // Either float width is enough, since the matrix side works in 32-bit floats in both
        // cases. A float64 matrix on hardware with only pixel_float16 becomes float32, and without
        // any float pixels, or without a valid record, it becomes char.
        const bool float_pixels = support_valid(x) && (x->support->pixel_float32 || x->support->pixel_float16);
        info->type = float_pixels ? _vxl_sym_float32 : _vxl_sym_char;
        x->type = info->type;
    } else {
        x->type = _vxl_sym_char;
    }
    vxl_attr_user_touch(x, _vxl_sym_type);
}

// ---- target and size ----

void round_up(vxl_matrix_info *info, const int64_t *from, int64_t n)
{
    // A negative size is raised to 0 before the cast, where it would otherwise turn into a huge
    // unsigned number. Sizes of 640 and 480 become 1024 and 512.
    for (int64_t i = 0; i < n; ++i)
        info->dim[i] = int64_t(vxl_math_roundup_poweroftwo(uint64_t(std::max<int64_t>(from[i], 0))));
}

// Returns true, with an error posted, only if a valid record says that 3D textures are missing.
// Without a valid record the request passes, as nothing is known against it.
bool refuse_3d(texture *x)
{
    if (!support_valid(x) || x->support->texture_3d)
        return false;
    vxl_gl_object_error(x, "vxl.gl.texture: 3D textures not supported by hardware");
    return true;
}

// A two-dimensional texture of the sizes given: power-of-two sizes, or the
// rectangle target with the sizes as they are.
void choose_2d(texture *x, vxl_matrix_info *info, const int64_t *sizes, int64_t n)
{
    // The result is kept because support_valid also refreshes x->support, which the lines below
    // read only where valid is true.
    const bool valid = support_valid(x);
    // A wish for a rectangle is given up only when a valid record denies it. Without a record the
    // rectangle target is assumed, in its ARB form.
    if (!x->rectangle || (valid && !x->support->texture_rect)) {
        verbose("power of two texture target");
        x->target = GL_TEXTURE_2D;
        round_up(info, sizes, n);
        return;
    }
    verbose("rectangular texture target");
    x->target = valid ? x->support->texture_rect_target : GL_TEXTURE_RECTANGLE_ARB;
    std::copy(sizes, sizes + n, info->dim);
}

// Used when adapt is off, so the size comes from the texture. The first dimension below 1 ends the
// list: 640, 480, 0 is two-dimensional and 640, 0, 0 is one-dimensional.
vxl_err choose_size_from_dim(texture *x, vxl_matrix_info *info)
{
    if (x->dim[1] < 1) {
        x->target = GL_TEXTURE_1D;
        return VXL_ERR_NONE;
    }
    if (x->dim[2] < 1) {
        // Storage is specified at the texture's width and height: data of
        // fewer dimensions would be read past its end.
        info->dimcount = 2;
        choose_2d(x, info, x->dim, 2);
        return VXL_ERR_NONE;
    }
    // Tested before info is changed, so a refusal leaves the dimension count and sizes as they
    // were.
    if (refuse_3d(x))
        return VXL_ERR_GENERIC;
    info->dimcount = 3;
    x->target = GL_TEXTURE_3D;
    round_up(info, x->dim, 3);
    return VXL_ERR_NONE;
}

// Used when adapt is on: the matrix decides, and the texture's dimensions follow it.
vxl_err choose_size_from_matrix(texture *x, vxl_matrix_info *info)
{
    const int64_t n = info->dimcount;
    if (n == 3) {
        if (refuse_3d(x))
            return VXL_ERR_GENERIC;
        x->target = GL_TEXTURE_3D;
        round_up(info, info->dim, 3);
    } else if (n == 2) {
        // The sizes are copied out first because choose_2d writes its result into info->dim, and
        // std::copy may not have its destination start inside its own source.
        int64_t sizes[2] = {info->dim[0], info->dim[1]};
        choose_2d(x, info, sizes, 2);
    } else if (n == 1) {
        x->target = GL_TEXTURE_1D;
    }
    // This runs after the rounding, so the texture takes the rounded sizes: a 640 by 480 matrix
    // without the rectangle target gives 1024, 512, 0. The zeros matter, as
    // vxl_gl_texture_choose_target tells 1D, 2D and 3D apart by them.
    for (int64_t i = 0; i < 3; ++i)
        x->dim[i] = i < n ? info->dim[i] : 0;
    return VXL_ERR_NONE;
}

// ---- GL formats ----

struct internal_row {
    // A row is found by its pixel format, and the element type picks the column. The last column
    // serves char, long and any word that names no float type.
    uint32_t format;
    uint32_t float32, float16, other; // GL_INVALID_ENUM: not supported
};
constexpr uint32_t refused = GL_INVALID_ENUM;
// An internal format names the stored components and not the order of incoming data, so the BGR
// and BGRA rows share their float formats with RGB and RGBA.
const internal_row internal_formats[] = {
    {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT},
    {GL_ALPHA, GL_ALPHA32F_ARB, GL_ALPHA16F_ARB, GL_ALPHA},
    {GL_RGB, GL_RGB32F_ARB, GL_RGB16F_ARB, GL_RGB8},
    {GL_RGBA, GL_RGBA32F_ARB, GL_RGBA16F_ARB, GL_RGBA},
    {GL_LUMINANCE, GL_LUMINANCE32F_ARB, GL_LUMINANCE16F_ARB, GL_LUMINANCE},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA32F_ARB, GL_LUMINANCE_ALPHA16F_ARB, GL_LUMINANCE_ALPHA},
    {GL_BGR, GL_RGB32F_ARB, GL_RGB16F_ARB, GL_RGB},
    {GL_BGRA, GL_RGBA32F_ARB, GL_RGBA16F_ARB, GL_RGBA8},
    // Each 4:2:2 format only where its extension is: Mesa refuses GL_RGB8 for YCbCr data.
    {GL_YCBCR_422_APPLE, refused, refused, GL_RGB8},
    {GL_YCBCR_MESA, refused, refused, GL_YCBCR_MESA},
};

// True for every format outside the 4:2:2 family, and for those the context is not asked at all.
// With neither extension both 4:2:2 formats are turned down.
bool ycbcr_offered(uint32_t format)
{
    if (format == GL_YCBCR_422_APPLE)
        return ycbcr_family() == ycbcr::apple;
    return format != GL_YCBCR_MESA || ycbcr_family() == ycbcr::mesa;
}

// ---- the grab formats ----

// One choice of a row: data type and internal format, or the refusal.
struct grab_pick {
    // A pick with an error text is a refusal, and its two values are not used. A null error means
    // that the pick counts.
    uint32_t datatype, internal;
    const char *error = nullptr;
};

// One row holds every answer for a colour mode. Format and float_format differ in the RGBA row
// alone, where fixed-point data is GL_BGRA and float data GL_RGBA. The float arrays are indexed by
// the context's pixel_float_target less one, so their order is fixed by that number.
struct grab_row {
    long flag;
    qor_symbol *(*mode)();
    uint32_t format, float_format;
    grab_pick char_pick, long_pick;
    grab_pick float16[4], float32[4]; // by float target 1 to 4
    const char *general, *float16_missing, *float32_missing;
    // The depth and 4:2:2 rows take no float type, and a type they do not
    // name sets only the format.
    bool fixed_only = false;
};

constexpr uint32_t HALF = GL_HALF_FLOAT_ARB, FLT = GL_FLOAT;

// A single-channel row of the float families.
constexpr grab_row one_channel(long flag, qor_symbol *(*mode)(), uint32_t format, uint32_t f16, uint32_t f32,
                               uint32_t nv16, uint32_t nv32, const char *general, const char *f16_missing,
                               const char *f32_missing)
{
    // The third float target is the one that takes the NV formats, and the other three use the
    // same ARB format. The flag fixed_only keeps its default of false, which lets these rows
    // accept float types.
    return {flag,
            mode,
            format,
            format,
            {GL_UNSIGNED_BYTE, format},
            {GL_UNSIGNED_INT, format},
            {{HALF, f16}, {FLT, f16}, {HALF, nv16}, {HALF, f16}},
            {{FLT, f32}, {FLT, f32}, {FLT, nv32}, {FLT, f32}},
            general,
            f16_missing,
            f32_missing};
}

#define GRAB_WORD(w) [] { return syms().w; }
#define HW(what) "vxl.gl.texture: " what " textures not supported by hardware!"
// Two rows are completed later: the depth row's internal format of 0 is filled in by depth_pick,
// and the 4:2:2 row's Apple formats are replaced by uyvy_pick on Mesa.
const grab_row grab_rows[] = {
    one_channel(VXL_GL_ALPHA, GRAB_WORD(alpha), GL_ALPHA, GL_ALPHA16F_ARB, GL_ALPHA32F_ARB, GL_FLOAT_R16_NV,
                GL_FLOAT_R32_NV, HW("float alpha"), HW("float16 alpha"), HW("float32 alpha")),
    {VXL_GL_DEPTH,
     GRAB_WORD(depth),
     GL_DEPTH_COMPONENT,
     GL_DEPTH_COMPONENT,
     {0, 0, "vxl.gl.texture: 8bit char depth textures not supported by hardware"},
     {GL_UNSIGNED_INT, 0}, // by the depth buffer's bits
     {},
     {},
     nullptr,
     HW("float16 depth"),
     HW("float32 depth"),
     true},
    one_channel(VXL_GL_INTENSITY, GRAB_WORD(intensity), GL_INTENSITY, GL_INTENSITY16F_ARB, GL_INTENSITY32F_ARB,
                GL_FLOAT_R16_NV, GL_FLOAT_R32_NV, HW("float intensity"), HW("float16 intensity"),
                HW("float32 intensity")),
    one_channel(VXL_GL_LUMINANCE, GRAB_WORD(luminance), GL_LUMINANCE, GL_LUMINANCE16F_ARB, GL_LUMINANCE32F_ARB,
                GL_FLOAT_R16_NV, GL_FLOAT_R32_NV, HW("float luminance"), HW("float16 luminance"),
                HW("float32 luminance")),
    one_channel(VXL_GL_LUMINANCE_ALPHA, GRAB_WORD(lumalpha), GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA16F_ARB,
                GL_LUMINANCE_ALPHA32F_ARB, GL_FLOAT_RG16_NV, GL_FLOAT_RG32_NV, HW("float luminance alpha"),
                "", HW("float32 luminance alpha")),
    {VXL_GL_RGB,
     GRAB_WORD(rgb),
     GL_RGB,
     GL_RGB,
     {GL_UNSIGNED_BYTE, GL_RGB8},
     {GL_UNSIGNED_INT, GL_RGB},
     {{HALF, GL_RGB16F_ARB}, {FLT, GL_RGB16F_ARB}, {HALF, GL_FLOAT_RGB16_NV}, {HALF, GL_RGB}},
     {{FLT, GL_RGB32F_ARB}, {FLT, GL_RGB32F_ARB}, {FLT, GL_FLOAT_RGB32_NV}, {FLT, GL_RGB}},
     HW("float rgb"),
     HW("float16 rgb"),
     HW("float32 rgb")},
    {VXL_GL_RGBA,
     GRAB_WORD(argb),
     GL_BGRA,
     GL_RGBA,
     {GL_UNSIGNED_INT_8_8_8_8, GL_RGBA8},
     {GL_UNSIGNED_INT, GL_RGBA},
     {{HALF, GL_RGBA16F_ARB}, {FLT, GL_RGBA16F_ARB}, {HALF, GL_FLOAT_RGBA16_NV}, {HALF, GL_RGBA}},
     {{FLT, GL_RGBA32F_ARB}, {FLT, GL_RGBA32F_ARB}, {FLT, GL_FLOAT_RGBA32_NV}, {FLT, GL_RGBA}},
     HW("float rgba"),
     HW("float16 rgba"),
     HW("float32 rgba")},
    {VXL_GL_UYVY,
     GRAB_WORD(uyvy),
     GL_YCBCR_422_APPLE, // by the context's 4:2:2 family
     GL_YCBCR_422_APPLE,
     {GL_UNSIGNED_SHORT_8_8_APPLE, GL_RGB8},
     {0, 0, HW("long uyvy")},
     {},
     {},
     nullptr,
     HW("float16 uyvy"),
     HW("float32 uyvy"),
     true},
};
#undef HW
#undef GRAB_WORD

// The first row the flags or the colour mode select; "argb" also answers "auto".
const grab_row *grab_row_of(qor_symbol *mode, long flags)
{
    // Flag and word are tested together row by row, so table order decides a conflict. The word
    // "alpha" with the RGB flag gives the alpha row, because that row comes first.
    for (const grab_row &r : grab_rows)
        if ((flags & r.flag) || mode == r.mode() || (r.flag == VXL_GL_RGBA && mode == syms().auto_))
            return &r;
    return nullptr;
}

vxl_err refuse(const char *text)
{
    // A null or empty text still refuses, only without posting anything, as with the empty float16
    // text of the luminance alpha row. The text goes through "%s" so that a percent sign in it is
    // not read as a format.
    if (text && *text)
        vxl_object_error(nullptr, "%s", text);
    return VXL_ERR_GENERIC;
}

// The depth row's fixed-point choice: the depth buffer's own bits.
vxl_err depth_pick(vxl_gl_support *support, uint32_t *internal)
{
    // Starting from 0 means that a query which writes nothing ends in a refusal. A 24-bit depth
    // buffer gives GL_DEPTH_COMPONENT24, and any depth other than 16, 24 or 32 is refused, with
    // *internal left alone.
    GLint bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    const uint32_t by_bits = bits == 32 ? GL_DEPTH_COMPONENT32 : bits == 24 ? GL_DEPTH_COMPONENT24
                             : bits == 16                   ? GL_DEPTH_COMPONENT16
                                                            : 0;
    if (!support->texture_depth || !by_bits)
        return refuse("vxl.gl.texture: depth textures not supported by hardware!");
    *internal = by_bits;
    return VXL_ERR_NONE;
}

// The 4:2:2 row's choice by the context's family.
vxl_err uyvy_pick(uint32_t *format, uint32_t *internal)
{
    const ycbcr family = ycbcr_family();
    if (family == ycbcr::none)
        return refuse("vxl.gl.texture: unknown texture format.");
    // On Mesa one constant is both format and internal format. For Apple's family the values from
    // the row already fit and stay.
    if (family == ycbcr::mesa)
        *format = *internal = GL_YCBCR_MESA;
    return VXL_ERR_NONE;
}

} // namespace

// Besides testing the record this stores it in x->support. Callers therefore have to call it
// before they read x->support, and may follow the pointer only where it returned true.
bool support_valid(texture *x)
{
    // Only the current context's record: the record of a context that went
    // away is never read again.
    x->support = vxl_gl_get_support();
    return x->support && x->support->valid;
}

void verbose(const char *format, ...)
{
    // With the switch off nothing is formatted. Longer messages are cut to 1023 characters, since
    // vsnprintf keeps the last byte for the terminator.
    if (!_vxl_gl_texture_verbose)
        return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    vxl_object_post(nullptr, "%s", text);
}

// An unknown value gives an empty string and never null, so the result can go straight to "%s" and
// can be tested by its first character.
const char *gl_name(uint32_t value)
{
    struct named {
        uint32_t value;
        const char *name;
    };
// The # operator takes the argument before it is expanded, so the table holds the constant's name
// beside its number.
#define GL_NAMED(n) {n, #n}
    static const named names[] = {
        GL_NAMED(GL_TEXTURE_1D), GL_NAMED(GL_TEXTURE_2D), GL_NAMED(GL_TEXTURE_3D),
        GL_NAMED(GL_TEXTURE_RECTANGLE_ARB), GL_NAMED(GL_TEXTURE_CUBE_MAP),
        GL_NAMED(GL_DEPTH_COMPONENT), GL_NAMED(GL_ALPHA), GL_NAMED(GL_RGB), GL_NAMED(GL_RGBA),
        GL_NAMED(GL_LUMINANCE), GL_NAMED(GL_LUMINANCE_ALPHA), GL_NAMED(GL_INTENSITY), GL_NAMED(GL_BGR),
        GL_NAMED(GL_BGRA), GL_NAMED(GL_YCBCR_422_APPLE), GL_NAMED(GL_YCBCR_MESA), GL_NAMED(GL_RGB8),
        GL_NAMED(GL_RGBA8), GL_NAMED(GL_ALPHA16F_ARB), GL_NAMED(GL_ALPHA32F_ARB), GL_NAMED(GL_RGB16F_ARB),
        GL_NAMED(GL_RGB32F_ARB), GL_NAMED(GL_RGBA16F_ARB), GL_NAMED(GL_RGBA32F_ARB),
        GL_NAMED(GL_LUMINANCE16F_ARB), GL_NAMED(GL_LUMINANCE32F_ARB), GL_NAMED(GL_LUMINANCE_ALPHA16F_ARB),
        GL_NAMED(GL_LUMINANCE_ALPHA32F_ARB), GL_NAMED(GL_INTENSITY16F_ARB), GL_NAMED(GL_INTENSITY32F_ARB),
        GL_NAMED(GL_FLOAT_R16_NV), GL_NAMED(GL_FLOAT_R32_NV), GL_NAMED(GL_FLOAT_RG16_NV),
        GL_NAMED(GL_FLOAT_RG32_NV), GL_NAMED(GL_FLOAT_RGB16_NV), GL_NAMED(GL_FLOAT_RGB32_NV),
        GL_NAMED(GL_FLOAT_RGBA16_NV), GL_NAMED(GL_FLOAT_RGBA32_NV), GL_NAMED(GL_DEPTH_COMPONENT16),
        GL_NAMED(GL_DEPTH_COMPONENT24), GL_NAMED(GL_DEPTH_COMPONENT32), GL_NAMED(GL_UNSIGNED_BYTE),
        GL_NAMED(GL_UNSIGNED_INT_8_8_8_8), GL_NAMED(GL_UNSIGNED_SHORT_8_8_APPLE), GL_NAMED(GL_INT),
        GL_NAMED(GL_UNSIGNED_INT), GL_NAMED(GL_FLOAT), GL_NAMED(GL_HALF_FLOAT_ARB),
    };
#undef GL_NAMED
    for (const named &n : names)
        if (n.value == value)
            return n.name;
    return "";
}

// The flags are compared as a whole and not bit by bit, so a combination without a case of its own
// falls to GL_RGBA, as do flags of 0.
uint32_t format_for_flags(long flags, qor_symbol *type)
{
    switch (flags) {
    case VXL_GL_LUMINANCE:
    // GL_INTENSITY is an internal format only and is not accepted for incoming pixels, so
    // single-plane intensity data is described as luminance.
    case VXL_GL_INTENSITY: return GL_LUMINANCE;
    case VXL_GL_ALPHA: return GL_ALPHA;
    case VXL_GL_LUMINANCE_ALPHA: return GL_LUMINANCE_ALPHA;
    case VXL_GL_RGB: return GL_RGB;
    // This has to agree with write_plane_map: float32 data was re-ordered to RGBA there, and all
    // other data is still ARGB.
    case VXL_GL_RGBA: return type == _vxl_sym_float32 ? GL_RGBA : GL_BGRA;
    case VXL_GL_DEPTH: return GL_DEPTH_COMPONENT;
    // With neither extension the Apple format comes back, and vxl_gl_texture_internal_for_format
    // then refuses it.
    case VXL_GL_UYVY: return ycbcr_family() == ycbcr::mesa ? GL_YCBCR_MESA : GL_YCBCR_422_APPLE;
    default: return GL_RGBA;
    }
}

// A 4:2:2 cell carries two brightness values and one shared pair of colour values in its four
// planes, so a matrix 320 cells wide holds 640 pixels a row.
long pixels_per_cell(long flags)
{
    return flags == VXL_GL_UYVY ? 2 : 1;
}

} // namespace vxl::tex

using namespace vxl::tex;

extern "C" {

// Reads the incoming matrix's description in info and rewrites it into that of the cached matrix,
// with the plane order in copy. The texture's target, flags and, when adapting, its type and
// dimensions change along with it.
VXL_API vxl_err vxl_gl_texture_matrix_format(void *texture, void *matrix, vxl_matrix_info *info,
                                             vxl_matrix_frommatrix_info *copy)
{
    if (!texture || !matrix || !info || !copy)
        return VXL_ERR_GENERIC;
    struct texture *x = as_texture(texture);
    verbose("* vxl_gl_texture_matrix_format");
    // The type comes first because the plane map depends on it: four planes are re-ordered only if
    // the type chosen here is float32.
    choose_element_type(x, info);
    if (vxl_err e = x->adapt ? choose_size_from_matrix(x, info) : choose_size_from_dim(x, info))
        return e;
    // The row is looked up with the incoming plane count before that count is overwritten. An
    // unknown colour mode is no error: planes, flags and map stay as they were.
    if (const colour_mode *m = colour_mode_of(x->colormode, info->planecount)) {
        verbose(m->map == plane_map::rgba && info->type == _vxl_sym_float32 ? "float32 planemapping"
                                                                              : "regular planemapping");
        info->planecount = m->planes;
        x->format_flags = m->flags;
        write_plane_map(m->map, info->type, copy);
    }
    return VXL_ERR_NONE;
}

// Answers GL_TEXTURE_2D whenever the context's abilities are unknown. A supported rectangle wins
// over a cube map, which is only kept if the texture already has that target.
VXL_API long vxl_gl_texture_choose_target2d(void *texture)
{
    if (!texture)
        return GL_TEXTURE_2D;
    struct texture *x = as_texture(texture);
    if (!support_valid(x))
        return GL_TEXTURE_2D;
    if (x->rectangle && x->support->texture_rect)
        return GL_TEXTURE_RECTANGLE_ARB;
    return x->target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
}

// A dimension of 0 means unused. Sizes of 256, 256, 0 go on to the 2D choice, 256, 0, 0 is 1D, and
// any third dimension other than 0 makes it 3D.
VXL_API long vxl_gl_texture_choose_target(void *texture)
{
    if (!texture)
        return GL_TEXTURE_2D;
    struct texture *x = as_texture(texture);
    if (x->dim[2] != 0)
        return GL_TEXTURE_3D;
    if (x->dim[1] == 0)
        return GL_TEXTURE_1D;
    return vxl_gl_texture_choose_target2d(texture);
}

// Without a texture the flags count as 0, which gives GL_RGBA.
VXL_API uint32_t vxl_gl_texture_get_format(void *texture, qor_symbol *type)
{
    return format_for_flags(texture ? long(as_texture(texture)->format_flags) : 0, type);
}

// The result can be GL_INVALID_ENUM: for a format outside the table, for float types in a 4:2:2
// format, and for a 4:2:2 format that the current context does not offer.
VXL_API uint32_t vxl_gl_texture_internal_for_format(void *, uint32_t format, qor_symbol *type)
{
    for (const internal_row &r : internal_formats)
        if (r.format == format) {
            if (!ycbcr_offered(format))
                return refused;
            return is_float32(type) ? r.float32 : is_float16(type) ? r.float16 : r.other;
        }
    return refused;
}

VXL_API uint32_t vxl_gl_texture_get_datatype(void *texture, qor_symbol *type)
{
    if (type == _vxl_sym_char) {
        const struct texture *x = texture ? as_texture(texture) : nullptr;
        if (x && x->format_flags == VXL_GL_UYVY)
            return GL_UNSIGNED_SHORT_8_8_APPLE;
        // With GL_BGRA the packed type puts blue in the highest byte and alpha in the lowest,
        // which on a little-endian machine is the A, R, G, B byte order of the matrix. Once a
        // capture has been set up, the state is 1 or more and plain bytes are used.
        return x && x->capture_state < 1 && x->format_flags == VXL_GL_RGBA ? GL_UNSIGNED_INT_8_8_8_8
                                                                           : GL_UNSIGNED_BYTE;
    }
    if (type == _vxl_sym_long)
        return GL_INT;
    // A 16-bit float texture takes its data as 32-bit floats.
    return is_float32(type) || is_float16(type) ? GL_FLOAT : GL_UNSIGNED_BYTE;
}

// Chooses by table row, then by type within the row. The outputs are written only on success, so a
// refusal leaves the caller's values as they were.
VXL_API vxl_err vxl_gl_texture_choose_internal_format(qor_symbol *colormode, qor_symbol *type, uint32_t *internal,
                                                      uint32_t *format, uint32_t *datatype, long flags)
{
    verbose("** vxl_gl_texture_choose_internal_format");
    if (!type || !internal || !format || !datatype)
        return VXL_ERR_INVALID_PTR;
    if (!vxl_gl_get_context()) {
        verbose("no valid rendering context found.");
        return VXL_ERR_INVALID_PTR;
    }
    vxl_gl_support *support = vxl_gl_get_support();
    if (!support) {
        verbose("no context support found.");
        return VXL_ERR_INVALID_PTR;
    }
    if (type == syms().auto_) {
        verbose("automatic data type: char");
        type = _vxl_sym_char;
    }
    const grab_row *r = grab_row_of(colormode, flags);
    if (!r)
        return refuse("vxl.gl.texture: unknown texture format.");
    const bool f16 = is_float16(type), f32 = is_float32(type);
    // Taken by type before the pick, since float RGBA data needs GL_RGBA where the fixed-point
    // types use GL_BGRA.
    uint32_t chosen_format = f16 || f32 ? r->float_format : r->format;
    grab_pick pick{*datatype, *internal};
    if (type == _vxl_sym_char || type == _vxl_sym_long) {
        pick = type == _vxl_sym_char ? r->char_pick : r->long_pick;
        if (pick.error)
            return refuse(pick.error);
        if (r->flag == VXL_GL_DEPTH) {
            if (vxl_err e = depth_pick(support, &pick.internal))
                return e;
        } else if (r->flag == VXL_GL_UYVY) {
            // The format is passed by address as well, because Mesa's family changes it together
            // with the internal format.
            if (vxl_err e = uyvy_pick(&chosen_format, &pick.internal))
                return e;
        }
    } else if (r->fixed_only) {
        if (f16 || f32)
            return refuse(f16 ? r->float16_missing : r->float32_missing);
        *format = chosen_format; // a type the row does not name sets only the format
        return VXL_ERR_NONE;
    } else {
        // Each float width needs its own capability, so float16 is not accepted on the strength of
        // pixel_float32. A type that is neither width fails both tests and gets the general
        // refusal.
        if (!(f16 && support->pixel_float16) && !(f32 && support->pixel_float32))
            return refuse(r->general);
        // The range test guards the index into the four picks. For float16 "argb" with target 3,
        // entry 2 gives GL_HALF_FLOAT_ARB and GL_FLOAT_RGBA16_NV, with GL_RGBA as the format.
        const int64_t target = support->pixel_float_target;
        if (target < 1 || target > 4)
            return refuse(f16 ? r->float16_missing : r->float32_missing);
        pick = (f16 ? r->float16 : r->float32)[target - 1];
    }
    *format = chosen_format;
    *datatype = pick.datatype;
    *internal = pick.internal;
    verbose("format: %s", gl_name(*format));
    // A data type missing from the name table is printed as a number, so the message still tells
    // which one was chosen.
    if (const char *n = gl_name(*datatype); *n)
        verbose("type: %s", n);
    else
        verbose("type: %d", int(*datatype));
    verbose("internal: %s", gl_name(*internal));
    return VXL_ERR_NONE;
}

VXL_API long vxl_gl_texture_planecount_for_format(uint32_t format)
{
    switch (format) {
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE: return 1;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_RGB:
    case GL_BGR: return 3;
    // Besides GL_RGBA and GL_BGRA this covers the 4:2:2 formats, whose cells have four planes for
    // two pixels.
    default: return 4;
    }
}

// Unlike requested_type this always returns a type: float16 is held as float32, and "auto" and
// unknown words become char.
VXL_API qor_symbol *vxl_gl_texture_matrix_type_for_type(qor_symbol *type)
{
    qor_symbol *t = requested_type(type);
    if (!t && type == syms().float16)
        return _vxl_sym_float32;
    return t ? t : _vxl_sym_char;
}

// The counterpart of vxl_gl_texture_get_datatype, though not an exact inverse: float16 goes out as
// GL_FLOAT and comes back as float32, and the byte and packed types all come back as char.
VXL_API qor_symbol *vxl_gl_texture_matrix_type_for_gltype(uint32_t datatype)
{
    return datatype == GL_FLOAT ? _vxl_sym_float32 : datatype == GL_INT ? _vxl_sym_long : _vxl_sym_char;
}

} // extern "C"
