/* What the noise functors share: random tables drawn from a seed, the
   lattice hash of an integer point of any dimension and the lattice value
   lookup. Table sizes are powers of two from 1 to 65536; every build holds
   the library's generator lock across its reseed and its draws, so a table
   depends on its seed and size alone. */
#ifndef VEXIL_NOISE_H
#define VEXIL_NOISE_H

#include "vexil/functor.h"

VXL_BEGIN_DECLS

/* Largest table size a noise accepts. */
#define VXL_NOISE_MAX_TABLESIZE 65536
/* Largest permutation table: the simplex noise's is twice its size. */
#define VXL_NOISE_MAX_PERMUTATIONS (2 * VXL_NOISE_MAX_TABLESIZE)

/* Frees *table and fills a new one of t entries in 0 .. t - 1: t draws,
   then eleven shuffle passes. "INVP" for a null pointer, t outside 1 ..
   VXL_NOISE_MAX_PERMUTATIONS or no memory (*table is then null). */
VXL_API vxl_err vxl_functor_noise_permutations_init(int32_t **table, int32_t t, long seed);
/* t lattice values in [0, 1), multiples of 1 / t, into the three arrays.
   "INVP" for a null record, t outside 1 .. 65536 or no memory; a filler
   that fails stops the ones after it. */
VXL_API vxl_err vxl_functor_noise_lattice_init(vxl_functor_combined_dynarray *values, int32_t t, long seed);
/* Each frees *dst and fills count converted values of src. */
VXL_API vxl_err vxl_functor_noise_lattice_fixed_init(const double *src, int32_t **dst, int32_t count);
VXL_API vxl_err vxl_functor_noise_lattice_float32_init(const double *src, float **dst, int32_t count);
VXL_API vxl_err vxl_functor_noise_lattice_float64_init(const double *src, double **dst, int32_t count);

/* The table index (0 .. mask) of the lattice cell holding the point; 0 for
   n below 1 or a null table. Cells are taken modulo 2^32; NaN and infinite
   coordinates lie in cell 0. */
VXL_API int32_t vxl_functor_noise_hash_fixed_eval(int32_t n, const int32_t *coords, const int32_t *perm, int32_t mask);
VXL_API int32_t vxl_functor_noise_hash_float32_eval(int32_t n, const float *coords, const int32_t *perm, int32_t mask);
VXL_API int32_t vxl_functor_noise_hash_float64_eval(int32_t n, const double *coords, const int32_t *perm,
                                                    int32_t mask);
/* values[hash]: the lattice value of the cell; values[0] for n below 1. */
VXL_API int32_t vxl_functor_noise_lattice_fixed_eval(int32_t n, const int32_t *coords, const int32_t *perm,
                                                     const int32_t *values, int32_t mask);
VXL_API float vxl_functor_noise_lattice_float32_eval(int32_t n, const float *coords, const int32_t *perm,
                                                     const float *values, int32_t mask);
VXL_API double vxl_functor_noise_lattice_float64_eval(int32_t n, const double *coords, const int32_t *perm,
                                                      const double *values, int32_t mask);

/* Fills the wrapper with the functor "category.name" (or "name" when the
   category is null); when that fails and both are given, posts
   "vxl.functor.noise: unable to create evaluator object 'category.name'.".
   Returns the wrapper's error. */
VXL_API vxl_err vxl_functor_noise_evaluator_init(vxl_functor_wrapper *wrapper, qor_symbol *category,
                                                 qor_symbol *name);

/* The simplex noise's evaluation of one dimension (2, 3 or 4) at the first
   coordinates, before the output mapping; "EROR" as a number (1163022208.0
   in float32, 1163022162.0 in float64) for a null object or coordinates or
   fewer coordinates than the dimension. */
VXL_API float vxl_functor_noise_simplex_eval_float32_dim2(void *ob, int32_t n, const float *c);
VXL_API float vxl_functor_noise_simplex_eval_float32_dim3(void *ob, int32_t n, const float *c);
VXL_API float vxl_functor_noise_simplex_eval_float32_dim4(void *ob, int32_t n, const float *c);
VXL_API double vxl_functor_noise_simplex_eval_float64_dim2(void *ob, int32_t n, const double *c);
VXL_API double vxl_functor_noise_simplex_eval_float64_dim3(void *ob, int32_t n, const double *c);
VXL_API double vxl_functor_noise_simplex_eval_float64_dim4(void *ob, int32_t n, const double *c);

VXL_END_DECLS

#endif
