/* The matrix-operator description "vxl_mop" and its inputs and outputs
   "vxl_mop_io": what an operator accepts and how incoming matrices are
   adapted to it. Both classes answer private messages only (called by code
   with untyped arguments); their fields are also attributes. */
#ifndef VEXIL_MOP_H
#define VEXIL_MOP_H

#include "vexil/matrix_info.h"

VXL_BEGIN_DECLS

#define VXL_MOP_MAX_TYPES 16

struct vxl_mop;
struct vxl_mop_io;

/* An input procedure: copies the incoming matrix into the io's matrix. */
typedef vxl_err (*vxl_mop_ioproc_fn)(struct vxl_mop *mop, struct vxl_mop_io *io, void *matrix);

/* Limits of 0 mean none. Made by vxl_object_new("vxl_mop_io"). */
typedef struct vxl_mop_io {
    qor_object ob;
    void *special;          /* the owner's; the host wrapper keeps the output's outlet here */
    qor_symbol *ioname;     /* "in", "in2", ... or "out", "out2", ... */
    qor_symbol *matrixname; /* registered name of the current matrix */
    void *matrix;           /* the current matrix, not owned */
    qor_symbol *types[VXL_MOP_MAX_TYPES];
    int64_t mindim[VXL_MATRIX_MAX_DIMCOUNT];
    int64_t maxdim[VXL_MATRIX_MAX_DIMCOUNT];
    int64_t typecount;   /* entries of types in use */
    int64_t mindimcount; /* also the count of mindim's values */
    int64_t maxdimcount; /* also the count of maxdim's values */
    int64_t minplanecount;
    int64_t maxplanecount;
    char typelink;  /* follow the first input's type */
    char dimlink;   /* its dimensions */
    char planelink; /* its plane count */
    vxl_mop_ioproc_fn ioproc; /* null: resample */
} vxl_mop_io;

/* Made by vxl_object_new("vxl_mop", inputcount, outputcount); owns its lists
   and through them its inputs and outputs. */
typedef struct vxl_mop {
    qor_object ob;
    void *special; /* the operator's custom matrix procedure */
    int64_t inputcount;
    int64_t outputcount;
    qor_linklist *inputlist;  /* vxl_mop_io, in order */
    qor_linklist *outputlist;
    char caninplace;
    char adapt;      /* the host wrapper adapts inputs and outputs first */
    char outputmode; /* 0 none, 1 normal, 2 pass the input, 3 pass the output */
} vxl_mop;

/* Messages of "vxl_mop_io", after the io:
     "newcopy" () a copy sharing matrix, special and ioproc;
     "restrict_type", "restrict_planecount", "restrict_dim" (vxl_matrix_info *)
       bring the record within the limits: 0 when it already was, "EROR" when
       it was changed, "INVP" for a null record;
     "special" (void *), "getspecial" (), "decorator" () the matrix,
     "matrix" (void *), "getmatrix" (), "ioproc" (vxl_mop_ioproc_fn), "getioproc" ().
   Messages of "vxl_mop", after the description:
     "matrix_calc" (object) sends the object "matrix_calc" with the input and
       output lists and answers what it answers;
     "getinput", "getoutput" (long n, from 1), "getinputlist", "getoutputlist" (),
     "special" (void *), "getspecial" (), "newcopy" () a copy with copies of
       every input and output, null when one is missing;
     "addinputs", "addoutputs" (long n) append n named by number; "OMEM" when
       one cannot be made. */

/* Registers both classes; step 9 of the object initialisation. Returns 0. */
VXL_API long vxl_mop_init(void);

/* Every input, then every output, accepts only this type. */
VXL_API vxl_err vxl_mop_single_type(vxl_mop *mop, qor_symbol *type);
/* Every input, then every output, takes exactly this plane count. */
VXL_API vxl_err vxl_mop_single_planecount(vxl_mop *mop, long planecount);
/* Sends the message with up to eight pointer-sized arguments to every input,
   then every output; the macro below passes null for the ones left out. */
VXL_API vxl_err vxl_mop_methodall(vxl_mop *mop, qor_symbol *s, ...);
/* Input or output n (from 1) follows the first input in nothing. */
VXL_API vxl_err vxl_mop_input_nolink(vxl_mop *mop, long n);
VXL_API vxl_err vxl_mop_output_nolink(vxl_mop *mop, long n);
/* Frees the last input or output and lowers the count; nothing when the
   count is below 1. */
VXL_API vxl_err vxl_mop_input_deletetail(vxl_mop *mop);
VXL_API vxl_err vxl_mop_output_deletetail(vxl_mop *mop);

/* The built-in input procedures; each answers 0 and does nothing without an
   incoming matrix or an io matrix. "adapt" restricts the incoming record to
   the io's limits, gives it to the io's matrix and resamples into it;
   "trunc" copies into the io matrix's shape; "trunc_zero" clears it first. */
VXL_API vxl_err vxl_mop_ioproc_copy_adapt(vxl_mop *mop, vxl_mop_io *io, void *matrix);
VXL_API vxl_err vxl_mop_ioproc_copy_trunc(vxl_mop *mop, vxl_mop_io *io, void *matrix);
VXL_API vxl_err vxl_mop_ioproc_copy_trunc_zero(vxl_mop *mop, vxl_mop_io *io, void *matrix);
/* "resamp" for null, "adapt", "trunc" or "trunc_zero" for the built-in
   procedures, "custom" for any other. */
VXL_API qor_symbol *vxl_mop_ioproc_tosym(vxl_mop_ioproc_fn proc);

VXL_END_DECLS

#define vxl_mop_methodall(...) vxl_mop_methodall(QOR_TAKE10_(__VA_ARGS__, QOR_PAD_ARGS_, 0))

#endif
