// A 1280x720 frame through the frame texture (submit the bitmap, draw it
// into the output texture) against a plain loop of the same GL calls into
// textures and a framebuffer of its own: planar 4:2:0 through the same
// conversion program, and four-byte BGRA. Each pass ends with glFinish, so
// the drawing is timed too. Goal: the library at most 1.2 times the loop.
#define GL_GLEXT_PROTOTYPES 1

#include "bench/gl_target.hpp"
#include "bench/ratio_table.hpp"
#include "vexil/vexil.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Both are even, so the half-size chroma planes are exactly 640x360.
constexpr long W = 1280, H = 720;

// Reads level 0 back as RGBA bytes, 1280 * 720 * 4 = 3686400 of them. The target's binding ends at
// 0 and the pack alignment stays at 1.
std::vector<uint8_t> pixels_of(GLuint texture, GLenum target)
{
    std::vector<uint8_t> out(size_t(W * H * 4));
    glBindTexture(target, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(target, 0);
    return out;
}

// The null data pointer only allocates storage: the texels are undefined until something uploads
// or draws into them.
GLuint rectangle_texture(GLint internal, long w, long h, GLenum format, GLenum type)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, t);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, internal, GLsizei(w), GLsizei(h), 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    return t;
}

// One frame source: its bitmap, the frame texture, and the loop's own
// upload textures, destination and framebuffer.
struct frame_case {
    // 1 means three one-byte planes, and any other value one plane of four-byte pixels.
    int8_t code;
    std::vector<std::vector<uint8_t>> planes;
    _vxl_bitmap bitmap{};
    vxl_gl_fbo_texture *frame = nullptr;
    GLuint uploads[3] = {}, destination = 0, framebuffer = 0;

