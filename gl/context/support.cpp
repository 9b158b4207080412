// The capability record: filled once per context from GL queries and the
// extension string, read by field name.
#include "gl/context/gl_core.hpp"
#include "vexil/gl.h"
#include "vexil/gl_support.h"
#include "vexil/memory.h"

#include "gl/context/gl_headers.hpp"

#include <cstddef>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

// The capability record is handled both as a struct and as a row of 64-bit words, with one field
// list driving the layout checks, the name table and the lookup. A caller gets a zeroed record
// from vxl_gl_support_new, fills it with vxl_gl_support_init while the GL context is current, then
// reads members directly or by symbol. The filler works block by block, and later fields build on
// earlier ones, so its order matters. The name table is built once and shared by all records.
#define VXL_GL_SUPPORT_AT_WORD(word, name)                                                                         \
    static_assert(offsetof(vxl_gl_support, name) == (word) * sizeof(int64_t));
// One assertion per field: word 10 must start at byte 80. Moving a member without changing its
// word number stops the build instead of making lookups read the wrong field.
VXL_GL_SUPPORT_FIELDS(VXL_GL_SUPPORT_AT_WORD)
#undef VXL_GL_SUPPORT_AT_WORD
static_assert(offsetof(vxl_gl_support, geometry_shader4_ext) == 70 * sizeof(int64_t));
static_assert(offsetof(vxl_gl_support, glsl_version_major) == 78 * sizeof(int64_t));
static_assert(sizeof(vxl_gl_support) == VXL_GL_SUPPORT_WORDS * sizeof(int64_t));

namespace {

constexpr int64_t texture_rectangle_ext = 0x84F5; // GL_TEXTURE_RECTANGLE_EXT

// The word counts int64_t units from the start of the record, not bytes.
struct field {
    const char *name;
    int word;
};
#define VXL_GL_SUPPORT_ROW(word, name) {#name, word},
const field fields[] = {VXL_GL_SUPPORT_FIELDS(VXL_GL_SUPPORT_ROW)};
#undef VXL_GL_SUPPORT_ROW
// There are fewer rows than words, since glsl_version_major alone sits at word 78. A row's
// position therefore cannot stand in for its word number.
static_assert(std::size(fields) == 72);

std::once_flag names_once;
std::unordered_map<qor_symbol *, int> *word_of_name = nullptr;

// Threads arriving together wait for the first to finish, and the pointer is set only after the
// table is full. Callers must run this before they follow word_of_name, which is null until then.
void build_names()
{
    std::call_once(names_once, [] {
        static std::unordered_map<qor_symbol *, int> table;
        for (const field &f : fields)
            table.emplace(gensym(f.name), f.word);
        word_of_name = &table;
    });
}

// The zero start matters: GL leaves the variable untouched when it rejects a query, so an
// unsupported one reads as 0.
int64_t get_integer(GLenum e)
{
    GLint v = 0;
    glGetIntegerv(e, &v);
    return int64_t(v); // sign-extended
}

// Called after a group of queries with that group's name, so an error reported there can be tied
// to the queries just made. Long names are cut to fit the buffer.
void report(const char *block)
{
    char description[96];
    std::snprintf(description, sizeof description, "vxl_gl_support_init: %s", block);
    vxl_gl_report_error(description);
}

// Borrows both the record and the extension string, so they must outlive the run.
struct filler {
    vxl_gl_support &s;
    const char *ext;

    int64_t has(const char *name) const { return vxl_gl_support_check_extension(ext, name); }

