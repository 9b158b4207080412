// The code-generation interface "vxl_zeg_interface": the library's side of
// one patcher of the domain "vxl.zeg". Its owners (the matrix operators
// "vxl_zeg" and "vxl_pix") create one each and call it directly.
#pragma once

#include "vexil/zeg.h"

#include <mutex>

inline constexpr long vxl_zeg_max_matrices = 16;

struct vxl_zeg_interface {
    qor_object ob;
    void *owner;
    qor_symbol *zeg;
    void *patcher;
    qor_symbol *backend;
    int64_t matrixcount;
    vxl_matrix_info matrices[vxl_zeg_max_matrices];
    qor_symbol *mode;
    qor_symbol *precision;
    int64_t inlets, outlets;
    vxl_zeg_compiled_kernel *kernel;
    qor_hashtab *params; // name -> vxl_zeg_param made by vxl_zeg_param_create
    int64_t firstload;
    int64_t needscompile;
    int64_t dirty;
    qor_symbol *exportfolder;
    int16_t exportpath;
    qor_symbol *exportkind;
    // Held across compiles, perform, reload, destroy and parameter writes:
    // compiles and parameters come on the main thread while perform runs on
    // the scheduler thread.
    std::recursive_mutex *lock;
};

vxl_zeg_interface *vxl_zeg_interface_new();
void vxl_zeg_interface_free(vxl_zeg_interface *x);
void vxl_zeg_interface_load(vxl_zeg_interface *x);
vxl_err vxl_zeg_interface_build_reset(vxl_zeg_interface *x, qor_symbol *s, long argc, qor_atom *argv);
vxl_err vxl_zeg_interface_compile(vxl_zeg_interface *x, qor_symbol *s, long argc, qor_atom *argv);
vxl_err vxl_zeg_interface_setparam(vxl_zeg_interface *x, qor_symbol *s, long argc, qor_atom *argv);
vxl_err vxl_zeg_interface_compile_internal(vxl_zeg_interface *x);
void vxl_zeg_interface_update_domain(vxl_zeg_interface *x);
void vxl_zeg_interface_destroy(vxl_zeg_interface *x);
vxl_err vxl_zeg_interface_do_setparam(vxl_zeg_interface *x, qor_symbol *name, long count, qor_atom *atoms);
vxl_err vxl_zeg_interface_getparam(vxl_zeg_interface *x, qor_symbol *name, long *count, qor_atom **atoms);
vxl_zeg_param *vxl_zeg_interface_get_param_info(vxl_zeg_interface *x, qor_symbol *name);
bool vxl_zeg_interface_equivalent_matrix_parameters(vxl_zeg_interface *x, long count, const vxl_matrix_info *records);
// Holds count records (at most 16) as the matrix descriptions.
void vxl_zeg_interface_set_matrices(vxl_zeg_interface *x, long count, const vxl_matrix_info *records);
void vxl_zeg_interface_set_title(vxl_zeg_interface *x, qor_symbol *s);
qor_symbol *vxl_zeg_interface_get_title(vxl_zeg_interface *x);
void vxl_zeg_interface_expr(vxl_zeg_interface *x, qor_symbol *s);
void vxl_zeg_interface_fullcode(vxl_zeg_interface *x);
void vxl_zeg_interface_exprcode(vxl_zeg_interface *x);
// Under the interface's lock: compiles for the count records first when
// asked to, when a compile is due or when they differ in structure from the
// descriptions, then answers the kernel's perform (0 without a kernel).
vxl_err vxl_zeg_interface_calculate(vxl_zeg_interface *x, bool first, long count, const vxl_matrix_info *records,
                                    void *inputs, void *outputs);
// The kernel's input or output name of that index, else the empty symbol.
qor_symbol *vxl_zeg_interface_ioname(vxl_zeg_interface *x, bool output, long index);
