// The parallel n-dimensional calculation: one call on the calling thread, or
// row bands of dimension 1 run by the shared task on the low pool.
#include "vexil/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <mutex>

static_assert(sizeof(vxl_parallel_matrix) == 24);
static_assert(offsetof(vxl_parallel_record, flags) == 0);
static_assert(offsetof(vxl_parallel_record, data) == 8);
static_assert(offsetof(vxl_parallel_record, dimcount) == 16);
static_assert(offsetof(vxl_parallel_record, dim) == 24);
static_assert(offsetof(vxl_parallel_record, planecount) == 32);
static_assert(offsetof(vxl_parallel_record, count) == 40);
static_assert(offsetof(vxl_parallel_record, matrix) == 48);
static_assert(offsetof(vxl_parallel_record, fn) == 48 + 24 * VXL_PARALLEL_MAX_MATRICES);
static_assert(sizeof(vxl_parallel_record) == 56 + 24 * VXL_PARALLEL_MAX_MATRICES);
static_assert(offsetof(vxl_parallel_band, rowoffset) == 32);
static_assert(sizeof(vxl_parallel_band) == 56);

extern "C" {
VXL_API int64_t _vxl_parallel = 0;
VXL_API int64_t _vxl_parallelthreads = 0;
VXL_API int64_t _vxl_parallelthresh = 10000;
VXL_API int64_t _vxl_paralleldebug = 0;
}

namespace vxl {
void parallel_init(); // parallel_pool.cpp
}

namespace {

constexpr int max_dims = VXL_MATRIX_MAX_DIMCOUNT;
// The function takes 32 words: data, dimcount, dim and planecount, then the
// matrices' pairs and the band record in the remaining 28.
constexpr int pair_words = 28;
constexpr int max_pairs = pair_words / 2;

int64_t setting(int64_t &s)
{
    return std::atomic_ref<int64_t>(s).load(std::memory_order_relaxed);
}

void store_setting(int64_t &s, int64_t v)
{
    std::atomic_ref<int64_t>(s).store(v, std::memory_order_relaxed);
}

// The shared task and who uses it. A calculation marks it busy for its whole
// run; a second calculation meanwhile (another thread, or a band that
// calculates again) takes the single path instead of sharing its bands.
std::mutex task_mutex;
parallel_task *shared_task = nullptr; // _vxl_parallel_task
bool task_busy = false;
bool task_discarded = false; // "parallelthreads" arrived while busy: free it at the end

using wide_fn = void (*)(void *, int64_t, int64_t *, int64_t, void *, void *, void *, void *, void *,
                         void *, void *, void *, void *, void *, void *, void *, void *, void *, void *,
                         void *, void *, void *, void *, void *, void *, void *, void *, void *, void *,
                         void *, void *, void *);

int64_t matrices_in(const vxl_parallel_record *r)
{
    return std::clamp<int64_t>(r->count, 0, max_pairs);
}

void call_fn(const vxl_parallel_record *r, int64_t *dim, vxl_matrix_info *const *info, void *const *data,
             vxl_parallel_band *band)
{
    void *w[pair_words] = {};
    int n = 0;
    for (int64_t i = 0; i < matrices_in(r); ++i) {
        w[n++] = info[i];
        w[n++] = data[i];
    }
    if (n < pair_words)
        w[n] = band;
    auto f = reinterpret_cast<wide_fn>(reinterpret_cast<void (*)()>(r->fn));
    f(r->data, r->dimcount, dim, r->planecount, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9],
      w[10], w[11], w[12], w[13], w[14], w[15], w[16], w[17], w[18], w[19], w[20], w[21], w[22], w[23],
      w[24], w[25], w[26], w[27]);
}

// Saturates instead of overflowing, keeping the sign of the true product.
int64_t cells_of(const vxl_parallel_record *r)
{
    int64_t cells = 1;
    for (int64_t i = 0; i < std::min<int64_t>(r->dimcount, max_dims); ++i) {
        const bool negative = (cells < 0) != (r->dim[i] < 0);
        if (__builtin_mul_overflow(cells, r->dim[i], &cells))
            cells = negative ? INT64_MIN : INT64_MAX;
    }
    return cells;
}

