// A frame into a texture: "vxl_matrix" (the one copy into the cached matrix
// in the texture's type and plane order) plus "bind" (its upload as a
// sub-image), against a bare glTexSubImage2D of the same bytes into a
// texture of the same shape, format and type, and a memcpy of those bytes.
// Char and float32 4-plane matrices at 640x480 and 1920x1080; every pass
// ends with glFinish, so each counts the upload to its end.
//
// Goals: char at least 0.8 of the bare call's speed; float32, whose copy into
// the cached matrix costs about as much as the upload, at least 0.8 of the
// bare call plus one memcpy.
#include "bench_timing.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct shape {
    const char *type;
    int64_t width, height;
};

struct row {
    std::string name;
    double vexil, bare, copy; // ms
};

void *new_matrix(const shape &s)
{
    vxl_matrix_info i;
    vxl_matrix_info_default(&i);
    i.type = gensym(s.type);
    i.dim[0] = s.width;
    i.dim[1] = s.height;
    return vxl_matrix_new(&i);
}

void *data_of(void *m)
{
    void *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    return d;
}

row measure(const shape &s)
{
    void *m = new_matrix(s);
    const size_t bytes = size_t(s.width * s.height * 4) * (std::strcmp(s.type, "char") == 0 ? 1 : 4);
    std::memset(data_of(m), 0x40, bytes);
    void *t = vxl_object_new(gensym("vxl_gl_texture"), gensym(""));
    qor_atom a;
    atom_setobj(&a, m);
    // The texture made once, as the frames of a road find it.
    vxl_gl_texture_vxl_matrix(t, gensym("vxl_matrix"), 1, &a);
    vxl_gl_texture_bind(t, nullptr, 0, nullptr);
    vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
    const GLenum target = GLenum(vxl_gl_texture_get_gltarget(t));
    const GLenum format = GLenum(vxl_attr_getlong(t, gensym("glformat")));
    const GLenum datatype = GLenum(vxl_gl_texture_get_gldatatype(t));
    const std::vector<char> bare_bytes(bytes, 0x40);
    std::vector<char> copy_bytes(bytes);
    GLuint bare = 0;
    glGenTextures(1, &bare);
    glBindTexture(target, bare);
    glTexImage2D(target, 0, GLint(vxl_gl_texture_get_glinternal(t)), GLsizei(s.width), GLsizei(s.height), 0, format,
                 datatype, nullptr);
    glBindTexture(target, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const std::vector<double> t_ms = bench::median_seconds({
        [&] {
            vxl_gl_texture_vxl_matrix(t, gensym("vxl_matrix"), 1, &a);
            vxl_gl_texture_bind(t, nullptr, 0, nullptr);
            vxl_gl_texture_unbind(t, nullptr, 0, nullptr);
            glFinish();
        },
        [&] {
            glBindTexture(target, bare);
            glTexSubImage2D(target, 0, 0, 0, GLsizei(s.width), GLsizei(s.height), format, datatype, bare_bytes.data());
            glBindTexture(target, 0);
            glFinish();
        },
        [&] {
            std::memcpy(copy_bytes.data(), data_of(m), bytes);
            asm volatile("" : : "r"(copy_bytes.data()) : "memory"); // the copy is kept
        },
    });
    glDeleteTextures(1, &bare);
    vxl_object_free(t);
    vxl_object_free(m);
    return {bench::format("%s %lldx%lld", s.type, (long long)s.width, (long long)s.height), t_ms[0] * 1e3,
            t_ms[1] * 1e3, t_ms[2] * 1e3};
}

} // namespace

int main(int argc, char **argv)
{
    const char *json = nullptr;
    if (!bench::json_argument(argc, argv, json))
        return 2;
    initialize();
    vxl_matrix_info i;
    vxl_matrix_info_default(&i);
    i.dim[0] = 64;
    i.dim[1] = 64;
    void *target = vxl_matrix_new(&i);
    vxl_gl_context_info info{};
    info.target_kind = VXL_GL_TARGET_MATRIX;
    vxl_gl_context *context = vxl_gl_create_context(target, &info);
    if (!context) {
        std::fprintf(stderr, "no GL context\n");
        return 1;
    }
    const shape shapes[] = {{"char", 640, 480}, {"char", 1920, 1080}, {"float32", 640, 480}, {"float32", 1920, 1080}};
    std::printf("%-22s %9s %9s %9s | %9s %9s\n", "case", "vexil", "bare", "memcpy", "of bare", "of b+copy");
    std::vector<std::string> records;
    for (const shape &s : shapes) {
        const row r = measure(s);
        const double of_bare = r.bare / r.vexil, of_bare_copy = (r.bare + r.copy) / r.vexil;
        std::printf("%-22s %9.3f %9.3f %9.3f | %9.2f %9.2f\n", r.name.c_str(), r.vexil, r.bare, r.copy, of_bare,
                    of_bare_copy);
        records.push_back(bench::format("\"case\": \"%s\", \"vexil_ms\": %.4f, \"bare_ms\": %.4f, \"memcpy_ms\": %.4f, "
                                        "\"of_bare\": %.3f, \"of_bare_plus_copy\": %.3f",
                                        r.name.c_str(), r.vexil, r.bare, r.copy, of_bare, of_bare_copy));
    }
    std::printf("ms per frame, median of 25 runs taking turns; \"of bare\" is the speed of vexil as a share of the bare "
                "glTexSubImage2D (goal for char: 0.8), \"of b+copy\" the same against the bare call plus one memcpy "
                "(goal for float32: 0.8)\n");
    vxl_gl_set_context(nullptr);
    vxl_gl_destroy_context(context);
    vxl_gl_pixelformat_free(info.pixelformat);
    vxl_object_free(target);
    return json && !bench::write_json(json, records) ? 1 : 0;
}
