/* Functors: objects that compute one number from a coordinate vector, in
   16.16 fixed point (0x10000 is 1.0), float32 and float64. The registry that
   finds their classes by name, the set-up every functor class goes through,
   the interface table that lets callers evaluate without dispatch, and the
   adapters functor classes are built from. */
#ifndef VEXIL_FUNCTOR_H
#define VEXIL_FUNCTOR_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Evaluation entries: (functor, coordinate count, coordinates), only read. */
typedef int32_t (*vxl_functor_fixed_fn)(void *ob, int32_t n, const int32_t *c);
typedef float (*vxl_functor_float32_fn)(void *ob, int32_t n, const float *c);
typedef double (*vxl_functor_float64_fn)(void *ob, int32_t n, const double *c);

/* One-variable functions the scalar combiners run over each coordinate. */
typedef int32_t (*vxl_functor_scalar_fixed_fn)(void *ob, int32_t x);
typedef float (*vxl_functor_scalar_float32_fn)(void *ob, float x);
typedef double (*vxl_functor_scalar_float64_fn)(void *ob, double x);

/* The class extra "functor_interface": the class's entries, general ones at
   0, 4 and 8. An entry is null only where the class has no "evalfloat64". */
typedef struct functor_interface {
    vxl_functor_fixed_fn evalfixed;
    vxl_functor_fixed_fn evalfixed_1d;
    vxl_functor_fixed_fn evalfixed_2d;
    vxl_functor_fixed_fn evalfixed_3d;
    vxl_functor_float32_fn evalfloat32;
    vxl_functor_float32_fn evalfloat32_1d;
    vxl_functor_float32_fn evalfloat32_2d;
    vxl_functor_float32_fn evalfloat32_3d;
    vxl_functor_float64_fn evalfloat64;
    vxl_functor_float64_fn evalfloat64_1d;
    vxl_functor_float64_fn evalfloat64_2d;
    vxl_functor_float64_fn evalfloat64_3d;
} functor_interface;

/* A functor held by another object; both null when empty. The object is the
   holder's, the table its class's. */
typedef struct vxl_functor_wrapper {
    void *ob;
    functor_interface *fi;
} vxl_functor_wrapper;

/* One table in the three precisions, count elements each. */
typedef struct vxl_functor_combined_dynarray {
    int32_t *fixed;
    float *f32;
    double *f64;
    int32_t count;
} vxl_functor_combined_dynarray;

/* Symbols "evalfixed", "evalfloat32", "evalfloat64" and "subfunctor", made
   at start-up. */
VXL_API extern qor_symbol *ps_evalfixed;
VXL_API extern qor_symbol *ps_evalfloat32;
VXL_API extern qor_symbol *ps_evalfloat64;
VXL_API extern qor_symbol *ps_subfunctor;

/* ---- registry and class set-up ---- */

/* Called by a functor class's set-up once it has its attributes and
   entries, before vxl_class_register: adds the category, and unless the
   short name is taken, the default entries, "eval", "evaluate", "setattr",
   the interface table and the registry keys "name" and "category.name".
   "INVP" for a null argument or a qualified name longer than 255
   characters (the class is then left out of the registry); else 0. */
VXL_API vxl_err vxl_functor_setup_class(qor_class *c, const char *category, const char *name);
/* Appends to the class's "functor_category" list; "EROR" when no list can
   be made. */
VXL_API vxl_err vxl_functor_addcategory(qor_class *c, qor_symbol *category);
VXL_API qor_linklist *vxl_functor_getcategorylist(qor_class *c);
/* The class stored under the name, when it carries the category (any
   category when null); else null. */
VXL_API qor_class *vxl_functor_lookup(qor_symbol *category, qor_symbol *name);
/* Creates an object of the class found by relaxed lookup ("x.cubic" finds
   "cubic") and hands out its interface table. "INVP" for a null argument, a
   name not found, a failed creation or a class without interface table (the
   object made then stays in *out_object). */
VXL_API vxl_err vxl_functor_new_object_with_interface(void **out_object, functor_interface **out_interface,
                                                      void *ignored, qor_symbol *name);
/* A new list (the caller's) of every class stored under a key that carries
   the category, once per key; null when none. */
VXL_API qor_linklist *vxl_functor_classlist_in_category(qor_symbol *category);

/* Message "setattr" of every functor: the attribute named by the first atom
   is set from the rest, or with three atoms or more the message goes on to
   the functor the class's "subfunctor" answers for that name. "EROR" for no
   atoms or a first atom that is no symbol. */