    void texture_env()
    {
        // A family is there when any of its members is: no driver names the
        // bare family, and whole-word tests would never find it.
        const char *suffixes[] = {"_add", "_combine", "_crossbar", "_dot3"};
        // Runs parallel to suffixes: entry i receives the answer for suffix i, so both arrays must
        // keep the same order.
        int64_t *fields[] = {&s.texture_env_add, &s.texture_env_combine, &s.texture_env_crossbar,
                             &s.texture_env_dot3};
        auto family = [&](const char *prefix) {
            int64_t any = 0;
            char name[64];
            for (const char *suffix : suffixes) {
                std::snprintf(name, sizeof name, "%s%s", prefix, suffix);
                any |= has(name);
            }
            return any;
        };
        // ARB wins when any of its members is listed, and EXT is tried only otherwise.
        const char *prefix = family("GL_ARB_texture_env") ? "GL_ARB_texture_env"
                             : family("GL_EXT_texture_env") ? "GL_EXT_texture_env"
                                                            : nullptr;
        s.texture_env = prefix != nullptr;
        // The letter after "GL_" tells the families apart: 'A' gives 5, 'E' gives 8, and no family
        // gives -1.
        s.texture_env_target = !prefix ? -1 : prefix[3] == 'A' ? 5 : 8;
        for (int i = 0; i < 4; ++i) {
            char name[64];
            // Members are looked up in the chosen family alone. With ARB chosen, a _dot3 listed
            // only under EXT still reads 0.
            std::snprintf(name, sizeof name, "%s%s", prefix ? prefix : "", suffixes[i]);
            *fields[i] = prefix ? has(name) : 0;
        }
    }

    // The highest listed suffix decides the version: the base name with "2" gives 2, and the base
    // alone gives 1. Without the base name the version is 0, even if a suffixed name is listed.
    void programs_nv(const char *base, int64_t &present, int64_t &version)
    {
        char name[64];
        present = has(base);
        std::snprintf(name, sizeof name, "%s3", base);
        const int64_t v3 = has(name);
        std::snprintf(name, sizeof name, "%s2", base);
        const int64_t v2 = has(name);
        version = !present ? 0 : v3 ? 3 : v2 ? 2 : 1;
    }

    void float_families()
    {
        struct family {
            const char *name;
            const char *half; // null: pixel_float16 is the value below
            int64_t float16, target;
        };
        // The order is the preference, as the search stops at the first family listed. If none is,
        // the fields keep the zeros of a new record.
        const family families[] = {
            {"GL_ARB_texture_float", "GL_ARB_half_float_pixel", 0, 1},
            {"GL_NV_float_buffer", "GL_NV_half_float_pixel", 0, 3},
            {"GL_ATI_texture_float", nullptr, 1, 2},
            {"GL_APPLE_float_pixels", nullptr, 0, 4},
        };
        for (const family &f : families) {
            if (!has(f.name))
                continue;
            // GL_ARB_texture_float without its half-float extension gives float16 0, float32 1 and
            // target 1, while the ATI family gives float16 1 with no further test.
            s.pixel_float16 = f.half ? has(f.half) : f.float16;
            s.pixel_float32 = 1;
            s.pixel_float_target = f.target;
            s.texture_float = 1;
            return;
        }
    }