void vxl_parallel_ndim_single(vxl_parallel_record *r)
{
    vxl_matrix_info *info[max_pairs];
    void *data[max_pairs];
    for (int64_t i = 0; i < matrices_in(r); ++i) {
        info[i] = r->matrix[i].info;
        data[i] = r->matrix[i].data;
    }
    vxl_parallel_band band{r, 1, 0, 0, 0, r->dim ? r->dim[0] : 0, r->dim ? r->dim[1] : 0};
    call_fn(r, r->dim, info, data, &band);
    if (setting(_vxl_paralleldebug))
        object_post(nullptr, "parallel single");
}

// Points a matrix cut into bands at the band's rows. A matrix with fewer rows
// than the calculation keeps within its own: its pointer never passes its last
// row, and its record holds only the rows it has from the band's offset on.
// A row stride of 0 addresses the same row whatever the offset.
void cut(vxl_matrix_info &info, void *&data, int64_t rowoffset, int64_t rows)
{
    const int64_t have = std::max<int64_t>(info.dim[1], 0);
    const int64_t stride = info.dimstride[1];
    if (data)
        data = static_cast<char *>(data) + std::min(rowoffset, have) * stride;
    info.dim[1] = stride == 0 ? std::min(have, rows) : std::clamp<int64_t>(have - rowoffset, 0, rows);
}

void vxl_parallel_ndim_multi(parallel_worker *w)
{
    auto *r = static_cast<vxl_parallel_record *>(w->data);
    const int64_t n = w->task->workercount, id = w->id;
    int64_t dim[max_dims];
    std::copy(r->dim, r->dim + max_dims, dim);
    const int64_t b = dim[1] / n;
    const int64_t rowoffset = id * b;
    const int64_t rows = id < n - 1 ? b : dim[1] - rowoffset;
    dim[1] = rows;
    if (setting(_vxl_paralleldebug))
        object_post(nullptr, "wid %lld, dim %lld, offset %lld", static_cast<long long>(id),
                    static_cast<long long>(rows), static_cast<long long>(rowoffset));
    vxl_parallel_band band{r, n, id, 0, rowoffset, dim[0], rows};
    vxl_matrix_info copies[max_pairs];
    vxl_matrix_info *info[max_pairs];
    void *data[max_pairs];
    for (int64_t i = 0; i < matrices_in(r); ++i) {
        const vxl_parallel_matrix &m = r->matrix[i];
        info[i] = m.info;
        data[i] = m.data;
        if (m.info && !(m.flags & VXL_PARALLEL_WHOLE)) {
            copies[i] = *m.info;
            cut(copies[i], data[i], rowoffset, rows);
            info[i] = &copies[i];
        }
    }
    if (rows > 0)
        call_fn(r, dim, info, data, &band);
}

// The shared task for this calculation, marked busy; null when another
// calculation holds it or it cannot be made.
parallel_task *take_task(vxl_parallel_record *r)
{
    std::lock_guard<std::mutex> guard(task_mutex);
    if (task_busy)
        return nullptr;
    if (!shared_task)
        shared_task = parallel_task_new(r, vxl_parallel_ndim_multi, setting(_vxl_parallelthreads));
    task_busy = shared_task != nullptr;
    return shared_task;
}

void give_back_task()
{
    parallel_task *stale = nullptr;
    {
        std::lock_guard<std::mutex> guard(task_mutex);
        task_busy = false;
        if (task_discarded) {
            stale = shared_task;
            shared_task = nullptr;
            task_discarded = false;
        }
    }
    if (stale)
        object_free(stale);
}

