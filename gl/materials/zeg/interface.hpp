// The code-generation interface "vxl_zeg_interface": the library's side of
// one patcher of the domain "vxl.zeg". Its owners (the matrix operators
// "vxl_zeg" and "vxl_pix", the shader object "vxl_gl_pix") create one each
// and call it directly.
#pragma once

#include "vexil/zeg.h"

#include <initializer_list>
#include <mutex>

typedef struct lua_State lua_State;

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

// ---- what the compile and the export share ----

// The engine's Lua-state object, or null.
void *vxl_zeg_interface_engine();
// The engine's global Lua function called with the atoms: 0 or its error.
vxl_err vxl_zeg_interface_call_engine(qor_symbol *fn, std::initializer_list<qor_atom> args);
// The back-end stored and announced to the engine.
void vxl_zeg_interface_set_backend(vxl_zeg_interface *x, qor_symbol *backend);
// The patcher's "data" dictionary filled with the back-end and the matrix
// descriptions.
void vxl_zeg_interface_setup_data(vxl_zeg_interface *x);
// Pushes the patcher, the target (a library object) when given, the
// patcher's graph, name and data; answers how many values it pushed.
int vxl_zeg_interface_push_patcher(vxl_zeg_interface *x, lua_State *L, void *target);

// ---- generated-code export ----

// Defers the export to the main thread (at once there); 0. The first atom,
// when given, is the kind: "vxs" (the default), "isf" or another word for
// WebGL code.
vxl_err vxl_zeg_interface_exportcode(vxl_zeg_interface *x, qor_symbol *s, long argc, qor_atom *argv);
// The export itself: the folder, then the code generated for the kind,
// which the patcher hands back through "exportcode". The back-end is "VXS"
// again after every generation.
vxl_err vxl_zeg_interface_doexportcode(vxl_zeg_interface *x, qor_symbol *s, long argc, qor_atom *argv);
vxl_err vxl_zeg_interface_generate_exportcode(vxl_zeg_interface *x);
// Writes the code a live host "string" holds for the last export's kind
// into the export folder, under a plain base name only.
vxl_err vxl_zeg_interface_save_exportcode(vxl_zeg_interface *x, void *text);
