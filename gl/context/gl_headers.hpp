// The system's GL headers with every entry point typed. The desktop header
// claims versions 1.2, 1.3 and the imaging subset for itself but types only
// part of their entries, so the extension header is read with those sections
// open; include this in place of <GL/gl.h> and <GL/glext.h>.
#pragma once

#define GL_GLEXT_LEGACY
#include <GL/gl.h>
#undef GL_VERSION_1_2
#undef GL_VERSION_1_3
#undef GL_ARB_imaging
#include <GL/glext.h>
