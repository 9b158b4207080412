/* The render pass "vxl_gl_pass" (host name "vxl.gl.pass"): a chain of
   full-screen image steps over what a capturing node rendered, described in
   XML pass files. Every "pass" element of the files in the pass folders is a
   named pass type that any pass object selects by name. */
#ifndef VEXIL_GL_PASS_H
#define VEXIL_GL_PASS_H

#include "vexil/export.h"
#include "vexil/xml.h"

VXL_BEGIN_DECLS

/* The number of type names listed (the enumeration of "fxname"). */
enum { VXL_GL_PASS_TYPELIST_MAX = 64 };

/* The type name of a "pass" element: its "name", else its "fxname", else its
   document's file name without the extension. */
VXL_API qor_symbol *vxl_gl_pass_getfxname(vxl_xml_element *pass);

VXL_END_DECLS

#endif