// The record of a convenience call, built on the caller's stack.
void simplecalc(vxl_parallel_ndim_fn fn, void *data, int64_t dimcount, int64_t *dim, int64_t planecount,
                std::initializer_list<vxl_parallel_matrix> matrices)
{
    vxl_parallel_record r{};
    r.data = data;
    r.dimcount = dimcount;
    r.dim = dim;
    r.planecount = planecount;
    r.count = int64_t(matrices.size());
    std::copy(matrices.begin(), matrices.end(), r.matrix);
    r.fn = fn;
    vxl_parallel_ndim_calc(&r);
}

} // namespace

extern "C" {

VXL_API void vxl_parallel_ndim_calc(vxl_parallel_record *r)
{
    if (!r || !r->fn)
        return;
    // Small, single-row and one-dimensional work stays on this thread.
    if (!r->dim || !setting(_vxl_parallel) || r->dimcount < 2 || r->dim[1] < 2 ||
        cells_of(r) < setting(_vxl_parallelthresh)) {
        vxl_parallel_ndim_single(r);
        return;
    }
    parallel_task *task = take_task(r);
    if (!task) {
        vxl_parallel_ndim_single(r);
        return;
    }
    parallel_task_data(task, r);
    parallel_task_workerproc(task, vxl_parallel_ndim_multi);
    parallel_task_execute(task);
    give_back_task();
}

VXL_API void vxl_parallel_ndim_simplecalc1(vxl_parallel_ndim_fn fn, void *data, int64_t dimcount, int64_t *dim,
                                           int64_t planecount, vxl_matrix_info *info1, void *data1,
                                           int64_t flags1)
{
    simplecalc(fn, data, dimcount, dim, planecount, {{flags1, info1, data1}});
}

VXL_API void vxl_parallel_ndim_simplecalc2(vxl_parallel_ndim_fn fn, void *data, int64_t dimcount, int64_t *dim,
                                           int64_t planecount, vxl_matrix_info *info1, void *data1,
                                           vxl_matrix_info *info2, void *data2, int64_t flags1, int64_t flags2)
{
    simplecalc(fn, data, dimcount, dim, planecount, {{flags1, info1, data1}, {flags2, info2, data2}});
}

VXL_API void vxl_parallel_ndim_simplecalc3(vxl_parallel_ndim_fn fn, void *data, int64_t dimcount, int64_t *dim,
                                           int64_t planecount, vxl_matrix_info *info1, void *data1,
                                           vxl_matrix_info *info2, void *data2, vxl_matrix_info *info3,
                                           void *data3, int64_t flags1, int64_t flags2, int64_t flags3)
{
    simplecalc(fn, data, dimcount, dim, planecount,
               {{flags1, info1, data1}, {flags2, info2, data2}, {flags3, info3, data3}});
}

VXL_API void vxl_parallel_ndim_simplecalc4(vxl_parallel_ndim_fn fn, void *data, int64_t dimcount, int64_t *dim,
                                           int64_t planecount, vxl_matrix_info *info1, void *data1,
                                           vxl_matrix_info *info2, void *data2, vxl_matrix_info *info3,
                                           void *data3, vxl_matrix_info *info4, void *data4, int64_t flags1,
                                           int64_t flags2, int64_t flags3, int64_t flags4)
{
    simplecalc(fn, data, dimcount, dim, planecount,
               {{flags1, info1, data1}, {flags2, info2, data2}, {flags3, info3, data3}, {flags4, info4, data4}});
}

VXL_API long vxl_parallel_utils_init(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        vxl::parallel_init();
        const long n = parallel_processorcount();
        store_setting(_vxl_parallelthreads, n);
        if (n >= 2)
            store_setting(_vxl_parallel, 1);
    });
    return 0;
}

VXL_API void vxl_parallel_setthreadcount(long n)
{
    store_setting(_vxl_parallelthreads, std::clamp<long>(n, 0, VXL_PARALLEL_MAX_WORKERS));
    parallel_task *old = nullptr;
    {
        std::lock_guard<std::mutex> guard(task_mutex);
        if (task_busy) {
            task_discarded = true;
        } else {
            old = shared_task;
            shared_task = nullptr;
        }
    }
    if (old)
        object_free(old);
}

} // extern "C"