    explicit frame_case(int8_t c) : code(c)
    {
        const bool planar = code == 1;
        // Widths are in bytes per row, so BGRA has 1280 * 4 = 5120. They double as texel widths
        // only for the planar case, at one byte per texel.
        const long widths[3] = {planar ? W : W * 4, W / 2, W / 2}, heights[3] = {H, H / 2, H / 2};
        for (int i = 0; i < (planar ? 3 : 1); ++i) {
            planes.emplace_back(size_t(widths[i] * heights[i]));
            // Bytes stay within 16 to 235, and each plane starts 50 further on: at k = 0 the three
            // planes hold 16, 66 and 116, so they differ from one another.
            for (size_t k = 0; k < planes.back().size(); ++k)
                planes.back()[k] = uint8_t((k * 7 + size_t(i) * 50) % 220 + 16);
            // The bitmap borrows this pointer. It survives later growth of planes, because moving
            // an inner vector keeps its heap buffer.
            bitmap.planes[i] = reinterpret_cast<char *>(planes.back().data());
            bitmap.planestrides[i] = widths[i];
        }
        bitmap.width = W;
        bitmap.height = H;
        bitmap.format = code;
        bitmap.data = bitmap.planes[0];
        bitmap.rowbytes = widths[0];
        frame = vxl_gl_fbo_texture_new(gensym(""), nullptr);
        vxl_object_method(frame, gensym("ob3d_draw"));
        // One full pass here keeps the first submit and draw out of the passes made through the
        // finished object.
        library();
        for (int i = 0; i < (planar ? 3 : 1); ++i)
            uploads[i] = planar ? rectangle_texture(GL_LUMINANCE, widths[i], heights[i], GL_LUMINANCE, GL_UNSIGNED_BYTE)
                                : rectangle_texture(GL_RGBA8, W, H, GL_BGRA, GL_UNSIGNED_BYTE);
        destination = rectangle_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
        glGenFramebuffers(1, &framebuffer);
    }
    // Needs the GL context still current. The BGRA case leaves uploads[1] and uploads[2] at 0,
    // which glDeleteTextures ignores.
    ~frame_case()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(3, uploads);
        glDeleteTextures(1, &destination);
        vxl_object_free(frame);
    }

    void library()
    {
        // The bitmap is submitted anew on each pass, so the upload is part of what is measured, as
        // it is in loop().
        vxl_gl_fbo_texture_submit_bitmap(frame, &bitmap);
        vxl_gl_fbo_texture_draw_texture(frame);
        glFinish();
    }

    void upload() const
    {
        // Saves the unpack state changed below; the pop at the end restores it for the caller.
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        const int n = code == 1 ? 3 : 1;
        for (int i = 0; i < n; ++i) {
            // Planar gives 1280x720, then 640x360 twice. Row length counts pixels, not bytes, so
            // BGRA passes 1280 here and not 5120.
            const long w = code == 1 ? (i ? W / 2 : W) : W, h = i ? H / 2 : H;
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, uploads[i]);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(w));
            glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, GLsizei(w), GLsizei(h),
                            code == 1 ? GL_LUMINANCE : GL_BGRA, GL_UNSIGNED_BYTE, planes[size_t(i)].data());
        }
        glPopClientAttrib();
    }

    // Leaves the program in use and the three planes bound to units 0 to 2; loop() ends the
    // program, and its attribute pop restores the bindings.
    void bind_planar(GLuint program) const
    {
        glUseProgram(program);
        // The active unit is put back at the end, because loop() goes on to unbind its texture and
        // pop its texture matrix on that unit.
        const GLint active = [] {
            GLint v = 0;
            glGetIntegerv(GL_ACTIVE_TEXTURE, &v);
            return v;
        }();
        const char *samplers[] = {"yTex", "uTex", "vTex"};
        for (int unit = 0; unit < 3; ++unit) {
            const GLint at = glGetUniformLocation(program, samplers[unit]);
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, uploads[unit]);
            // A sampler uniform takes the unit's number, not the texture's name. A location of -1
            // is silently ignored.
            glUniform1i(at, unit);
        }
        const char *rows[] = {"co0", "co1", "co2", "co3"};
        for (int i = 0; i < 4; ++i)
            glUniform4fv(glGetUniformLocation(program, rows[i]), 1, vxl_gl_video_coef_sd[i]);
        // The chroma planes' size relative to luma: 640 / 1280 and 360 / 720.
        glUniform2f(glGetUniformLocation(program, "subsample"), 0.5f, 0.5f);
        glGetError();
        glActiveTexture(GLenum(active));
    }

    // The calls the frame texture makes, made straight.
    void loop() const
    {
        upload();
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE_ARB, destination, 0);
        // An incomplete framebuffer skips the drawing, but the previous binding is still restored.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            glPushAttrib(GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT |
                         GL_TRANSFORM_BIT);
            glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glViewport(0, 0, W, H);
            glActiveTexture(GL_TEXTURE0);
            // Attribute groups save the matrix mode but not the matrices, so each stack is pushed
            // by hand. The texture stack belongs to the active unit, hence unit 0 is selected
            // first.
            for (GLenum stack : {GL_TEXTURE, GL_PROJECTION, GL_MODELVIEW}) {
                glMatrixMode(stack);
                glPushMatrix();
                glLoadIdentity();
                if (stack == GL_PROJECTION)
                    glOrtho(0, W, 0, H, -1, 1);
            }
            glColor4f(0, 0, 0, 1);
            glDisable(GL_BLEND);
            glDisable(GL_LIGHTING);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, uploads[0]);
            for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, wrap, GL_CLAMP_TO_EDGE);
            // Only uploads[0] becomes nearest; the chroma planes keep the linear filter from their
            // creation.
            glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            const float w = float(W), h = float(H);
            // One array serves as positions and texture coordinates: the projection maps one unit
            // to one pixel, and rectangle textures are addressed in texels, so pixel centre (0.5,
            // 0.5) samples the centre of texel (0, 0).
            const float vertices[8] = {0, h, w, h, w, 0, 0, 0};
            glEnable(GL_TEXTURE_RECTANGLE_ARB);
            // The planar case borrows the frame texture's own program, so both sides run the same
            // conversion; BGRA goes through fixed-function texturing.
            if (code == 1)
                bind_planar(GLuint(frame->shader->program_handle));
            else
                glBindTexture(GL_TEXTURE_RECTANGLE_ARB, uploads[0]);
            glClientActiveTexture(GL_TEXTURE0);
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(2, GL_FLOAT, 0, vertices);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(2, GL_FLOAT, 0, vertices);
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
            if (code == 1)
                glUseProgram(0);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
            glDisable(GL_TEXTURE_RECTANGLE_ARB);
            glDisableClientState(GL_VERTEX_ARRAY);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            for (GLenum stack : {GL_MODELVIEW, GL_PROJECTION, GL_TEXTURE}) {
                glMatrixMode(stack);
                glPopMatrix();
            }
            glPopClientAttrib();
            glPopAttrib();
        }
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        glFinish();
    }

    // Compares byte for byte with no tolerance, so library() and loop() must both have run on this
    // case first.
    bool same() const
    {
        const GLuint output = GLuint(vxl_attr_getlong(frame->output, gensym("glid")));
        return pixels_of(output, GL_TEXTURE_RECTANGLE_ARB) == pixels_of(destination, GL_TEXTURE_RECTANGLE_ARB);
    }
};

} // namespace

int main(int argc, char **argv)
{
    const bench::gl_target gl(64, 64);
    // Declared after gl, so the frames delete their GL objects before gl is destroyed.
    std::vector<std::unique_ptr<frame_case>> frames;
    return bench::ratio_main(argc, argv, "frame texture: submit and draw of a 1280x720 frame", [&] {
        frames.push_back(std::make_unique<frame_case>(1));
        frames.push_back(std::make_unique<frame_case>(4));
        std::vector<bench::ratio_case> cases;
        for (const char *name : {"planar 4:2:0 (code 1)", "BGRA (code 4)"}) {
            // cases.size() is still the index of the case being added, 0 then 1, so the names must
            // keep the order in which the frames were pushed.
            frame_case *f = frames[cases.size()].get();
            // The lambdas hold a plain pointer, valid because frames owns the object beyond the
            // run. The last value turns the time limit of 1.2 into a speed, about 0.83 of the
            // loop's.
            cases.push_back({name, [f] { f->library(); }, [f] { f->loop(); },
                             [f] {
                                 f->library();
                                 f->loop();
                                 return f->same();
                             },
                             1 / 1.2});
        }
        return cases;
    });
}
