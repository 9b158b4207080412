/* The compiled kernel record that generated matrix code builds, its
   parameter record, and the helpers that take matrices out of a list and
   compare their information records. Both records are an exchange format
   with code outside the library: their layout is fixed to the byte. */
#ifndef VEXIL_ZEG_H
#define VEXIL_ZEG_H

#include "vexil/export.h"
#include "vexil/matrix_info.h"

VXL_BEGIN_DECLS

#define VXL_ZEG_PARAM_MAX_VALUES 32

/* 536 bytes. */
typedef struct vxl_zeg_param {
    const char *name; /* set only in a kernel's records */
    int32_t index;
    int32_t count; /* values in use, 1 to 32 */
    float values[VXL_ZEG_PARAM_MAX_VALUES];
    float reserved[VXL_ZEG_PARAM_MAX_VALUES];
    float minimum[VXL_ZEG_PARAM_MAX_VALUES];
    float maximum[VXL_ZEG_PARAM_MAX_VALUES];
    int32_t has_minimum;
    int32_t has_maximum;
} vxl_zeg_param;

struct vxl_zeg_compiled_kernel;
/* Inputs and outputs are the list objects, or single matrices, that the
   operator received. */
typedef vxl_err (*vxl_zeg_perform_fn)(struct vxl_zeg_compiled_kernel *kernel, void *inputs, void *outputs);
typedef void (*vxl_zeg_destroy_fn)(struct vxl_zeg_compiled_kernel *kernel);
typedef void (*vxl_zeg_setparameter_fn)(struct vxl_zeg_compiled_kernel *kernel, int32_t index,
                                        const float *values);
typedef void (*vxl_zeg_getparameter_fn)(struct vxl_zeg_compiled_kernel *kernel, int32_t index, float **values);

/* 88 bytes, 64-bit little-endian. */
typedef struct vxl_zeg_compiled_kernel {
    void *compiler; /* the host compiler object that built it */
    int32_t input_count;
    int32_t output_count;
    const char **input_names;
    const char **output_names;
    int32_t param_count;
    vxl_zeg_param *params; /* param_count records */
    vxl_zeg_perform_fn perform;
    void *reserved;
    vxl_zeg_destroy_fn destroy;
    vxl_zeg_setparameter_fn setparameter; /* may be null */
    vxl_zeg_getparameter_fn getparameter; /* may be null */
} vxl_zeg_compiled_kernel;

/* The kernel's create function, which the compiler object answers to
   "getfunction" "create". */
typedef vxl_zeg_compiled_kernel *(*vxl_zeg_create_fn)(void *compiler);

/* A record with the defaults: index 0, count 1, values 0, minimum 0,
   maximum 1, no bounds in force, made with sysmem_newptr (free it with
   sysmem_freeptr). Null when there is no memory. */
VXL_API vxl_zeg_param *vxl_zeg_param_create(void);

/* Each answers 0 or "EROR"; a count below 1 answers 0 and touches nothing. */

/* Entry i becomes the list's item i; "EROR", with nothing stored, when the
   list holds fewer than n, else at the first item that is not a matrix
   (stored as null; the entries after it are not touched). */
VXL_API vxl_err vxl_matrix_list_get_matrices(void *list, long n, void **matrices);
/* The helpers below send nothing to an entry that is not a live matrix and
   answer "EROR" when there was one; the other entries are still served. */

/* "lock" 1 to every matrix, keeping each previous state (0 for an entry
   that is not a matrix). */
VXL_API vxl_err vxl_matrix_array_lock(void **matrices, long n, long *states);
/* Gives every matrix its stored state back and answers 0: the entries that
   are not matrices, such as those a failed lookup left null, are skipped. */
VXL_API vxl_err vxl_matrix_array_unlock(void **matrices, long n, const long *states);
/* "getinfo" into record i; the record of an entry that is not a matrix is
   left as it was. */
VXL_API vxl_err vxl_matrix_array_get_matrix_info(void **matrices, long n, vxl_matrix_info *info);
/* "getdata" into entry i; "EROR" also when a matrix has no data (null). */
VXL_API vxl_err vxl_matrix_array_get_data(void **matrices, long n, void **data);
/* 0 when plane count, type and dimension count are equal; sizes are not
   compared. */
VXL_API vxl_err vxl_matrix_info_equal_matrix_structure(const vxl_matrix_info *a, const vxl_matrix_info *b);
/* 0 when every one of n records has the reference's plane count (type;
   dimension count and size in each of those dimensions). */
VXL_API vxl_err vxl_matrix_info_uniform_planecount(const vxl_matrix_info *ref, long n, const vxl_matrix_info *info);
VXL_API vxl_err vxl_matrix_info_uniform_type(const vxl_matrix_info *ref, long n, const vxl_matrix_info *info);
VXL_API vxl_err vxl_matrix_info_uniform_dim(const vxl_matrix_info *ref, long n, const vxl_matrix_info *info);

/* Start-up: the patcher domain "vxl.zeg" (run by both class set-ups), the
   code-generation interface, and the code-generated matrix operators. */
VXL_API void vxl_zeg_domain_init(void);
VXL_API long vxl_zeg_interface_init(void);
VXL_API long vxl_zeg_init(void);

VXL_END_DECLS

#endif
