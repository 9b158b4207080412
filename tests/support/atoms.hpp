// Atoms made in one expression, for tables of message arguments.
#pragma once

#include "qor/atom.h"

namespace test {

inline qor_atom L(long v)
{
    qor_atom a;
    atom_setlong(&a, v);
    return a;
}

inline qor_atom F(double v)
{
    qor_atom a;
    atom_setfloat(&a, v);
    return a;
}

inline qor_atom S(const char *s)
{
    qor_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

inline qor_atom O(void *o)
{
    qor_atom a;
    atom_setobj(&a, o);
    return a;
}

} // namespace test
