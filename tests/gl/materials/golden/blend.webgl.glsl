#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D tin0;
uniform sampler2D tin1;
uniform vec2 dim1;
uniform float gain;
uniform vec3 tint;

void main()
{
	float dimx = dim1.x;
	float dimy = dim1.y;
	float cellx = floor(gl_FragCoord.x);
	float celly = dimy - 1.0 - floor(gl_FragCoord.y);
	float normx = dimx > 1.0 ? cellx / (dimx - 1.0) : 0.0;
	float normy = dimy > 1.0 ? celly / (dimy - 1.0) : 0.0;
	gl_FragColor = vec4(
		(((mix(texture2D(tin0, gl_FragCoord.xy / dim1).r, texture2D(tin1, gl_FragCoord.xy / dim1).r, gain) * tint.x) + (step(0.5, normx) * 0.125)) - (celly / dimy)),
		(((mix(texture2D(tin0, gl_FragCoord.xy / dim1).g, texture2D(tin1, gl_FragCoord.xy / dim1).g, gain) * tint.y) + (step(0.5, normx) * 0.125)) - (celly / dimy)),
		(((mix(texture2D(tin0, gl_FragCoord.xy / dim1).b, texture2D(tin1, gl_FragCoord.xy / dim1).b, gain) * tint.z) + (step(0.5, normx) * 0.125)) - (celly / dimy)),
		(((mix(texture2D(tin0, gl_FragCoord.xy / dim1).a, texture2D(tin1, gl_FragCoord.xy / dim1).a, gain) * tint.z) + (step(0.5, normx) * 0.125)) - (celly / dimy)));
}
