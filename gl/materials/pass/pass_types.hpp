// The process-wide registry of pass types: every "pass" element of the
// documents read from the pass folders, by type name.
#pragma once

#include "vexil/gl_pass.h"

namespace vxl::pass {

// Takes the document: each of its "pass" elements, in document order,
// becomes a type. A document without one is freed at once.
void types_add_document(vxl_xml_document *doc);

// The element defining the type, or null.
vxl_xml_element *types_find(qor_symbol *name);

// The listed names (at most VXL_GL_PASS_TYPELIST_MAX) and their count.
const qor_atom *types_list(long *count);

// Forgets every type and frees the documents.
void types_clear();

} // namespace vxl::pass
