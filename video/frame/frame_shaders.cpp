// The built-in conversion descriptions of the frame texture and its colour
// tables. The two planar texts differ only in their sample scale and are
// formatted once, on first use from any drawing thread.
#include "vexil/gl_frame_texture.h"

#include <cstdio>
#include <string>

namespace {

// Three "%.1f" placeholders take the sample scale: 1.0 for 8-bit planes,
// 64.0 for 16-bit planes carrying 10-bit values in their low bits.
const char *const yuv2rgb_template = R"(<vexilshader name="yuv2rgb">
  <param name="yTex" type="int" default="0"/>
  <param name="uTex" type="int" default="1"/>
  <param name="vTex" type="int" default="2"/>
  <param name="co0" type="vec4" default="0 0 0 0"/>
  <param name="co1" type="vec4" default="0 0 0 0"/>
  <param name="co2" type="vec4" default="0 0 0 0"/>
  <param name="co3" type="vec4" default="0 0 0 0"/>
  <param name="subsample" type="vec2" default="0 0"/>
  <language name="glsl" version="1.2">
    <bind param="yTex" program="fp"/>
    <bind param="uTex" program="fp"/>
    <bind param="vTex" program="fp"/>
    <bind param="co0" program="fp"/>
    <bind param="co1" program="fp"/>
    <bind param="co2" program="fp"/>
    <bind param="co3" program="fp"/>
    <bind param="subsample" program="fp"/>
    <program name="vp" type="vertex"><![CDATA[
varying vec2 texcoord;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    texcoord = (gl_TextureMatrix[0] * gl_MultiTexCoord0).xy;
}
]]></program>
    <program name="fp" type="fragment"><![CDATA[
uniform sampler2DRect yTex;
uniform sampler2DRect uTex;
uniform sampler2DRect vTex;
uniform vec4 co0;
uniform vec4 co1;
uniform vec4 co2;
uniform vec4 co3;
uniform vec2 subsample;
varying vec2 texcoord;
void main()
{
    vec2 halfcoord = texcoord * subsample;
    vec4 y = texture2DRect(yTex, texcoord) * %.1f;
    vec4 u = texture2DRect(uTex, halfcoord) * %.1f;
    vec4 v = texture2DRect(vTex, halfcoord) * %.1f;
    vec4 result = y * co0 + co3;
    result += u * co1;
    result += v * co2;
    gl_FragColor = vec4(result.rgb, 1.0);
}
]]></program>
  </language>
</vexilshader>)";

// Each texel holds two pixels, so coordinates run over half the picture width. At x = 3.25 the
// texel centre is 3.5 and the offset -0.25, which picks the left luma in texel.x; at 3.75 the
// offset is 0.25 and picks texel.z. The chroma comes from w and y, the order in which the packed
// upload leaves it. The texture must therefore be specified with that upload's format and type, or
// luma and chroma change places.
const char *const uyvy422_2rgba = R"(<vexilshader name="uyvy422_2rgba">
  <language name="glsl" version="1.0">
    <program name="vp" type="vertex" source="sh.passthru.xform.vp.glsl"/>
    <program name="fp" type="fragment"><![CDATA[
uniform sampler2DRect tex0;
varying vec2 texcoord0;
void main()
{
    vec2 coord_left = vec2(floor(texcoord0.x) + 0.5, texcoord0.y);
    vec2 offset = texcoord0 - coord_left;
    vec4 texel = texture2DRect(tex0, coord_left);
    float luma = offset.x < 0.0 ? texel.x : texel.z;
    vec3 yuv = vec3(luma, texel.w, texel.y) * vec3(1.164, 1.128, 1.128) - vec3(0.0628, 0.5628, 0.5628);
    gl_FragColor = vec4(yuv.x + 1.403 * yuv.z,
                        yuv.x - 0.344 * yuv.y - 0.714 * yuv.z,
                        yuv.x + 1.770 * yuv.y,
                        1.0);
}
]]></program>
  </language>
</vexilshader>)";

// Rectangle textures are addressed in texels, so the half-size chroma plane is read at half the
// luma coordinate: luma texel 100 uses chroma texel 50. The mat3 is column-major: the first three
// defaults weigh luma for red, green and blue, the next three the first chroma value, the last
// three the second. The defaults hold the same conversion as vxl_gl_video_coef_full, to more
// digits.
const char *const yuv2plane2rgb = R"(<vexilshader name="yuv2plane2rgb">
  <param name="tex0" type="int" default="0"/>
  <param name="tex1" type="int" default="1"/>
  <param name="colormatrix" type="mat3" default="1.16438353061676 1.16438353061676 1.16438353061676 0 -0.2132485955953598 2.112401723861694 1.792741060256958 -0.5329093337059021 0"/>
  <param name="colormatrix_c" type="vec3" default="-0.9729450941085815 0.3014826774597168 -1.133402228355408"/>
  <language name="glsl" version="1.2">
    <bind param="tex0" program="fp"/>
    <bind param="tex1" program="fp"/>
    <bind param="colormatrix" program="fp"/>
    <bind param="colormatrix_c" program="fp"/>
    <program name="vp" type="vertex" source="sh.passthru.xform.vp.glsl"/>
    <program name="fp" type="fragment"><![CDATA[
uniform sampler2DRect tex0;
uniform sampler2DRect tex1;
uniform mat3 colormatrix;
uniform vec3 colormatrix_c;
varying vec2 texcoord0;
void main()
{
    vec4 colour = texture2DRect(tex0, texcoord0);
    colour.gb = texture2DRect(tex1, texcoord0 * 0.5).rg;
    colour.rgb = colormatrix * colour.rgb + colormatrix_c;
    gl_FragColor = vec4(colour.rgb, 1.0);
}
]]></program>
  </language>
