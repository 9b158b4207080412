// Predefined symbols and the library's atom calls.
#include "vexil/symbols.h"

#include <iterator>

// Defines one global symbol pointer per entry of VXL_SYMBOL_LIST and wraps the host's atom calls
// so that a null atom yields an error or a fallback value without reaching the host. The list is
// expanded twice, for the pointers and for a table of their addresses and texts, which
// vxl_symbols_init walks to fill them. Until that call the pointers are null.
#define VXL_SYMBOL_DEFINE_(suffix) qor_symbol *_vxl_sym_##suffix = nullptr;
#define VXL_SYMBOL_DEFINE_TEXT_(suffix, text) VXL_SYMBOL_DEFINE_(suffix)
VXL_SYMBOL_LIST(VXL_SYMBOL_DEFINE_, VXL_SYMBOL_DEFINE_TEXT_)

namespace {

struct symbol_entry {
    qor_symbol **global;
    const char *text;
};

#define VXL_SYMBOL_ENTRY_TEXT_(suffix, text) {&_vxl_sym_##suffix, text},
#define VXL_SYMBOL_ENTRY_(suffix) VXL_SYMBOL_ENTRY_TEXT_(suffix, #suffix)
constexpr symbol_entry symbol_table[] = {
    VXL_SYMBOL_LIST(VXL_SYMBOL_ENTRY_, VXL_SYMBOL_ENTRY_TEXT_)};
static_assert(std::size(symbol_table) == 141);

constexpr qor_err invalid_ptr = QOR_ERR_INVALID_PTR;

template <typename T, typename Read>
qor_err arg_get(T *out, long index, long count, const qor_atom *atoms, Read read)
{
    if (!out || !atoms)
        return invalid_ptr;
    // Valid indices run from 0 to count - 1; on an error *out keeps what the caller had in it.
    if (index < 0 || index >= count)
        return QOR_ERR_GENERIC;
    *out = static_cast<T>(read(atoms + index));
    return QOR_ERR_NONE;
}

} // namespace

void vxl_symbols_init(void)
{
    for (const symbol_entry &e : symbol_table)
        *e.global = gensym(e.text);
}

qor_symbol *vxl_symbol_unique(void) { return symbol_unique(); }

qor_err vxl_atom_setlong(qor_atom *a, qor_atom_long v)
{
    return a ? atom_setlong(a, v) : invalid_ptr;
}

qor_err vxl_atom_setfloat(qor_atom *a, double v) { return a ? atom_setfloat(a, v) : invalid_ptr; }
qor_err vxl_atom_setsym(qor_atom *a, qor_symbol *s) { return a ? atom_setsym(a, s) : invalid_ptr; }
qor_err vxl_atom_setobj(qor_atom *a, void *o) { return a ? atom_setobj(a, o) : invalid_ptr; }

qor_atom_long vxl_atom_getlong(const qor_atom *a) { return a ? atom_getlong(a) : 0; }
double vxl_atom_getfloat(const qor_atom *a) { return a ? atom_getfloat(a) : 0.0; }
void *vxl_atom_getobj(const qor_atom *a) { return a ? atom_getobj(a) : nullptr; }
long vxl_atom_getcharfix(const qor_atom *a) { return a ? atom_getcharfix(a) : 0; }
// A null atom and a null symbol both come back as _vxl_sym_nothing, so callers can use the result
// without a test once vxl_symbols_init has run.
qor_symbol *vxl_atom_getsym(const qor_atom *a)
{
    qor_symbol *s = a ? atom_getsym(a) : nullptr;
    return s ? s : _vxl_sym_nothing;
}

qor_err vxl_atom_arg_getlong(qor_atom_long *out, long index, long count, const qor_atom *atoms)
{
    return arg_get(out, index, count, atoms, vxl_atom_getlong);
}

qor_err vxl_atom_arg_getfloat(float *out, long index, long count, const qor_atom *atoms)
{
    // The atom is read as a double and narrowed to float by the cast in arg_get.
    return arg_get(out, index, count, atoms, vxl_atom_getfloat);
}

qor_err vxl_atom_arg_getdouble(double *out, long index, long count, const qor_atom *atoms)
{
    return arg_get(out, index, count, atoms, vxl_atom_getfloat);
}

qor_err vxl_atom_arg_getsym(qor_symbol **out, long index, long count, const qor_atom *atoms)
{
    return arg_get(out, index, count, atoms, vxl_atom_getsym);
}
