// Inspector metadata of a library class's attribute, as the host's inspector
// reads it back.
#pragma once

#include "vexil/vexil.h"

#include <string>

namespace test {

// The metadata as words, "" when there is none.
inline std::string inspector_meta(const char *classname, const char *attr, const char *name)
{
    initialize();
    qor_class *c = class_findbyname(gensym("vexil"), gensym(classname));
    long count = 0;
    qor_atom *atoms = nullptr;
    if (class_attr_attr_getvalueof(c, gensym(attr), gensym(name), &count, &atoms) != QOR_ERR_NONE)
        return "";
    std::string out;
    for (long i = 0; i < count; ++i) {
        qor_symbol *word = atom_getsym(atoms + i);
        out += i ? " " : "";
        out += word ? word->s_name : "?";
    }
    sysmem_freeptr(atoms);
    return out;
}

} // namespace test
