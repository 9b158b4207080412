// The light's built-in descriptions: the distance casters that write the
// distance and its square, and the separable Gaussian of the blur slabs.
// Mesa's GLSL takes no implicit int-to-float conversion: every literal of a
// float is written as one.
#include "gl/materials/light/light.hpp"

namespace vxl::light {

// The modelview is the shadow camera's, so the length of the eye position is the distance to the
// light. It is taken per fragment because a length does not vary linearly across a triangle. With
// a range of 20, a surface 5 away writes 0.25 and 0.0625.
const char *const gl_light_shadow_caster_glsl = R"(<vexilshader name="shadow-caster">
  <param name="far_clip_distance" type="float" default="100." />
  <language name="glsl" version="1.2">
    <bind param="far_clip_distance" program="fp" />
    <program name="vp" type="vertex"><![CDATA[
#version 120
varying vec4 eye_position;
void main()
{
    eye_position = gl_ModelViewMatrix * gl_Vertex;
    gl_Position = ftransform();
}
]]></program>
    <program name="fp" type="fragment"><![CDATA[
#version 120
uniform float far_clip_distance;
varying vec4 eye_position;
void main()
{
    float depth = length(eye_position.xyz) / far_clip_distance;
    gl_FragColor = vec4(depth, depth * depth, 1.0, 1.0);
}
]]></program>
  </language>
</vexilshader>
)";

// An orthographic projection leaves w at 1, so clip z needs no divide: -1 at the near plane
// becomes 0, 1 at the far plane stays 1, and halfway gives 0.5 with a square of 0.25. Here the
// depth is measured along the light, not from a point.
const char *const gl_light_shadow_caster_directional_glsl = R"(<vexilshader name="shadow-caster">
  <language name="glsl" version="1.2">
    <program name="vp" type="vertex"><![CDATA[
#version 120
varying vec4 clip_position;
void main()
{
    clip_position = ftransform();
    gl_Position = clip_position;
}
]]></program>
    <program name="fp" type="fragment"><![CDATA[
#version 120
varying vec4 clip_position;
void main()
{
    float depth = clip_position.z * 0.5 + 0.5;
    gl_FragColor = vec4(depth, depth * depth, 1.0, 1.0);
}
]]></program>
  </language>
</vexilshader>
)";

// Seven samples along one direction; two passes at right angles make the full blur with 14 reads
// instead of 49. The weights add up to 1 (0.1752 + 2 * 0.4124), so flat areas keep their value.
// Blurring the distance and its square together keeps a variance: 0.2 and 0.4 average to 0.3,
// their squares to 0.1, which leaves 0.1 - 0.09 = 0.01.
const char *const gl_light_gaussblur_shadow_glsl = R"(<vexilshader name="gaussian">
  <param name="width" type="vec2" default="0 0" />
  <language name="glsl" version="1.0">
    <bind param="width" program="vp" />
    <program name="vp" type="vertex"><![CDATA[
uniform vec2 width;
varying vec2 t0;
varying vec2 t_minus1, t_plus1, t_minus2, t_plus2, t_minus3, t_plus3;
void main()
{
    gl_Position = ftransform();
    t0 = gl_MultiTexCoord0.st;
    t_minus1 = t0 - width;
    t_plus1 = t0 + width;
    t_minus2 = t0 - 2.0 * width;
    t_plus2 = t0 + 2.0 * width;
    t_minus3 = t0 - 3.0 * width;
    t_plus3 = t0 + 3.0 * width;
}
]]></program>
    <program name="fp" type="fragment"><![CDATA[
uniform samplerVxl0 image;
varying vec2 t0;
varying vec2 t_minus1, t_plus1, t_minus2, t_plus2, t_minus3, t_plus3;
void main()
{
    gl_FragColor = 0.1752 * textureVxl0(image, t0)
        + 0.1658 * (textureVxl0(image, t_minus1) + textureVxl0(image, t_plus1))
        + 0.1403 * (textureVxl0(image, t_minus2) + textureVxl0(image, t_plus2))
        + 0.1063 * (textureVxl0(image, t_minus3) + textureVxl0(image, t_plus3));
}
]]></program>
  </language>
</vexilshader>
)";

} // namespace vxl::light
