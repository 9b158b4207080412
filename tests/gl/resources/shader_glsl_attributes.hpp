// A description whose vertex program takes the position and the tangent of
// each vertex as attributes and draws the tangent as the colour.
#pragma once

namespace test {

inline constexpr char tangent_colour_description[] = R"(<vexilshader name="tangents">
  <param name="pos" type="vec3" state="POSITION"/>
  <param name="tan" type="vec3" state="TANGENT"/>
  <language name="glsl" version="1.0">
    <bind param="pos" program="vp" target="attribute"/>
    <bind param="tan" program="vp" target="attribute"/>
    <program name="vp" type="vertex"><![CDATA[attribute vec3 pos; attribute vec3 tan; varying vec3 c;
void main() { c = tan; gl_Position = vec4(pos, 1.0); }]]></program>
    <program name="fp" type="fragment"><![CDATA[varying vec3 c; void main() { gl_FragColor = vec4(c, 1.0); }]]></program>
  </language>
</vexilshader>)";

} // namespace test
