// What the GL parts of the library share inside: the drawing box slot and the
// whole-word extension test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxl::gl {

// The host box whose 3D object is drawing now; the draw pipeline sets it.
void *&active_box();

// 1 when name stands as a whole word of list (words are separated by space,
// tab, newline or carriage return); 0 for null or empty arguments.
long has_word(const char *list, const char *name);

// vxl_gl_report_error, called without its exported entry.
uint32_t report_error(const char *description);

} // namespace vxl::gl
