// Transformed position; texture coordinate 0 passed on as "texcoord0".
varying vec2 texcoord0;

void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    texcoord0 = (gl_TextureMatrix[0] * gl_MultiTexCoord0).xy;
}