</vexilshader>)";

// Red and green carry the two chroma values centred on 128/255, blue carries a divisor and alpha
// carries luma. A blue byte of 0 gives scale 1, a byte of 8 gives 2 and a byte of 24 gives 4, and
// both chroma values are divided by it. The sampler is a plain 2D one with coordinates from 0 to
// 1, so this text needs a GL_TEXTURE_2D source and not a rectangle.
const char *const scaled_cocgy = R"(<vexilshader name="HAP_ScaledCoCgYToRGBA_vert">
  <param name="cocgsy_src" type="int" default="0"/>
  <language name="glsl" version="1.0">
    <bind param="cocgsy_src" program="fp"/>
    <program name="vp" type="vertex"><![CDATA[
void main()
{
    gl_Position = ftransform();
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
]]></program>
    <program name="fp" type="fragment"><![CDATA[
uniform sampler2D cocgsy_src;
const vec4 offsets = vec4(-0.50196078431373, -0.50196078431373, 0.0, 0.0);
void main()
{
    vec4 c = texture2D(cocgsy_src, gl_TexCoord[0].xy) + offsets;
    float scale = (c.z * (255.0 / 8.0)) + 1.0;
    float co = c.x / scale;
    float cg = c.y / scale;
    float y = c.w;
    gl_FragColor = vec4(y + co - cg, y + cg, y - co - cg, 1.0);
}
]]></program>
  </language>
</vexilshader>)";

// The template is a printf format, so a percent sign added anywhere in its shader text would be
// taken as a conversion.
std::string format_yuv2rgb(double scale)
{
    // Each four-character placeholder becomes "1.0" or "64.0", so the result is no longer than the
    // template; the spare 16 leave room for the terminator.
    std::string text(std::char_traits<char>::length(yuv2rgb_template) + 16, '\0');
    const int n = std::snprintf(text.data(), text.size(), yuv2rgb_template, scale, scale, scale);
    // Cuts the unused tail, so that the text holds no trailing zero bytes; a formatting error
    // gives an empty string.
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

} // namespace

extern "C" {

// Laid out as the planar shader's sum y * co0 + u * co1 + v * co2 + co3. Black, with luma 16/255
// and both chroma values 128/255, gives red 0.0731 + 0.8011 - 0.8742 = 0.
const vxl_gl_video_coefs vxl_gl_video_coef_sd = {
    {1.1643835f, 1.1643835f, 1.1643835f, 0.0f},
    {0.0f, -0.39176229f, 2.0172322f, 0.0f},
    {1.5960268f, -0.81296766f, 0.0f, 0.0f},
    {-0.87420219f, 0.53166783f, -1.0856308f, 0.0f},
};

// The luma row equals the one above, so luma bytes 16 to 235 again spread over 0 to 1. The tables
// differ in the chroma rows and in the offsets that balance them.
const vxl_gl_video_coefs vxl_gl_video_coef_full = {
    {1.1643835f, 1.1643835f, 1.1643835f, 0.0f},
    {0.0f, -0.21324861f, 2.1124017f, 0.0f},
    {1.7927411f, -0.53290933f, 0.0f, 0.0f},
    {-0.97294509f, 0.30148268f, -1.1334022f, 0.0f},
};

// A mode other than VXL_FRAME_MODE_PLANAR8 gets the 16-bit text. The returned pointer stays valid
// because the strings are never changed after they are made.
const char *vxl_gl_video_texture_getyuv420glsl(long mode)
{
    // Function-local statics: made once even when two drawing threads ask first.
    if (mode == VXL_FRAME_MODE_PLANAR8) {
        static const std::string eight_bit = format_yuv2rgb(1.0);
        return eight_bit.c_str();
    }
    // A 10-bit white of 1023 in a 16-bit texel samples as 1023/65535; times 64 that is about
    // 0.999.
    static const std::string ten_bit = format_yuv2rgb(64.0);
    return ten_bit.c_str();
}

const char *vxl_gl_video_texture_getglsl(long mode)
{
    switch (mode) {
    case VXL_FRAME_MODE_PLANAR8:
    case VXL_FRAME_MODE_PLANAR16:
        return vxl_gl_video_texture_getyuv420glsl(mode);
    // Both modes bring luma in one texture and paired chroma in a second, so one description
    // serves them.
    case VXL_FRAME_MODE_TWOPLANE:
    case VXL_FRAME_MODE_SURFACE:
        return yuv2plane2rgb;
    case VXL_FRAME_MODE_PACKED422:
        return uyvy422_2rgba;
    case VXL_FRAME_MODE_COMPRESSED:
        return scaled_cocgy;
    // Modes without a conversion of their own end here; load_shader takes the null as nothing to
    // load.
    default:
        return nullptr;
    }
}

} // extern "C"
