// The frame texture's platform source: turns decoded pixel buffers into GL
// textures on the current context, through the texture cache when it takes
// the buffer, else by copying the two planes of a surface-backed "420v"
// buffer into two rectangle textures of its own.
#pragma once

#include "gl/context/gl_headers.hpp"
#include "platform/video/pixelbuf.h"

namespace vxl::frame {

struct platform_source {
    pxb_buffer *current_image = nullptr; // the buffer whose surface planes are bound; held
    pxb_texture_cache *cache = nullptr;
    pxb_buffer *source_texture = nullptr; // held
    pxb_buffer *destination_texture = nullptr; // held
    bool gl_ready = false;
    bool destination_enabled = false;
    void *owner = nullptr;
    GLuint plane_textures[2] = {0, 0};
};

platform_source *platform_new(void *owner);
void platform_free(platform_source *s);
bool platform_initgl(platform_source *s);
void platform_closegl(platform_source *s);
bool platform_isglinited(const platform_source *s);
void platform_flush(platform_source *s);
// A GL texture name, -1 for the two surface planes, 0 on failure (logged).
long platform_srctexfrombuffer(platform_source *s, pxb_buffer *buffer, long *width, long *height);
GLenum platform_getsrctarget(const platform_source *s);
bool platform_issrcflipped(const platform_source *s);
unsigned platform_getsrcname(const platform_source *s);
void platform_gettexids(const platform_source *s, GLuint ids[2]);

} // namespace vxl::frame
