/* Parallel n-dimensional calculation: a function run over whole matrices,
   cut along dimension 1 into row bands on worker threads when the matrices
   are large enough; the worker pools and tasks that run the bands; and the
   settings that govern splitting. */
#ifndef VEXIL_PARALLEL_H
#define VEXIL_PARALLEL_H

#include "vexil/matrix_info.h"

VXL_BEGIN_DECLS

#define VXL_PARALLEL_MAX_MATRICES 32
/* Workers of one task, thread slots of one pool. */
#define VXL_PARALLEL_MAX_WORKERS 8

/* Matrix flag: hand the matrix to every band whole instead of cutting it. */
enum { VXL_PARALLEL_WHOLE = 1 };

/* ---- settings ----
   Written by the settings kernel, read at each calculation. They are single
   words read atomically (relaxed); writers on other threads store them the
   same way. */

/* Non-zero: split large calculations. 1 at start-up when there are at least
   two processors. */
VXL_API extern int64_t _vxl_parallel;
/* Workers of the shared task, 0 to 8; 0 takes the processor count. The
   processor count at start-up. Change it with vxl_parallel_setthreadcount. */
VXL_API extern int64_t _vxl_parallelthreads;
/* Smallest cell count that is split; 10000. */
VXL_API extern int64_t _vxl_parallelthresh;
/* Non-zero: post a console line per calculation and per band. */
VXL_API extern int64_t _vxl_paralleldebug;

/* Stores n clamped to 0..8 as the thread count and discards the shared task,
   so that the next split calculation makes a new one with that count. A task
   that a calculation is running is freed when that calculation ends. */
VXL_API void vxl_parallel_setthreadcount(long n);

/* Step 18 of the object initialisation: makes the pools and sets the
   defaults of _vxl_parallel and _vxl_parallelthreads; later calls do
   nothing. Returns 0. */
VXL_API long vxl_parallel_utils_init(void);

/* ---- the calculation ---- */

struct vxl_parallel_record;

/* The n-dimensional function. Called as (data, dimcount, dim, planecount,
   then info and data pointer of each matrix in order, then the band record),
   all pointer-sized words, 32 in all: with k matrices the band record is
   argument 5 + 2k, so a function that reads it takes at most 13 matrices.
   Store a function with VXL_PARALLEL_NDIM_FN. */
typedef void (*vxl_parallel_ndim_fn)(void *data, int64_t dimcount, int64_t *dim, int64_t planecount,
                                     ...);
#define VXL_PARALLEL_NDIM_FN(f) ((vxl_parallel_ndim_fn)(void (*)(void))(f))

typedef struct vxl_parallel_matrix {
    int64_t flags; /* VXL_PARALLEL_WHOLE */
    vxl_matrix_info *info;
    void *data; /* first byte of the matrix */
} vxl_parallel_matrix;

/* Filled by the caller, read by every band, never written while it runs. */
typedef struct vxl_parallel_record {
    int64_t flags; /* 0; not read */
    void *data;    /* the function's first argument */
    int64_t dimcount;
    int64_t *dim; /* 32 extents */
    int64_t planecount;
    int64_t count; /* matrices in use below */
    vxl_parallel_matrix matrix[VXL_PARALLEL_MAX_MATRICES];
    vxl_parallel_ndim_fn fn;
} vxl_parallel_record;

/* The function's last argument: which rows of dimension 1 this call sees. */
typedef struct vxl_parallel_band {
    vxl_parallel_record *record;
    int64_t workercount; /* 1 on the single path */
    int64_t workerid;
    int64_t reserved;
    int64_t rowoffset;
    int64_t dim0;
    int64_t rows;
} vxl_parallel_band;

/* Runs the function once on the calling thread, or, when parallel processing
   is on, dimcount >= 2, dim[1] >= 2 and the cell count reaches the
   threshold, once per band of rows, the calling thread computing the last
   band; returns when every band is done. In a band, the extents' dim[1] is
   the band's rows, and each matrix not marked whole has its data pointer at
   the band's first row and its record's dim[1] cut to the rows it has there.
   A split calculation already running elsewhere makes this one run on the
   calling thread in one call. */