    void run()
    {
        report("initial");
        s.color_red_bits = get_integer(GL_RED_BITS);
        s.color_green_bits = get_integer(GL_GREEN_BITS);
        s.color_blue_bits = get_integer(GL_BLUE_BITS);
        s.color_alpha_bits = get_integer(GL_ALPHA_BITS);
        report("color buffer");
        s.accum_red_bits = get_integer(GL_ACCUM_RED_BITS);
        s.accum_green_bits = get_integer(GL_ACCUM_GREEN_BITS);
        s.accum_blue_bits = get_integer(GL_ACCUM_BLUE_BITS);
        s.accum_alpha_bits = get_integer(GL_ACCUM_ALPHA_BITS);
        report("accumulation buffer");
        s.depth_bits = get_integer(GL_DEPTH_BITS);
        report("depth buffer");
        s.stencil_bits = get_integer(GL_STENCIL_BITS);
        report("stencil buffer");
        s.aux_buffers = get_integer(GL_AUX_BUFFERS);
        report("aux buffers");
        s.light_count = get_integer(GL_MAX_LIGHTS);
        report("maximum lights");
        int major = 0, minor = 0, release = 0;
        // A string starting "2.1.7" gives 2, 1 and 7; one starting "2.1 " stops early and leaves
        // the release at 0. A null string leaves all three at 0.
        if (const char *v = reinterpret_cast<const char *>(glGetString(GL_VERSION)))
            std::sscanf(v, "%d.%d.%d", &major, &minor, &release);
        s.version_major = major, s.version_minor = minor, s.version_release = release;
        s.multitexture = has("GL_ARB_multitexture");
        // Without multitexture its limits are not queried, and one unit is assumed.
        s.texture_units = s.multitexture ? get_integer(GL_MAX_TEXTURE_UNITS_ARB) : 1;
        s.texture_image_units = s.multitexture ? get_integer(GL_MAX_TEXTURE_IMAGE_UNITS_ARB) : 1;
        s.multisample = has("GL_ARB_multisample");
        s.multisample_buffers = s.multisample ? get_integer(GL_SAMPLE_BUFFERS_ARB) : 0;
        s.multisample_samples = s.multisample ? get_integer(GL_SAMPLES_ARB) : 0;
        s.texture_max_size = get_integer(GL_MAX_TEXTURE_SIZE);
        report("maximum texture size");
        const int64_t rect = has("GL_NV_texture_rectangle") | has("GL_ARB_texture_rectangle") |
                             has("GL_EXT_texture_rectangle");
        const int64_t npot = has("GL_ARB_texture_non_power_of_two");
        s.texture_rect = rect | npot;
        // A rectangle extension takes precedence over non-power-of-two support. With the latter
        // alone the target is GL_TEXTURE_2D and the uniform flag 1; with neither the target is -1
        // and the flag is still 1.
        s.texture_rect_target = rect ? texture_rectangle_ext : npot ? GL_TEXTURE_2D : -1;
        s.texture_rect_uniform = rect ? 0 : 1;
        texture_env();
        s.shader_objects_glsl_arb = has("GL_ARB_shader_objects");
        s.vertex_shader_glsl_arb = has("GL_ARB_vertex_shader");
        s.fragment_shader_glsl_arb = has("GL_ARB_fragment_shader");
        s.shading_language_support_glsl_arb = has("GL_ARB_shading_language_100");
        if (s.shading_language_support_glsl_arb) {
            long glsl_major = 0, glsl_minor = 0;
            // The minor part is read as a whole number, so "1.20" gives 1 and 20, not 2.
            if (const char *v = reinterpret_cast<const char *>(glGetString(GL_SHADING_LANGUAGE_VERSION)))
                std::sscanf(v, "%ld.%ld", &glsl_major, &glsl_minor);
            s.glsl_version_major = glsl_major, s.glsl_version_minor = glsl_minor;
        }
        s.vertex_program_arb = has("GL_ARB_vertex_program");
        s.fragment_program_arb = has("GL_ARB_fragment_program");
        programs_nv("GL_NV_vertex_program", s.vertex_program_nv, s.vertex_program_nv_version);
        programs_nv("GL_NV_fragment_program", s.fragment_program_nv, s.fragment_program_nv_version);
        s.fragment_program_shadow = has("GL_ARB_fragment_program_shadow");
        s.geometry_shader4_ext = has("GL_EXT_geometry_shader4");
        s.gpu_program4_nv = has("GL_NV_gpu_program4");
        s.transform_feedback_ext = has("GL_EXT_transform_feedback");
        s.gpu_program_parameters_ext = has("GL_EXT_gpu_program_parameters");
        s.gpu_shader4_ext = has("GL_EXT_gpu_shader4");
        s.texture_cubemap = has("GL_ARB_texture_cube_map");
        s.texture_compression = has("GL_ARB_texture_compression");
        // A chain: S3TC counts only with general compression, and VTC only with S3TC, so these
        // three lines must stay in order.
        s.texture_compression_s3tc = s.texture_compression && has("GL_EXT_texture_compression_s3tc");
        s.texture_compression_vtc = s.texture_compression_s3tc && has("GL_NV_texture_compression_vtc");
        s.texture_border_clamp = has("GL_ARB_texture_border_clamp");
        s.texture_mirrored_repeat = has("GL_ARB_texture_mirrored_repeat");
        s.texture_depth = has("GL_ARB_depth_texture");
        s.texture_shadow = has("GL_ARB_shadow");
        s.texture_anisotropic = has("GL_EXT_texture_filter_anisotropic");
        s.texture_max_anisotropy = s.texture_anisotropic ? get_integer(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT) : 0;
        // Needs the version parsed above: 1.2 and 2.0 pass, 1.1 does not. A passing version must
        // still report a 3D size of at least 1 unless the extension is listed.
        const bool at_least_1_2 = major > 1 || (major == 1 && minor >= 2);
        s.texture_3d = has("GL_EXT_texture3D") || (at_least_1_2 && get_integer(GL_MAX_3D_TEXTURE_SIZE) >= 1);
        s.pbo = has("GL_EXT_pixel_buffer_object") | has("GL_ARB_pixel_buffer_object");
        s.client_storage = has("GL_APPLE_client_storage");
        s.texture_range = has("GL_APPLE_texture_range");
        report("apple texture features");
        float_families();
        report("floating point texture targets");
        s.fbo = has("GL_EXT_framebuffer_object");
        report("frame buffer objects");
        s.vbo = has("GL_ARB_vertex_buffer_object");
        report("vertex buffer objects");
        s.color_buffer_float = has("GL_ARB_color_buffer_float");
        if (s.color_buffer_float) {
            GLboolean mode = GL_FALSE;
            glGetBooleanv(GL_RGBA_FLOAT_MODE_ARB, &mode);
            s.color_float_pixels = mode ? 1 : 0;
        }
        report("float pixel formats");
        s.pbuffer = has("GL_APPLE_pixel_buffer");
        // Reads pixel_float32, so float_families must have run before this line.
        s.pbuffer_float = s.pbuffer && s.pixel_float32;
        s.pbuffer_rtt = s.pbuffer;
        s.pbuffer_rtt_rect = s.pbuffer;
        s.pbuffer_rtt_depth = 0;
        // Set after all the queries, so a new record stays marked as not valid until the filler
        // has gone through every block.
        s.valid = 1;
        report("end");
    }
};

} // namespace

