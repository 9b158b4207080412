/*{
	"DESCRIPTION": "Generated from the patcher blend",
	"ISFVSN": "2",
	"INPUTS": [
		{ "NAME": "a", "TYPE": "image" },
		{ "NAME": "b", "TYPE": "image" },
		{ "NAME": "gain", "TYPE": "float", "DEFAULT": 0.5, "MIN": 0, "MAX": 2 },
		{ "NAME": "tint", "TYPE": "color", "DEFAULT": [1, 0.5, 0.25, 0.25], "MAX": [1, 1, 1, 1] }
	]
}*/

void main()
{
	float dimx = RENDERSIZE.x;
	float dimy = RENDERSIZE.y;
	float cellx = floor(gl_FragCoord.x);
	float celly = dimy - 1.0 - floor(gl_FragCoord.y);
	float normx = dimx > 1.0 ? cellx / (dimx - 1.0) : 0.0;
	float normy = dimy > 1.0 ? celly / (dimy - 1.0) : 0.0;
	gl_FragColor = vec4(
		(((mix(IMG_THIS_PIXEL(a).r, IMG_THIS_PIXEL(b).r, gain) * tint.x) + (step(0.5, normx) * 0.125)) - (celly / dimy)),
		(((mix(IMG_THIS_PIXEL(a).g, IMG_THIS_PIXEL(b).g, gain) * tint.y) + (step(0.5, normx) * 0.125)) - (celly / dimy)),
		(((mix(IMG_THIS_PIXEL(a).b, IMG_THIS_PIXEL(b).b, gain) * tint.z) + (step(0.5, normx) * 0.125)) - (celly / dimy)),
		(((mix(IMG_THIS_PIXEL(a).a, IMG_THIS_PIXEL(b).a, gain) * tint.z) + (step(0.5, normx) * 0.125)) - (celly / dimy)));
}
