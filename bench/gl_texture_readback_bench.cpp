// "tomatrix" of a captured texture (the framebuffer read into the texture's
// read matrix, then copied upright into the destination) against a bare
// glReadPixels of the same framebuffer object in the same format and type
// into plain memory, and against that read plus one memcpy of its bytes: the
// goal is at least 0.8 of the last. 640x480 and 1920x1080, char and float32.
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times three ways of bringing a captured texture's pixels into main memory. Each case builds its
// own captured object before the timed loop, and its constructor leaves a current context that the
// raw GL calls in bare_read rely on. BM_tomatrix goes through the library, while the other two
// share bare_read and differ only in whether a memcpy follows the read. The registered render
// class and its one object outlive the cases and are shared by them.
void *render_setup(void *)
{
    return nullptr;
}

// A context, a texture captured once at the size and type, and a destination.
struct captured {
    void *target = nullptr, *texture = nullptr, *destination = nullptr;
    vxl_gl_context_info info{};
    vxl_gl_context *context = nullptr;

    captured(long width, long height, const char *type)
    {
        initialize();
        vxl_matrix_info i;
        vxl_matrix_info_default(&i);
        i.dim[0] = i.dim[1] = 64;
        target = vxl_matrix_new(&i);
        info.target_kind = VXL_GL_TARGET_MATRIX;
        context = vxl_gl_create_context(target, &info);
        // The constructor runs again for each case, so the lookup keeps the class from being
        // registered twice.
        if (!vxl_class_findbyname(gensym("bench_texture_render"))) {
            qor_class *c = vxl_class_new("bench_texture_render", QOR_METHOD(+[]() -> void * {
                                             return vxl_object_alloc(
                                                 vxl_class_findbyname(gensym("bench_texture_render")));
                                         }),
                                         nullptr, sizeof(qor_object), QOR_A_CANT, 0);
            vxl_class_addmethod(c, QOR_METHOD(render_setup), "setup", QOR_A_CANT, 0);
            vxl_class_register(c);
        }
        // Made on the first construction and never freed, since later textures point to the same
        // object.
        static void *render = vxl_object_new(gensym("bench_texture_render"));
        texture = vxl_object_new(gensym("vxl_gl_texture"), gensym(""));
        vxl_ob3d_get_ob3d(texture)->render_ptr = render;
        qor_atom a[2];
        atom_setlong(a, width);
        atom_setlong(a + 1, height);
        object_attr_setvalueof(texture, gensym("dim"), 2, a);
        atom_setsym(a, gensym(type));
        object_attr_setvalueof(texture, gensym("type"), 1, a);
        atom_setlong(a, 1);
        object_attr_setvalueof(texture, gensym("rectangle"), 1, a);
        vxl_gl_texture_begin_capture(texture, gensym("begin_capture"), 0, nullptr);
        // The clear falls between begin and end of the capture, so it lands in the texture and
        // gives it defined contents without any drawing.
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        vxl_gl_texture_end_capture(texture, gensym("end_capture"), 0, nullptr);
        vxl_matrix_info d;
        vxl_matrix_info_default(&d);
        d.type = gensym(type);
        d.dim[0] = width;
        d.dim[1] = height;
        destination = vxl_matrix_new(&d);
    }
    ~captured()
    {
        // The texture goes while its context is still current, as GL objects can only be deleted
        // in a current context. The target matrix goes last because the context was made on it.
        vxl_object_free(destination);
        vxl_object_free(texture);
        vxl_gl_set_context(nullptr);
        vxl_gl_destroy_context(context);
        vxl_gl_pixelformat_free(info.pixelformat);
        vxl_object_free(target);
    }
};

const char *type_of(int64_t code)
{
    return code ? "float32" : "char";
}

// Four planes of one byte or of a four-byte float: a 640x480 frame is 1228800 bytes as char and
// 4915200 as float32.
size_t cell_bytes(int64_t code)
{
    return code ? 16 : 4;
}

void BM_tomatrix(benchmark::State &state)
{
    captured c(long(state.range(0)), long(state.range(1)), type_of(state.range(2)));
    qor_atom a;
    // The atom only refers to the destination, which c keeps alive through the loop; each pass
    // overwrites the same matrix.
    atom_setobj(&a, c.destination);
    for (auto _ : state)
        benchmark::DoNotOptimize(vxl_gl_texture_tomatrix(c.texture, gensym("tomatrix"), 1, &a));
}

// glReadPixels of the captured texture drawn into by its own framebuffer
// object: the texture attached to a framebuffer of the bench's own.
void bare_read(benchmark::State &state, bool copy)
{
    captured c(long(state.range(0)), long(state.range(1)), type_of(state.range(2)));
    const long w = long(state.range(0)), h = long(state.range(1));
    const size_t bytes = size_t(w) * size_t(h) * cell_bytes(state.range(2));
    std::vector<unsigned char> pixels(bytes), copied(bytes);
    // Framebuffer entry points are extensions here, so they are looked up at run time, after
    // captured has made the context current.
    auto gen = reinterpret_cast<PFNGLGENFRAMEBUFFERSEXTPROC>(nsglGetProcAddress("glGenFramebuffersEXT"));
    auto bind = reinterpret_cast<PFNGLBINDFRAMEBUFFEREXTPROC>(nsglGetProcAddress("glBindFramebufferEXT"));
    auto attach =
        reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DEXTPROC>(nsglGetProcAddress("glFramebufferTexture2DEXT"));
    auto remove = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSEXTPROC>(nsglGetProcAddress("glDeleteFramebuffersEXT"));
    GLuint fb = 0;
    gen(1, &fb);
    bind(GL_FRAMEBUFFER_EXT, fb);
    attach(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GLenum(vxl_gl_texture_get_gltarget(c.texture)),
           GLuint(vxl_gl_texture_get_glname(c.texture)), 0);
    const GLenum format = state.range(2) ? GL_RGBA : GL_BGRA;
    const GLenum type = state.range(2) ? GL_FLOAT : GL_UNSIGNED_BYTE;
    // Rows are packed without padding, so one read fills exactly the bytes that the vectors hold.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (auto _ : state) {
        // A read into client memory returns once the pixels are there, so no glFinish is needed to
        // time it whole.
        glReadPixels(0, 0, GLsizei(w), GLsizei(h), format, type, pixels.data());
        if (copy)
            std::memcpy(copied.data(), pixels.data(), bytes);
        benchmark::DoNotOptimize(copied.data());
    }
    // Unbound and deleted before c goes out of scope, while the context and the attached texture
    // still exist.
    bind(GL_FRAMEBUFFER_EXT, 0);
    remove(1, &fb);
}

void BM_bare_readpixels(benchmark::State &state)
{
    bare_read(state, false);
}

void BM_readpixels_and_memcpy(benchmark::State &state)
{
    bare_read(state, true);
}

void sizes(benchmark::internal::Benchmark *b)
{
    // Gives four runs per benchmark, char at both sizes and then float32. The order w, h, type is
    // what range(0), range(1) and range(2) read.
    for (int64_t type : {0, 1})
        for (auto [w, h] : {std::pair<int64_t, int64_t>{640, 480}, {1920, 1080}})
            b->Args({w, h, type});
    b->ArgNames({"w", "h", "float32"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_tomatrix)->Apply(sizes);
BENCHMARK(BM_bare_readpixels)->Apply(sizes);
BENCHMARK(BM_readpixels_and_memcpy)->Apply(sizes);

} // namespace
