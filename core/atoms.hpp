// Atoms made by value, for argument lists built in place. A null symbol
// becomes "nothing", so no message ever carries a null symbol.
#pragma once

#include "qor/atom.h"
#include "vexil/symbols.h"

namespace vxl {

inline qor_atom sym_atom(qor_symbol *s)
{
    qor_atom a;
    atom_setsym(&a, s ? s : _vxl_sym_nothing);
    return a;
}

inline qor_atom long_atom(qor_atom_long v)
{
    qor_atom a;
    atom_setlong(&a, v);
    return a;
}

inline qor_atom float_atom(double v)
{
    qor_atom a;
    atom_setfloat(&a, v);
    return a;
}

inline qor_atom obj_atom(void *o)
{
    qor_atom a;
    atom_setobj(&a, o);
    return a;
}

} // namespace vxl
