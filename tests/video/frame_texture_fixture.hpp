// Frame textures on the binary's context: made ready by their draw method,
// fed bitmaps whose planes the fixture keeps in blocks of exactly their size
// (so that a read past a plane trips the address checker), and their output
// read back row by row from the bottom.
#pragma once

#include "gl/resources/shader_glsl_fixture.hpp"

#include "platform/video/pixelbuf.h"
#include "vexil/gl_frame_texture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace test {

struct rgba {
    int r, g, b, a;
};

class frame_test : public glsl_test {
protected:
    void SetUp() override
    {
        glsl_test::SetUp();
        qor_searchpath_add(VEXIL_HOST_SHADERS);
        pxb_log_set_sink([](const char *line, void *user) { static_cast<frame_test *>(user)->log.push_back(line); },
                         this);
    }
    void TearDown() override
    {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
            vxl_object_free(*it);
        frames_.clear();
        pxb_log_set_sink(nullptr, nullptr);
        qor_searchpath_remove(VEXIL_HOST_SHADERS);
        glsl_test::TearDown();
    }

    // A frame texture of the implicit context; ready: its draw method has run.
    vxl_gl_fbo_texture *frame(bool ready = true)
    {
        vxl_gl_fbo_texture *x = adopt(vxl_gl_fbo_texture_new(sym(""), nullptr));
        if (x && ready)
            vxl_object_method(x, sym("ob3d_draw"));
        return x;
    }

    // Freed by the fixture.
    vxl_gl_fbo_texture *adopt(vxl_gl_fbo_texture *x)
    {
        EXPECT_NE(x, nullptr);
        if (x)
            frames_.push_back(x);
        return x;
    }

    // The bytes of one plane, in a block of exactly stride x rows.
    struct plane {
        long width = 0, height = 0, stride = 0; // stride in bytes
        std::unique_ptr<uint8_t[]> bytes;
        uint8_t *row(long y) { return bytes.get() + y * stride; }
        uint8_t at(long x, long y, long texel_bytes = 1, long component = 0) const
        {
            return bytes[size_t(y * stride + x * texel_bytes + component)];
        }
        uint16_t at16(long x, long y) const
        {
            uint16_t v;
            std::memcpy(&v, &bytes[size_t(y * stride + x * 2)], 2);
            return v;
        }
    };
    // A plane filled by fill(x, y, component) for each of its texel_bytes,
    // its row padding 0xA5.
    template <class Fill> static plane make_plane(long w, long h, long stride, long texel_bytes, Fill fill)
    {
        plane p{w, h, stride, std::make_unique<uint8_t[]>(size_t(stride * h))};
        std::memset(p.bytes.get(), 0xA5, size_t(stride * h));
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x)
                for (long c = 0; c < texel_bytes; ++c)
                    p.row(y)[x * texel_bytes + c] = uint8_t(fill(x, y, c));
        return p;
    }
    // A 16-bit plane of fill(x, y) samples.
    template <class Fill> static plane make_plane16(long w, long h, long stride, Fill fill)
    {
        plane p = make_plane(w, h, stride, 1, [](long, long, long) { return 0xA5; });
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x) {
                const uint16_t v = uint16_t(fill(x, y));
                std::memcpy(p.row(y) + 2 * x, &v, 2);
            }
        return p;
    }

    // A bitmap record over the planes (the first one is also its data).
    static _vxl_bitmap bitmap(int8_t code, long w, long h, std::vector<plane *> planes)
    {
        _vxl_bitmap b{};
        b.width = w;
        b.height = h;
        b.format = code;
        for (size_t i = 0; i < planes.size(); ++i) {
            b.planes[i] = reinterpret_cast<char *>(planes[i]->bytes.get());
            b.planestrides[i] = planes[i]->stride;
        }
        b.data = b.planes[0];
        b.rowbytes = planes.empty() ? 0 : planes[0]->stride;
        b.planecount = uint8_t(planes.size());
        return b;
    }

    // The output texture as GL holds it: rows from the bottom, RGBA bytes.
    struct picture {
        long width = 0, height = 0;
        std::vector<uint8_t> bytes;
        rgba at(long x, long y) const
        {
            const uint8_t *p = &bytes[size_t((y * width + x) * 4)];
            return {p[0], p[1], p[2], p[3]};
        }
    };
    static picture output(vxl_gl_fbo_texture *x)
    {
        picture out;
        out.width = vxl_attr_getlong(x->output, sym("width"));
        out.height = vxl_attr_getlong(x->output, sym("height"));
        const GLenum target = GLenum(vxl_attr_getlong(x->output, sym("gltarget")));
        out.bytes.resize(size_t(out.width * out.height * 4));
        glBindTexture(target, GLuint(vxl_attr_getlong(x->output, sym("glid"))));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.bytes.data());
        glBindTexture(target, 0);
        return out;
    }
    // Submitted and drawn without an error; the output read back.
    picture drawn(vxl_gl_fbo_texture *x, _vxl_bitmap &b)
    {
        EXPECT_EQ(vxl_gl_fbo_texture_submit_bitmap(x, &b), VXL_ERR_NONE);
        EXPECT_EQ(vxl_gl_fbo_texture_draw_texture(x), VXL_ERR_NONE);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return output(x);
    }

    // The first pixel of the picture off the expectation by more than the
    // tolerance, as text; empty when every pixel is within it.
    template <class Expect>
    static std::string first_miss(const picture &p, long w, long h, int tolerance, Expect expect)
    {
        if (p.width != w || p.height != h)
            return "output " + std::to_string(p.width) + "x" + std::to_string(p.height);
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x) {
                const rgba got = p.at(x, y);
                const std::array<int, 3> want = expect(x, y);
                if (std::abs(got.r - want[0]) > tolerance || std::abs(got.g - want[1]) > tolerance ||
                    std::abs(got.b - want[2]) > tolerance)
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": got " +
                           std::to_string(got.r) + " " + std::to_string(got.g) + " " + std::to_string(got.b) +
                           ", want " + std::to_string(want[0]) + " " + std::to_string(want[1]) + " " +
                           std::to_string(want[2]);
            }
        return {};
    }

    std::vector<std::string> log;

private:
    std::vector<vxl_gl_fbo_texture *> frames_;
};

// A colour of 0..1 components as bytes, clamped and rounded.
inline std::array<int, 3> to_bytes(float r, float g, float b)
{
    auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {byte(r), byte(g), byte(b)};
}

// GL's linear sample of a plane component at (s, t) in texels, edges clamped.
template <class Texel> float bilinear(long w, long h, float s, float t, Texel texel)
{
    const float u = s - 0.5f, v = t - 0.5f;
    const long i0 = long(std::floor(u)), j0 = long(std::floor(v));
    const float a = u - float(i0), b = v - float(j0);
    auto at = [&](long i, long j) { return texel(std::clamp(i, 0L, w - 1), std::clamp(j, 0L, h - 1)); };
    return (1 - a) * (1 - b) * at(i0, j0) + a * (1 - b) * at(i0 + 1, j0) + (1 - a) * b * at(i0, j0 + 1) +
           a * b * at(i0 + 1, j0 + 1);
}

} // namespace test