extern "C" {

// The zeroing is needed because the filler leaves some fields unwritten, such as the GLSL version
// when the language extension is absent. Returns null when the allocation fails; the caller
// releases the record with vxl_gl_support_free.
VXL_API vxl_gl_support *vxl_gl_support_new(void)
{
    build_names();
    auto *s = static_cast<vxl_gl_support *>(vxl_getbytes(sizeof(vxl_gl_support)));
    if (s)
        *s = vxl_gl_support{};
    return s;
}

VXL_API void vxl_gl_support_free(vxl_gl_support *support)
{
    if (support)
        vxl_freebytes(support, sizeof(vxl_gl_support));
}

// A null record, or a null or empty extension string, is refused before any field is written. The
// string is only read during the call.
VXL_API vxl_err vxl_gl_support_init(vxl_gl_support *support, const char *extensions)
{
    if (!support || !extensions || !*extensions)
        return VXL_ERR_INVALID_PTR;
    filler{*support, extensions}.run();
    return VXL_ERR_NONE;
}

// An unknown name gives 0, just like a known field that holds 0, so the result cannot tell the two
// apart.
VXL_API int64_t vxl_gl_support_field_value(const vxl_gl_support *support, qor_symbol *name)
{
    if (!support || !name)
        return 0;
    build_names();
    auto it = word_of_name->find(name);
    if (it == word_of_name->end())
        return 0;
    int64_t v = 0;
    // The word number is scaled to bytes, so glsl_version_major at word 78 is read from byte 624.
    std::memcpy(&v, reinterpret_cast<const char *>(support) + size_t(it->second) * sizeof(int64_t), sizeof v);
    return v;
}

// The filler asks through this function too, so a direct question and the record's extension flags
// follow the same matching rule.
VXL_API long vxl_gl_support_check_extension(const char *extensions, const char *name)
{
    return vxl::gl::has_word(extensions, name);
}

} // extern "C"
