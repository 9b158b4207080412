// What the owners of a code-generation interface share: the messages and
// attributes they hand to it. An owner is any instance with an `interface`
// field.
#pragma once

#include "core/atoms.hpp"
#include "gl/materials/zeg/interface.hpp"
#include "vexil/error.h"
#include "vexil/memory.h"
#include "vexil/symbols.h"

namespace vxl::zeg_owner {

using vxl::long_atom;
using vxl::sym_atom;

// Passes an owner's messages and attribute calls on to its interface, through templates that work
// for either kind of owner. They read x->interface without testing it, so the owner must have its
// interface before they can be called. Getters wrap one value in an atom and return it through
// answer; the setters reduce their arguments to one symbol with first_sym, where a missing
// argument becomes the empty symbol.
inline qor_symbol *first_sym(long argc, qor_atom *argv)
{
    qor_symbol *s = argc > 0 && argv ? atom_getsym(argv) : nullptr;
    return s ? s : _vxl_sym_nothing;
}

// One value into the caller's atoms, or into one allocated for it.
inline vxl_err answer(long *count, qor_atom **atoms, const qor_atom &value)
{
    if (!count || !atoms)
        return VXL_ERR_INVALID_PTR;
    // Atoms the caller brought are reused when there is room for one; otherwise *atoms is replaced
    // by a new block, which is the caller's to free. A caller that brought 4 atoms gets slot 0
    // filled and a count of 1.
    if (*count < 1 || !*atoms) {
        *atoms = static_cast<qor_atom *>(vxl_getbytes(sizeof(qor_atom)));
        // The count goes to 0 along with the null pointer, so the caller does not read atoms that
        // are not there.
        if (!*atoms) {
            *count = 0;
            return VXL_ERR_OUT_OF_MEM;
        }
    }
    (*atoms)[0] = value;
    *count = 1;
    return VXL_ERR_NONE;
}

// ---- messages ----

template <class O> void *load(O *x)
{
    vxl_zeg_interface_load(x->interface);
    return nullptr;
}
template <class O> void *patcher(O *x) { return x->interface->patcher; }
template <class O> void *interface(O *x) { return x->interface; }

template <class O> vxl_err compile(O *x, qor_symbol *s, long argc, qor_atom *argv)
{
    return vxl_zeg_interface_compile(x->interface, s, argc, argv);
}

// An empty word is no expression.
template <class O> void *expr(O *x, qor_symbol *, long argc, qor_atom *argv)
{
    qor_symbol *s = argc > 0 && argv ? atom_getsym(argv) : nullptr;
    if (s && s != _vxl_sym_nothing)
        vxl_zeg_interface_expr(x->interface, s);
    return nullptr;
}

template <class O> void *fullcode(O *x, qor_symbol *, long, qor_atom *)
{
    vxl_zeg_interface_fullcode(x->interface);
    return nullptr;
}

template <class O> void *exprcode(O *x, qor_symbol *, long, qor_atom *)
{
    vxl_zeg_interface_exprcode(x->interface);
    return nullptr;
}

// ---- attributes ----

template <class O> vxl_err get_zeg(O *x, void *, long *c, qor_atom **a)
{
    return answer(c, a, sym_atom(x->interface->zeg));
}
template <class O> vxl_err set_zeg(O *x, void *, long argc, qor_atom *argv)
{
    // A call without arguments still reaches the interface, carrying the empty symbol, unlike
    // set_precision, which then does nothing.
    qor_atom s = sym_atom(first_sym(argc, argv));
    return vxl_err(object_attr_setvalueof(x->interface, gensym("zeg"), 1, &s));
}

template <class O> vxl_err get_title(O *x, void *, long *c, qor_atom **a)
{
    return answer(c, a, sym_atom(vxl_zeg_interface_get_title(x->interface)));
}
template <class O> vxl_err set_title(O *x, void *, long argc, qor_atom *argv)
{
    vxl_zeg_interface_set_title(x->interface, first_sym(argc, argv));
    return VXL_ERR_NONE;
}

template <class O> vxl_err get_dirty(O *x, void *, long *c, qor_atom **a)
{
    return answer(c, a, long_atom(x->interface->dirty));
}

} // namespace vxl::zeg_owner
