/* The host wrapper of matrix operators: a host object that carries a library
   object whose class holds an operator description ("vxl_mop") takes its
   matrices in through inlets, as "vxl_matrix" and a registered name, and
   sends its outputs' names out of its outlets. */
#ifndef VEXIL_QOR_MOP_H
#define VEXIL_QOR_MOP_H

#include "vexil/mop.h"
#include "vexil/qor_obex.h"

VXL_BEGIN_DECLS

/* Wrap flags: each bit leaves one item out; QOR_VXL_MOP_PROBE_ONLY, as the
   whole value and not as one bit among others, adds the three probe messages
   and nothing else. */
enum {
    QOR_VXL_MOP_NO_MATRIX = 0x1,
    QOR_VXL_MOP_NO_BANG = 0x2,
    QOR_VXL_MOP_NO_OUTPUTMATRIX = 0x4,
    QOR_VXL_MOP_NO_NAME = 0x8,
    QOR_VXL_MOP_NO_TYPE = 0x10,
    QOR_VXL_MOP_NO_DIM = 0x20,
    QOR_VXL_MOP_NO_PLANECOUNT = 0x40,
    QOR_VXL_MOP_NO_CLEAR = 0x80,
    QOR_VXL_MOP_NO_NOTIFY = 0x100,
    QOR_VXL_MOP_NO_ADAPT = 0x200,
    QOR_VXL_MOP_NO_OUTPUTMODE = 0x400,
    QOR_VXL_MOP_PROBE_ONLY = 0x10000000
};

/* A custom matrix procedure, called in place of "matrix_calc". */
typedef vxl_err (*qor_vxl_mop_mproc_fn)(void *x, vxl_mop *mop);

/* The messages and attributes of a matrix operator, on the host class being
   defined (old style), a host class, or one host instance. 0; the instance
   variant "EROR" without an instance or library object. */
VXL_API vxl_err qor_vxl_classex_mop_wrap(qor_vxl_classex *cx, qor_class *vxlclass, int64_t flags);
VXL_API vxl_err qor_vxl_class_mop_wrap(qor_class *c, qor_class *vxlclass, int64_t flags);
VXL_API vxl_err qor_vxl_object_mop_wrap(void *x, void *vxlob, int64_t flags);

/* Stores the custom procedure in the library class's description. */
VXL_API vxl_err qor_vxl_classex_mop_mproc(qor_vxl_classex *cx, qor_class *vxlclass, qor_vxl_mop_mproc_fn proc);
VXL_API vxl_err qor_vxl_object_mop_mproc(void *x, void *vxlob, qor_vxl_mop_mproc_fn proc);
VXL_API qor_vxl_mop_mproc_fn qor_vxl_mop_getmproc(vxl_mop *mop);

/* Attribute getters and setters (host instance, attribute, count, atoms). */
VXL_API vxl_err qor_vxl_mop_getoutputmode_attr(void *x, void *attr, long *count, qor_atom **atoms);
VXL_API vxl_err qor_vxl_mop_outputmode(void *x, void *attr, long count, qor_atom *atoms);
VXL_API vxl_err qor_vxl_mop_getadapt(void *x, void *attr, long *count, qor_atom **atoms);
VXL_API vxl_err qor_vxl_mop_adapt(void *x, void *attr, long count, qor_atom *atoms);
VXL_API vxl_err qor_vxl_mop_getname(void *x, void *attr, long *count, qor_atom **atoms);
VXL_API vxl_err qor_vxl_mop_name(void *x, void *attr, long count, qor_atom *atoms);
VXL_API vxl_err qor_vxl_mop_gettype(void *x, void *attr, long *count, qor_atom **atoms);
VXL_API vxl_err qor_vxl_mop_type(void *x, void *attr, long count, qor_atom *atoms);
VXL_API vxl_err qor_vxl_mop_getdim(void *x, void *attr, long *count, qor_atom **atoms);
VXL_API vxl_err qor_vxl_mop_dim(void *x, void *attr, long count, qor_atom *atoms);
VXL_API vxl_err qor_vxl_mop_getplanecount(void *x, void *attr, long *count, qor_atom **atoms);
VXL_API vxl_err qor_vxl_mop_planecount(void *x, void *attr, long count, qor_atom *atoms);

/* Io naming: kind 1 input, 2 output, 0 neither; "INVP" for a missing
   argument. */
VXL_API vxl_err qor_vxl_mop_parse_name(qor_symbol *s, long *kind, long *number);
/* Output n (from 1) or input n (from 2) that the word names, or null. */
VXL_API vxl_mop_io *qor_vxl_mop_get_io_by_name(void *x, qor_symbol *s);