VXL_API void vxl_parallel_ndim_calc(vxl_parallel_record *record);

/* Fill a record with 1 to 4 matrices; the flags come after all the records
   and data pointers. */
VXL_API void vxl_parallel_ndim_simplecalc1(vxl_parallel_ndim_fn fn, void *data, int64_t dimcount,
                                           int64_t *dim, int64_t planecount, vxl_matrix_info *info1,
                                           void *data1, int64_t flags1);
VXL_API void vxl_parallel_ndim_simplecalc2(vxl_parallel_ndim_fn fn, void *data, int64_t dimcount,
                                           int64_t *dim, int64_t planecount, vxl_matrix_info *info1,
                                           void *data1, vxl_matrix_info *info2, void *data2,
                                           int64_t flags1, int64_t flags2);
VXL_API void vxl_parallel_ndim_simplecalc3(vxl_parallel_ndim_fn fn, void *data, int64_t dimcount,
                                           int64_t *dim, int64_t planecount, vxl_matrix_info *info1,
                                           void *data1, vxl_matrix_info *info2, void *data2,
                                           vxl_matrix_info *info3, void *data3, int64_t flags1,
                                           int64_t flags2, int64_t flags3);
VXL_API void vxl_parallel_ndim_simplecalc4(vxl_parallel_ndim_fn fn, void *data, int64_t dimcount,
                                           int64_t *dim, int64_t planecount, vxl_matrix_info *info1,
                                           void *data1, vxl_matrix_info *info2, void *data2,
                                           vxl_matrix_info *info3, void *data3,
                                           vxl_matrix_info *info4, void *data4, int64_t flags1,
                                           int64_t flags2, int64_t flags3, int64_t flags4);

/* ---- worker pools and tasks ----
   Host classes "parallel_task" and "parallel_worker" in the namespace
   "nobox". A task of N workers runs workers 0 to N - 2 on the threads of one
   of three pools (low, medium, high priority; 8 slots each, threads started
   on first use) and worker N - 1 on the calling thread. A pool serves one
   task at a time: a task executed while another runs on its pool runs all
   its workers on the calling thread. */

struct parallel_worker;
typedef void (*parallel_workerproc)(struct parallel_worker *worker);

typedef struct parallel_task {
    qor_object ob;
    void *obex;
    void *data;
    parallel_workerproc workerproc;
    int64_t workercount; /* 1 to 8 */
    qor_linklist *workers; /* in id order, owned */
    char priority;         /* 8 high pool, 4 medium, any other value low */
    char benchmark;        /* record begin and end times */
    int64_t iteration;     /* free for the task's user */
    double begintime;      /* milliseconds */
    double endtime;
    int64_t cancel;
} parallel_task;

typedef struct parallel_worker {
    qor_object ob;
    void *obex;
    void *data;
    parallel_workerproc workerproc;
    parallel_task *task;
    int64_t id;
    double begintime;
    double endtime;
} parallel_worker;

/* A count below 1 takes the processor count; at most 8. Null for a null
   procedure or when allocation fails. */
VXL_API parallel_task *parallel_task_new(void *data, parallel_workerproc proc, int64_t count);
/* Runs every worker and returns when all are done; 0. */
VXL_API long parallel_task_execute(parallel_task *task);
VXL_API long parallel_task_cancel(parallel_task *task);
/* Set the procedure or data of the task and of each of its workers. */
VXL_API long parallel_task_workerproc(parallel_task *task, parallel_workerproc proc);
VXL_API long parallel_task_data(parallel_task *task, void *data);
/* Posts the times of the last execution. */
VXL_API void parallel_task_benchprint(parallel_task *task);
VXL_API parallel_worker *parallel_worker_new(void *data, parallel_workerproc proc,
                                             parallel_task *task);
VXL_API long parallel_worker_execute(parallel_worker *worker);
VXL_API long parallel_processorcount(void);

VXL_END_DECLS

#endif
