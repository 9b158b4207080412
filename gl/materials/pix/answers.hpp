// What the pix object and the dynamic parameters read of a shader's
// answers: the atoms of an atom array, which is freed once read.
#pragma once

#include "vexil/gl_shader.h"

#include <vector>

namespace vxl::pix {

// The shader an owner answers to "get_shader": a slab, a shader, or an object
// that mixes a slab in, whose private messages the object its "decorator"
// names answers. Null when none is live.
vxl_gl_shader *shader_of(void *owner);

// The atoms of the atom array an answer holds (the array freed); false for
// any other answer, whose object stays alive.
bool answered_atoms(const qor_atom &answer, std::vector<qor_atom> &out);
// The shader's answer to a query message with the atoms.
bool shader_answer(vxl_gl_shader *s, qor_symbol *msg, long argc, qor_atom *argv, std::vector<qor_atom> &out);
// The keys a table holds, in its order.
std::vector<qor_symbol *> names_in(qor_hashtab *table);

} // namespace vxl::pix