/* Instance setup and free. */
VXL_API vxl_err qor_vxl_mop_setup_simple(void *x, void *vxlob, long argc, qor_atom *argv);
VXL_API vxl_err qor_vxl_mop_setup(void *x);
VXL_API vxl_err qor_vxl_mop_inputs(void *x);
VXL_API vxl_err qor_vxl_mop_outputs(void *x);
VXL_API vxl_err qor_vxl_mop_matrixout_new(void *x, long index);
VXL_API vxl_err qor_vxl_mop_matrix_args(void *x, long argc, qor_atom *argv);
VXL_API vxl_err qor_vxl_mop_restrict_info(void *x, vxl_mop_io *io, vxl_matrix_info *info);
VXL_API vxl_mop_io *qor_vxl_mop_getinput(void *x, long n);
VXL_API vxl_mop_io *qor_vxl_mop_getoutput(void *x, long n);
VXL_API long qor_vxl_mop_getoutputmode(void *x);
VXL_API void *qor_vxl_mop_io_getoutlet(vxl_mop_io *io);
VXL_API void qor_vxl_mop_io_setoutlet(vxl_mop_io *io, void *outlet);
/* Help text into the host's buffer (at least QOR_VXL_MOP_ASSIST_MAX bytes). */
#define QOR_VXL_MOP_ASSIST_MAX 512
VXL_API vxl_err qor_vxl_mop_assist(void *x, void *box, long kind, long index, char *text);
VXL_API void qor_vxl_mop_free(void *x);

/* The matrix road. */
VXL_API vxl_err qor_vxl_mop_vxl_matrix(void *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API vxl_err qor_vxl_mop_adapt_matrix_all(void *x, void *matrix);
VXL_API vxl_err qor_vxl_mop_outputmatrix(void *x);
VXL_API vxl_err qor_vxl_mop_bang(void *x);
VXL_API void qor_vxl_mop_clear(void *x);
VXL_API vxl_err qor_vxl_mop_notify(void *x, qor_symbol *name, qor_symbol *msg, void *sender, void *data);

/* The matrix probe: one probed host object and output for the library.
   "vxl_matrix_startprobe" answers the object when it is now probed, else
   null; "vxl_matrix_probevalue" stores the zero-based output index and
   starts the clock; every 100 ms the probed output's matrix name goes as
   "vxl_matrix" to the object bound to "__vxl_matrix_probe_receive". An
   object without a description is probed only as a "vxl.matrix" object,
   through its attribute "name". */
VXL_API void *qor_vxl_mop_vxl_matrix_startprobe(void *x);
VXL_API vxl_err qor_vxl_mop_vxl_matrix_probevalue(void *x, void *unused, long index);
VXL_API void qor_vxl_mop_vxl_matrix_endprobe(void *unused);
VXL_API void qor_vxl_mop_vxl_matrix_probe_tick(void *unused);
VXL_API void qor_vxl_mop_vxl_matrix_probe_qfn(void *unused);
/* Asks the host application to open the probe window. */
VXL_API void qor_vxl_mop_vxl_matrix_showprobe(void);

/* Variable inputs and outputs, called by host objects from their own code.
   Resizes: "INVP" without object or description, "EROR" for a count beyond
   the host's inlets or outlets; a count below 0 counts as 0. */
VXL_API vxl_err qor_vxl_mop_variable_addinputs(void *x, long count);
VXL_API vxl_err qor_vxl_mop_variable_addoutputs(void *x, long count);
VXL_API vxl_err qor_vxl_mop_inputs_resize(void *x, long count);
VXL_API vxl_err qor_vxl_mop_outputs_resize(void *x, long count);
VXL_API vxl_err qor_vxl_mop_matrixout_append(void *x, long index);
/* Splits [get]in<n>_<attr> / [get]out<n>_<attr>: *set is 0 for a "get"
   word; *attr the text after the first underscore past the first
   character; "EROR" without an underscore. */
VXL_API vxl_err qor_vxl_mop_variable_parse_sym(qor_symbol *s, qor_symbol **attr, long *set);
/* Gets (answered out of the dumpout) or sets "name", "type", "dim",
   "planecount" (or, for a get, any attribute of the io's matrix). */
VXL_API vxl_err qor_vxl_mop_variable_anything(void *x, qor_symbol *s, long argc, qor_atom *argv);

VXL_END_DECLS

#endif