VXL_API vxl_err vxl_functor_setattr(void *ob, qor_symbol *msg, long argc, qor_atom *argv);
/* Messages "eval" and "evaluate": the float32 value at the first 256
   numbers. */
VXL_API vxl_err vxl_functor_eval_typed(void *ob, qor_symbol *msg, long argc, qor_atom *argv, qor_atom *rv);
/* The default fixed and float32 entries, through the object's "evalfloat64". */
VXL_API int32_t vxl_functor_eval_fixed(void *ob, int32_t n, const int32_t *c);
VXL_API float vxl_functor_eval_float32(void *ob, int32_t n, const float *c);

/* ---- wrapper ---- */

/* Frees the held functor and holds a new one of the name (relaxed lookup);
   "INVP" for a null argument or a name that yields no functor, the wrapper
   then empty. */
VXL_API vxl_err vxl_functor_wrapper_init(vxl_functor_wrapper *w, void *ignored, qor_symbol *name);

/* ---- precision converters ----
   Evaluate through an entry of another precision: the first min(n, 256)
   coordinates are converted, the result converted back. Conversions into
   16.16 saturate and take NaN as 0. */
VXL_API int32_t vxl_functor_eval_fixed_with_float64(void *ob, long n, const int32_t *c, vxl_functor_float64_fn f);
VXL_API int32_t vxl_functor_eval_fixed_with_float32(void *ob, long n, const int32_t *c, vxl_functor_float32_fn f);
VXL_API float vxl_functor_eval_float32_with_float64(void *ob, long n, const float *c, vxl_functor_float64_fn f);
VXL_API float vxl_functor_eval_float32_with_fixed(void *ob, long n, const float *c, vxl_functor_fixed_fn f);
VXL_API double vxl_functor_eval_float64_with_fixed(void *ob, long n, const double *c, vxl_functor_fixed_fn f);
VXL_API double vxl_functor_eval_float64_with_float32(void *ob, long n, const double *c, vxl_functor_float32_fn f);

/* ---- combiners ----
   The product or sum of f over the coordinates; no coordinates give the
   empty product 1 or the empty sum 0. Fixed products are
   ((r >> 4) * (f >> 4)) >> 8 and fixed sums wrap. */
VXL_API int32_t vxl_functor_eval_fixed_with_scalar_product(void *ob, long n, const int32_t *c,
                                                           vxl_functor_scalar_fixed_fn f);
VXL_API float vxl_functor_eval_float32_with_scalar_product(void *ob, long n, const float *c,
                                                           vxl_functor_scalar_float32_fn f);
VXL_API double vxl_functor_eval_float64_with_scalar_product(void *ob, long n, const double *c,
                                                            vxl_functor_scalar_float64_fn f);
VXL_API int32_t vxl_functor_eval_fixed_with_scalar_sum(void *ob, long n, const int32_t *c,
                                                       vxl_functor_scalar_fixed_fn f);
VXL_API float vxl_functor_eval_float32_with_scalar_sum(void *ob, long n, const float *c,
                                                       vxl_functor_scalar_float32_fn f);
VXL_API double vxl_functor_eval_float64_with_scalar_sum(void *ob, long n, const double *c,
                                                        vxl_functor_scalar_float64_fn f);
/* Over a table of 65536 16.16 entries covering [0, 1): wrap takes each
   coordinate's fractional part, clip clamps it into the table. */
VXL_API int32_t vxl_functor_eval_fixed_with_lut_wrap_product(void *ob, long n, const int32_t *c,
                                                             const int32_t *table);
VXL_API int32_t vxl_functor_eval_fixed_with_lut_wrap_sum(void *ob, long n, const int32_t *c,
                                                         const int32_t *table);
VXL_API int32_t vxl_functor_eval_fixed_with_lut_clip_product(void *ob, long n, const int32_t *c,
                                                             const int32_t *table);
VXL_API int32_t vxl_functor_eval_fixed_with_lut_clip_sum(void *ob, long n, const int32_t *c,
                                                         const int32_t *table);

/* ---- combined array ---- */

/* Allocates n elements in each precision, contents unset; "INVP" for a null
   array, a negative or too large n, or a failed allocation. */
VXL_API vxl_err vxl_functor_combined_dynarray_init(vxl_functor_combined_dynarray *a, long n);
VXL_API vxl_err vxl_functor_combined_dynarray_destroy(vxl_functor_combined_dynarray *a);

VXL_END_DECLS

#endif
