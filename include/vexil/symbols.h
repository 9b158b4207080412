/* Predefined symbols and the library's atom calls. */
#ifndef VEXIL_SYMBOLS_H
#define VEXIL_SYMBOLS_H

#include "vexil/export.h"

/* Every predefined symbol, in the order vxl_symbols_init makes them.
   S(suffix) is the symbol of the suffix's own text; T(suffix, text) one whose
   text differs. Each becomes the global _vxl_sym_<suffix>. */
#define VXL_SYMBOL_LIST(S, T)                                                                      \
    T(nothing, "") S(new) S(free) S(classname) S(getname) S(getmethod) S(get) S(set) S(register)  \
    S(char) S(long) S(float32) S(float64) S(symbol) S(pointer) S(object) S(atom) S(list) S(type)  \
    S(dim) S(planecount) S(val) S(plane) S(cell) S(vxl_matrix) S(class_vxl_matrix) S(togworld)    \
    S(fromgworld) S(frommatrix) S(class_vxl_attribute) S(vxl_attribute) S(vxl_attr_offset)        \
    S(vxl_attr_offset_array) S(rebuilding) S(modified) S(lock) S(setinfo) S(setinfo_ex)           \
    S(getinfo) S(data) S(getdata) S(outputmatrix) S(clear) S(clear_custom)                        \
    T(err_calculate, "could not calculate") S(qor_vxl_classex) S(setall) S(chuck) S(getsize)      \
    S(getindex) S(objptr2index) S(append) T(insertindex, "insert") T(deleteindex, "delete")      \
    S(chuckindex) S(makearray) S(reverse) S(rotate) S(shuffle) S(swap) S(findfirst) S(findall)    \
    S(methodall) S(methodindex) S(sort) S(matrix_calc) S(genframe) S(filter) S(vxl_mop)           \
    S(newcopy) S(vxl_linklist) S(inputcount) S(outputcount) S(getinput) S(getoutput)              \
    S(getinputlist) S(getoutputlist) S(ioname) S(matrixname) S(outputmode) S(matrix)              \
    S(getmatrix) S(typelink) S(dimlink) S(planelink) S(restrict_type) S(restrict_planecount)      \
    S(restrict_dim) S(special) S(getspecial) S(adapt) S(decorator) S(frommatrix_trunc) S(ioproc)  \
    S(getioproc) S(name) S(types) S(minplanecount) S(maxplanecount) S(mindimcount)                \
    S(maxdimcount) S(mindim) S(maxdim) T(err_lockout_stack, "lockout stack underflow or overflow") \
    T(gl_points, "points") T(gl_point_sprite, "point_sprite") T(gl_lines, "lines")                \
    T(gl_line_strip, "line_strip") T(gl_line_loop, "line_loop") T(gl_triangles, "triangles")      \
    T(gl_tri_strip, "tri_strip") T(gl_tri_fan, "tri_fan") T(gl_quads, "quads")                    \
    T(gl_quad_strip, "quad_strip") T(gl_polygon, "polygon") T(gl_tri_grid, "tri_grid")            \
    T(gl_quad_grid, "quad_grid") S(class_vxl_namespace) S(vxl_namespace) S(findsize) S(attach)    \
    S(detach) S(add) S(replace) S(gettype) S(ob_sym) S(resolve_name) S(resolve_raw) S(notifyall)  \
    S(block) S(unblock) S(position) S(rotatexyz) S(scale) S(quat) S(direction) S(lookat) S(anim)  \
    S(bounds) S(boundcalc) S(calcbounds)

VXL_BEGIN_DECLS

#define VXL_SYMBOL_DECLARE_(suffix) VXL_API extern qor_symbol *_vxl_sym_##suffix;
#define VXL_SYMBOL_DECLARE_TEXT_(suffix, text) VXL_SYMBOL_DECLARE_(suffix)
VXL_SYMBOL_LIST(VXL_SYMBOL_DECLARE_, VXL_SYMBOL_DECLARE_TEXT_)
#undef VXL_SYMBOL_DECLARE_TEXT_
#undef VXL_SYMBOL_DECLARE_

/* Fills the globals; run by initialize before any class is made. They never
   change afterwards. _vxl_sym_nothing ("") stands for "no symbol". */
VXL_API void vxl_symbols_init(void);
/* A symbol no other code has, for generated names. */
VXL_API qor_symbol *vxl_symbol_unique(void);

/* Setters return the host's error number; QOR_ERR_INVALID_PTR for a null atom. */
VXL_API qor_err vxl_atom_setlong(qor_atom *a, qor_atom_long v);
VXL_API qor_err vxl_atom_setfloat(qor_atom *a, double v);
VXL_API qor_err vxl_atom_setsym(qor_atom *a, qor_symbol *s);
VXL_API qor_err vxl_atom_setobj(qor_atom *a, void *o);

/* Numbers convert between long and float; a null atom reads as 0. */
VXL_API qor_atom_long vxl_atom_getlong(const qor_atom *a);
VXL_API double vxl_atom_getfloat(const qor_atom *a);
VXL_API void *vxl_atom_getobj(const qor_atom *a);
/* The value clamped to 0..255. */
VXL_API long vxl_atom_getcharfix(const qor_atom *a);
/* Never null: _vxl_sym_nothing for an atom that holds no symbol. */
VXL_API qor_symbol *vxl_atom_getsym(const qor_atom *a);

/* Read atoms[index] into *out when 0 <= index < count; else QOR_ERR_GENERIC
   and *out is left alone (QOR_ERR_INVALID_PTR for a null out or list). */
VXL_API qor_err vxl_atom_arg_getlong(qor_atom_long *out, long index, long count,
                                     const qor_atom *atoms);
VXL_API qor_err vxl_atom_arg_getfloat(float *out, long index, long count, const qor_atom *atoms);
VXL_API qor_err vxl_atom_arg_getdouble(double *out, long index, long count,
                                       const qor_atom *atoms);
VXL_API qor_err vxl_atom_arg_getsym(qor_symbol **out, long index, long count,
                                    const qor_atom *atoms);

VXL_END_DECLS

#endif
