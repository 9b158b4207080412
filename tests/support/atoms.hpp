// Atoms made in one expression, for tables of message arguments.
#pragma once

#include "core/atoms.hpp"
#include "qor/container.h"

#include <cstdlib>
#include <vector>

namespace test {

inline qor_atom L(long v) { return vxl::long_atom(v); }

inline qor_atom F(double v) { return vxl::float_atom(v); }

inline qor_atom S(const char *s) { return vxl::sym_atom(gensym(s)); }

inline qor_atom O(void *o) { return vxl::obj_atom(o); }

// The words as atoms, as a patch line gives them: numbers as floats, the
// rest as symbols.
inline std::vector<qor_atom> atoms_of(const std::vector<const char *> &words)
{
    std::vector<qor_atom> a(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        char *end = nullptr;
        const double v = std::strtod(words[i], &end);
        if (end != words[i] && *end == 0)
            atom_setfloat(&a[i], v);
        else
            atom_setsym(&a[i], gensym(words[i]));
    }
    return a;
}

// The numbers of an answer that is an atom array, which is freed once read;
// none for any other answer.
inline std::vector<float> answered_floats(const qor_atom &answer)
{
    std::vector<float> out;
    if (void *o = answer.a_type == QOR_A_OBJ ? atom_getobj(&answer) : nullptr) {
        long n = 0;
        qor_atom *atoms = nullptr;
        atomarray_getatoms(static_cast<qor_atomarray *>(o), &n, &atoms);
        for (long i = 0; i < n; ++i)
            out.push_back(float(atom_getfloat(&atoms[i])));
        object_free(o);
    }
    return out;
}

} // namespace test
