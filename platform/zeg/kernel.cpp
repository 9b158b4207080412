// The kernel evaluator. A program runs a chunk of cells at a time: each op
// works on a whole chunk of every plane, inputs are read at the output cell
// held to their extent, and a parameter of k values gives plane p its value
// min(p, k - 1). Cells never depend on their neighbours or their band, so a
// split run gives the bits of a single one.
#include "kernel.hpp"

#include "qor/qor.h"
#include "vexil/parallel.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zeg {

namespace {

// Evaluates a compiled program over matrices on the CPU. make_kernel() builds a record of names,
// parameters and function pointers around a shared program; perform() pins and checks the
// matrices, picks float or double for the whole run, and has evaluate_band() compute each output
// in bands of rows. Within a band the postfix code runs chunk by chunk on a stack of pointers,
// which may refer to scratch slots, to prepared constants or straight into an input matrix. Bands
// share only what they read, and each has its own scratch, so they can run at once. Parameter
// changes go into the kernel state, not the program, and take effect in later bands.
enum class elem { u8, s32, f32, f64 };

struct matrix_view {
    void *object;
    vxl_matrix_info info;
    char *data;
    elem type;
};

bool element_named(const qor_symbol *t, elem &e)
{
    // The position found is cast to elem, so the order must match that enum, as must the size
    // table in element_size().
    static const char *const names[] = {"char", "long", "float32", "float64"};
    for (size_t i = 0; t && i < std::size(names); ++i)
        if (!std::strcmp(t->s_name, names[i])) {
            e = elem(i);
            return true;
        }
    return false;
}

int64_t element_size(elem e)
{
    static const int64_t sizes[] = {1, 4, 4, 8};
    return sizes[int(e)];
}

// A record that says where every cell lies within its data.
bool sound(vxl_matrix_info &i, elem &e)
{
    if (!element_named(i.type, e) || i.planecount < 1 || i.planecount > VXL_MATRIX_MAX_PLANECOUNT ||
        i.dimcount < 1 || i.dimcount > VXL_MATRIX_MAX_DIMCOUNT || i.size < 1)
        return false;
    // last is the number of bytes up to the end of the furthest cell, and below the extent of
    // everything inside the current dimension, which the next stride may not undercut. For 4 char
    // planes at 320 by 240 with strides 4 and 1280, last goes 4, 1280, 307200 and must stay within
    // size. The overflow builtins reject strides whose product would wrap round and seem to fit.
    int64_t below = i.planecount * element_size(e), last = below;
    for (int64_t k = 0; k < i.dimcount; ++k) {
        const int64_t n = i.dim[k], stride = i.dimstride[k];
        if (n < 1 || stride < below || stride > i.size || __builtin_mul_overflow(n - 1, stride, &below) ||
            __builtin_add_overflow(last, below, &last) || last > i.size)
            return false;
        below = n * stride;
    }
    // Unused dimensions become one entry with stride 0, so the evaluator can index dim[1] and
    // dimstride[1] of a one-dimensional matrix without a special case.
    for (int64_t k = i.dimcount; k < VXL_MATRIX_MAX_DIMCOUNT; ++k) {
        i.dim[k] = 1;
        i.dimstride[k] = 0;
    }
    return true;
}

// The order counts: the class message is sent only once the pointer is known to be a live object.
bool is_matrix(void *o) { return o && object_islive(o) && object_method(o, gensym("class_vxl_matrix")); }

// The first `want` matrices of a list object, or the one matrix itself;
// fewer when it holds fewer.
std::vector<void *> matrices_of(void *o, size_t want)
{
    std::vector<void *> out;
    if (is_matrix(o)) {
        // A single matrix is taken before any list message is tried. List entries are not checked
        // here; view_of() refuses those that are not matrices.
        out.push_back(o);
    } else if (o && object_islive(o) && zgetfn(o, gensym("getsize"))) {
        const long n = long(intptr_t(object_method(o, gensym("getsize"))));
        for (long i = 0; i < n && out.size() < want; ++i)
            out.push_back(object_method(o, gensym("getindex"), reinterpret_cast<void *>(intptr_t(i))));
    }
    // Only matters when nothing is wanted, for a program that reads no input: the single matrix
    // was added without looking at the count.
    if (out.size() > want)
        out.resize(want);
    return out;
}

bool view_of(void *m, matrix_view &v)
{
    if (!is_matrix(m))
        return false;
    v.object = m;
    std::memset(&v.info, 0, sizeof v.info);
    object_method(m, gensym("getinfo"), &v.info);
    // Starts as null so that a matrix that supplies no address fails the test below.
    void *data = nullptr;
    object_method(m, gensym("getdata"), &data);
    v.data = static_cast<char *>(data);
    return v.data && sound(v.info, v.type);
}

// Owns all that the public record points to: name strings, pointer arrays and parameters. The
// record holds raw addresses into these vectors, so a state must not be copied, nor its vectors
// resized, once make_kernel() has filled the record. The program is shared and constant; params
// holds this kernel's own changeable values.
struct kernel_state {
    vxl_zeg_compiled_kernel record;
    std::shared_ptr<const program> prog;
    precision prec;
    std::vector<std::string> input_names, output_names;
    std::vector<const char *> input_ptrs, output_ptrs;
    std::vector<vxl_zeg_param> params;
};

kernel_state *state_of(vxl_zeg_compiled_kernel *k) { return static_cast<kernel_state *>(k->reserved); }

// ---- reading and writing elements ----

template <class T> T read_element(const char *at, elem e)
{
    switch (e) {
    case elem::u8:
        // Chars are scaled to 0 to 1: 255 reads as 1.0 and 128 as about 0.502. write_element()
        // multiplies by 255 again.
        return T(double(*reinterpret_cast<const uint8_t *>(at)) / 255.0);
    // Longs are not scaled. In a float run those beyond 2^24 may be rounded: 16777217 reads as
    // 16777216.
    case elem::s32: {
        int32_t v;
        std::memcpy(&v, at, 4);
        return T(v);
    }
    case elem::f32: {
        float v;
        std::memcpy(&v, at, 4);
        return T(v);
    }
    case elem::f64: {
        double v;
        std::memcpy(&v, at, 8);
        return T(v);
    }
    }
    return T(0);
}

// Integers saturate and NaN gives 0: chars round v * 255, longs truncate.
void write_element(char *at, elem e, double v)
{
    switch (e) {
    case elem::u8: {
        const double s = v * 255.0;
        *reinterpret_cast<uint8_t *>(at) = !(s > 0) ? 0 : s >= 255 ? 255 : uint8_t(s + 0.5);
        break;
    }
    case elem::s32: {
        const int32_t i = std::isnan(v)        ? 0
                          : v >= 2147483647.0  ? 2147483647
                          : v <= -2147483648.0 ? INT32_MIN
                                               : int32_t(v);
        std::memcpy(at, &i, 4);
        break;
    }
    case elem::f32: {
        const float f = float(v);
        std::memcpy(at, &f, 4);
        break;
    }
    case elem::f64:
        std::memcpy(at, &v, 8);
        break;
    }
}

// The matrix element type with the same layout as T, used to find the cases where data needs no
// conversion.
template <class T> constexpr elem elem_of() { return sizeof(T) == 4 ? elem::f32 : elem::f64; }

// ---- the ops over a chunk ----

template <class T, class F> void unary(T *r, const T *a, size_t n, F f)
{
    for (size_t i = 0; i < n; ++i)
        r[i] = f(a[i]);
}

template <class T, class F> void binary(T *r, const T *a, const T *b, size_t n, F f)
{
    for (size_t i = 0; i < n; ++i)
        r[i] = f(a[i], b[i]);
}

template <class T, class F> void ternary(T *r, const T *a, const T *b, const T *c, size_t n, F f)
{
    for (size_t i = 0; i < n; ++i)
        r[i] = f(a[i], b[i], c[i]);
}

template <class T> T truth(bool b) { return b ? T(1) : T(0); }

// r may be the same memory as a[0], since the result goes into the slot of the first operand. That
// works because each r[i] depends only on entry i of its operands; an op that looked at other
// entries would need a separate buffer.
template <class T> void apply(opcode code, T *r, const T *const *a, size_t n)
{
    switch (code) {
    case opcode::neg: return unary(r, a[0], n, [](T x) { return -x; });
    case opcode::lnot: return unary(r, a[0], n, [](T x) { return truth<T>(x == 0); });
    case opcode::abs: return unary(r, a[0], n, [](T x) { return std::fabs(x); });
    case opcode::floor: return unary(r, a[0], n, [](T x) { return std::floor(x); });
    case opcode::fract: return unary(r, a[0], n, [](T x) { return x - std::floor(x); });
    case opcode::sqrt: return unary(r, a[0], n, [](T x) { return std::sqrt(x); });
    case opcode::exp: return unary(r, a[0], n, [](T x) { return std::exp(x); });
    case opcode::log: return unary(r, a[0], n, [](T x) { return std::log(x); });
    case opcode::sin: return unary(r, a[0], n, [](T x) { return std::sin(x); });
    case opcode::cos: return unary(r, a[0], n, [](T x) { return std::cos(x); });
    case opcode::mul: return binary(r, a[0], a[1], n, [](T x, T y) { return x * y; });
    case opcode::div: return binary(r, a[0], a[1], n, [](T x, T y) { return x / y; });
    // The floored remainder, as GLSL's mod: -1 mod 3 is -1 - 3 * floor(-1/3) = 2, where fmod would
    // give -1.
    case opcode::mod: return binary(r, a[0], a[1], n, [](T x, T y) { return x - y * std::floor(x / y); });
    case opcode::add: return binary(r, a[0], a[1], n, [](T x, T y) { return x + y; });
    case opcode::sub: return binary(r, a[0], a[1], n, [](T x, T y) { return x - y; });
    case opcode::lt: return binary(r, a[0], a[1], n, [](T x, T y) { return truth<T>(x < y); });
    case opcode::le: return binary(r, a[0], a[1], n, [](T x, T y) { return truth<T>(x <= y); });
    case opcode::gt: return binary(r, a[0], a[1], n, [](T x, T y) { return truth<T>(x > y); });
    case opcode::ge: return binary(r, a[0], a[1], n, [](T x, T y) { return truth<T>(x >= y); });
    case opcode::eq: return binary(r, a[0], a[1], n, [](T x, T y) { return truth<T>(x == y); });
    case opcode::ne: return binary(r, a[0], a[1], n, [](T x, T y) { return truth<T>(x != y); });
    case opcode::land: return binary(r, a[0], a[1], n, [](T x, T y) { return truth<T>(x != 0 && y != 0); });
    case opcode::lor: return binary(r, a[0], a[1], n, [](T x, T y) { return truth<T>(x != 0 || y != 0); });
    // With NaN the comparison is false and x is returned, so a NaN second operand is ignored and a
    // NaN first one is kept. max behaves alike.
    case opcode::min: return binary(r, a[0], a[1], n, [](T x, T y) { return y < x ? y : x; });
    case opcode::max: return binary(r, a[0], a[1], n, [](T x, T y) { return y > x ? y : x; });
    // The edge comes first, as in GLSL. The negated test makes a NaN operand give 1.
    case opcode::step: return binary(r, a[0], a[1], n, [](T edge, T x) { return truth<T>(!(x < edge)); });
    case opcode::pow: return binary(r, a[0], a[1], n, [](T x, T y) { return std::pow(x, y); });
    case opcode::atan2: return binary(r, a[0], a[1], n, [](T y, T x) { return std::atan2(y, x); });
    case opcode::select: return ternary(r, a[0], a[1], a[2], n, [](T c, T x, T y) { return c != 0 ? x : y; });
    case opcode::clamp:
        return ternary(r, a[0], a[1], a[2], n, [](T x, T lo, T hi) {
            // Raised to lo first, then lowered to hi, so hi wins when the bounds are crossed:
            // clamp(5, 10, 2) gives m = 10 and then 2. A NaN x stays NaN.
            const T m = lo > x ? lo : x;
            return hi < m ? hi : m;
        });
    case opcode::mix: return ternary(r, a[0], a[1], a[2], n, [](T x, T y, T t) { return x + (y - x) * t; });
    case opcode::smoothstep:
        return ternary(r, a[0], a[1], a[2], n, [](T e0, T e1, T x) {
            T t = (x - e0) / (e1 - e0);
            // t is held to 0 to 1 before the cubic. With edges 0 and 1, x = 0.25 gives 0.0625 *
            // 2.5 = 0.15625.
            t = t < 0 ? T(0) : t > 1 ? T(1) : t;
            return t * t * (T(3) - T(2) * t);
        });
    default:
        return;
    }
}

// ---- one output over one band ----

// Cells of a chunk times planes stays near this many values.
constexpr int64_t chunk_values = 1024;

// What the bands of one output share. They only read it, and it must outlive them all.
struct run {
    const kernel_state *k;
    const output *out;
    std::vector<matrix_view> inputs;
    elem out_type;
};

template <class T>
void evaluate_band(run *r, int64_t dimcount, int64_t *dim, int64_t planecount, vxl_matrix_info *oinfo, void *odata,
                   vxl_parallel_band *band)
{
    const output &o = *r->out;
    const program &prog = *r->k->prog;
    // dim is the extent of this band, so rows may be fewer than the output's. The full height for
    // normy and dimy comes from the record below. Bands split rows only, so the width is already
    // the full one.
    const int64_t P = planecount, width = dim[0], rows = dimcount > 1 ? dim[1] : 1;
    // Four planes give 256 cells and 1024 values a chunk, three give 341 and 1023. With more
    // planes than chunk_values the division gives 0, hence at least one cell.
    const int64_t cells = std::max<int64_t>(1, chunk_values / P), values = cells * P;
    const int64_t full_dimx = width, full_dimy = dimcount > 1 ? band->record->dim[1] : 1;
    const int64_t esize = element_size(r->out_type);
    const bool fixed = r->k->prec == precision::fixed;
    // True when a chunk of results has exactly the bytes of the output row: same element type,
    // cells packed, and no rounding to do. Then the last op can write into the row itself.
    const bool direct = r->out_type == elem_of<T>() && oinfo->dimstride[0] == P * esize && !fixed;

    // One slot of a whole chunk for each stack level. The slots are local to the call, so bands
    // running together do not share scratch memory.
    std::vector<T> slots(std::max<size_t>(o.depth, 1) * size_t(values));
    // Values that are the same in every chunk: constants and parameters.
    std::vector<std::vector<T>> fixed_values(o.code.size());
    for (size_t i = 0; i < o.code.size(); ++i) {
        const op &c = o.code[i];
        if (c.code != opcode::constant && c.code != opcode::param)
            continue;
        std::vector<T> &f = fixed_values[i];
        f.resize(size_t(values));
        for (int64_t p = 0; p < P; ++p) {
            // For a parameter op the index belongs to params and may lie past the constants, so
            // the read is guarded; the value is replaced just below.
            T v = T(prog.constants.size() > c.index ? prog.constants[c.index] : 0);
            if (c.code == opcode::param) {
                const vxl_zeg_param &q = r->k->params[c.index];
                // Values are taken from the kernel state, not the program, so what setparameter()
                // stored is what a new band sees. With two values, plane 3 takes value 1.
                v = T(q.values[std::min<int64_t>(p, q.count - 1)]);
            }
            for (int64_t x = 0; x < cells; ++x)
                f[size_t(x * P + p)] = v;
        }
    }

    // Dimensions from the third up are walked as one counter h. For extents 3 and 2 there are 6
    // steps, and h = 4 splits into idx[2] = 4 % 3 = 1 and idx[3] = 1.
    int64_t hi_count = 1;
    for (int64_t d = 2; d < dimcount; ++d)
        hi_count *= dim[d];
    std::vector<const char *> in_rows(r->inputs.size());
    std::vector<const T *> stack(std::max<size_t>(o.depth, 1));
    for (int64_t h = 0; h < hi_count; ++h) {
        int64_t idx[VXL_MATRIX_MAX_DIMCOUNT] = {};
        for (int64_t d = 2, rest = h; d < dimcount; ++d) {
            idx[d] = rest % dim[d];
            rest /= dim[d];
        }
        for (int64_t y = 0; y < rows; ++y) {
            // odata already starts at the band's first row, so the output uses y, while inputs and
            // coordinates need the row within the whole output.
            const int64_t gy = band->rowoffset + y;
            char *orow = static_cast<char *>(odata) + y * oinfo->dimstride[1];
            for (int64_t d = 2; d < dimcount; ++d)
                orow += idx[d] * oinfo->dimstride[d];
            for (size_t i = 0; i < r->inputs.size(); ++i) {
                const vxl_matrix_info &ii = r->inputs[i].info;
                // Rows past the input's last repeat that row, and higher dimensions are held the
                // same way. idx is zero beyond the output's dimensions, so an input with more of
                // them is read at their first entry.
                const char *p = r->inputs[i].data + std::min(gy, ii.dim[1] - 1) * ii.dimstride[1];
                for (int64_t d = 2; d < ii.dimcount; ++d)
                    p += std::min(idx[d], ii.dim[d] - 1) * ii.dimstride[d];
                in_rows[i] = p;
            }
            for (int64_t x0 = 0; x0 < width; x0 += cells) {
                // The last chunk of a row may be shorter: a width of 600 with 256 cells a chunk
                // gives 256, 256 and 88.
                const int64_t nc = std::min(cells, width - x0);
                const size_t n = size_t(nc * P);
                size_t top = 0;
                for (size_t i = 0; i < o.code.size(); ++i) {
                    const op &c = o.code[i];
                    const int a = operands(c.code);
                    // Pops the operands, so stack[top] is the first of them and also the place for
                    // the result. For a, b, add, top goes from 2 to 0 and back to 1.
                    top -= size_t(a);
                    T *slot = &slots[top * size_t(values)];
                    const bool last = i + 1 == o.code.size();
                    // Only an op with operands goes straight to the row. Leaves leave their
                    // pointer on the stack and are copied after the loop.
                    T *target = last && direct && a > 0 ? reinterpret_cast<T *>(orow + x0 * P * esize) : slot;
                    switch (c.code) {
                    case opcode::constant:
                    case opcode::param:
                        // Points at the prepared chunk without copying. It must stay unchanged for
                        // later chunks, which holds because ops write to their slot or to the row,
                        // never through an operand pointer.
                        stack[top] = fixed_values[i].data();
                        break;
                    case opcode::input: {
                        const matrix_view &m = r->inputs[c.index];
                        const int64_t mp = m.info.planecount, s0 = m.info.dimstride[0], msize = element_size(m.type);
                        // The input can be used in place if it has the working type, the same
                        // plane count and packed cells, and if the chunk ends within its width, so
                        // that no cell has to be repeated.
                        if (m.type == elem_of<T>() && mp == P && s0 == P * msize && x0 + nc <= m.info.dim[0]) {
                            stack[top] = reinterpret_cast<const T *>(in_rows[c.index] + x0 * s0);
                            break;
                        }
                        for (int64_t x = 0; x < nc; ++x) {
                            // Cells past the right edge repeat the last one, and planes past the
                            // last repeat that plane, so a one-plane input feeds every plane of
                            // the output.
                            const char *cell = in_rows[c.index] + std::min(x0 + x, m.info.dim[0] - 1) * s0;
                            for (int64_t p = 0; p < P; ++p)
                                slot[x * P + p] = read_element<T>(cell + std::min(p, mp - 1) * msize, m.type);
                        }
                        stack[top] = slot;
                        break;
                    }
                    case opcode::coordinate:
                        for (int64_t x = 0; x < nc; ++x) {
                            const int64_t gx = x0 + x;
                            T v = 0;
                            switch (coord(c.index)) {
                            // The last cell gives exactly 1: in a width of 5, cell 2 is 2 / 4 =
                            // 0.5 and cell 4 is 1. A single cell gives 0 instead of dividing by
                            // zero.
                            case coord::normx: v = full_dimx > 1 ? T(gx) / T(full_dimx - 1) : T(0); break;
                            case coord::normy: v = full_dimy > 1 ? T(gy) / T(full_dimy - 1) : T(0); break;
                            case coord::cellx: v = T(gx); break;
                            case coord::celly: v = T(gy); break;
                            case coord::dimx: v = T(full_dimx); break;
                            case coord::dimy: v = T(full_dimy); break;
                            }
                            for (int64_t p = 0; p < P; ++p)
                                slot[x * P + p] = v;
                        }
                        stack[top] = slot;
                        break;
                    default:
                        apply<T>(c.code, target, &stack[top], n);
                        stack[top] = target;
                    }
                    ++top;
                }
                // Postfix code leaves its one result at the bottom of the stack. If the last op
                // wrote into the output row, that is where this points and nothing is left to
                // store.
                const T *res = stack[0];
                if (res == reinterpret_cast<const T *>(orow + x0 * P * esize))
                    continue;
                if (direct) {
                    std::memcpy(orow + x0 * P * esize, res, n * sizeof(T));
                    continue;
                }
                for (int64_t x = 0; x < nc; ++x) {
                    char *cell = orow + (x0 + x) * oinfo->dimstride[0];
                    for (int64_t p = 0; p < P; ++p) {
                        double v = double(res[x * P + p]);
                        if (fixed)
                            v = std::nearbyint(v * 65536.0) / 65536.0;
                        write_element(cell + p * esize, r->out_type, v);
                    }
                }
            }
        }
    }
}

using calc_fn = void (*)(vxl_parallel_record *);

// The library's row-band runner, in this process when the library is.
calc_fn library_runner()
{
    // Looked up once and kept, a failed lookup included: if the symbol is not there on the first
    // call, later calls keep to the single-band path.
    static const calc_fn f = reinterpret_cast<calc_fn>(dlsym(RTLD_DEFAULT, "vxl_parallel_ndim_calc"));
    return f;
}

template <class T> void run_output(run &r, matrix_view &out)
{
    vxl_parallel_record record{};
    // The record and the run live on the caller's stack, so the runner must have finished every
    // band before it returns.
    record.data = &r;
    record.dimcount = out.info.dimcount;
    record.dim = out.info.dim;
    record.planecount = out.info.planecount;
    record.count = 1;
    record.matrix[0] = {0, &out.info, out.data};
    record.fn = VXL_PARALLEL_NDIM_FN(evaluate_band<T>);
    if (calc_fn calc = library_runner()) {
        calc(&record);
        return;
    }
    // Without the runner, one band at row offset 0 covers the whole output, and evaluate_band()
    // works just as it does for a share of the rows.
    vxl_parallel_band band{&record, 1, 0, 0, 0, out.info.dim[0], out.info.dimcount > 1 ? out.info.dim[1] : 1};
    evaluate_band<T>(&r, record.dimcount, record.dim, record.planecount, &out.info, out.data, &band);
}

// Pins the matrices a run reads and writes ("lock" 1) and gives each its
// previous state back; handle data has an address only while pinned.
class pinned {
public:
    explicit pinned(const std::vector<void *> &matrices) : matrices_(matrices)
    {
        for (void *m : matrices_)
            states_.push_back(is_matrix(m) ? object_method(m, gensym("lock"), reinterpret_cast<void *>(1)) : nullptr);
    }
    ~pinned()
    {
        for (size_t i = 0; i < matrices_.size(); ++i)
            if (is_matrix(matrices_[i]))
                object_method(matrices_[i], gensym("lock"), states_[i]);
    }
    // A copy would give the lock states back a second time, and the first of the two to go would
    // unpin matrices still in use.
    pinned(const pinned &) = delete;
    pinned &operator=(const pinned &) = delete;

private:
    std::vector<void *> matrices_, states_;
};

vxl_err perform(vxl_zeg_compiled_kernel *kernel, void *inputs, void *outputs)
{
    kernel_state *k = state_of(kernel);
    const program &prog = *k->prog;
    const size_t need = prog.inputs_read();
    // Too few inputs is an error, but fewer output matrices than outputs is not: the outputs
    // without a matrix are just not computed.
    std::vector<void *> in = matrices_of(inputs, need), out = matrices_of(outputs, prog.outputs.size());
    if (in.size() < need || out.empty())
        return VXL_ERR_GENERIC;
    std::vector<void *> all = in;
    all.insert(all.end(), out.begin(), out.end());
    // Must come before view_of(), which takes the data addresses, and must last until the runs are
    // over. As a local it also unpins on the early error return.
    const pinned pins(all);
    std::vector<matrix_view> views(all.size());
    // One precision serves the whole run. In automatic mode a single float64 matrix, input or
    // output, makes every output run in double; the fixed and float32 modes always run in float.
    bool wide = k->prec == precision::float64;
    for (size_t i = 0; i < all.size(); ++i) {
        // All matrices are checked before any is written, so a bad one leaves the outputs as they
        // were.
        if (!view_of(all[i], views[i]))
            return VXL_ERR_GENERIC;
        wide = wide || (k->prec == precision::automatic && views[i].type == elem::f64);
    }
    const std::vector<matrix_view> in_views(views.begin(), views.begin() + long(in.size()));
    for (size_t i = 0; i < out.size(); ++i) {
        matrix_view &o = views[in.size() + i];
        // The inputs are handed over apart from the output, whose extents may differ from theirs;
        // evaluate_band() holds its reads to each input's own extent.
        run r{k, &prog.outputs[i], in_views, o.type};
        if (wide)
            run_output<double>(r, o);
        else
            run_output<float>(r, o);
    }
    return VXL_ERR_NONE;
}

// The record is a member of the state, so deleting the state frees the record as well, and the
// caller's pointer ends with it.
void destroy(vxl_zeg_compiled_kernel *kernel) { delete state_of(kernel); }

void setparameter(vxl_zeg_compiled_kernel *kernel, int32_t index, const float *values)
{
    kernel_state *k = state_of(kernel);
    if (index < 0 || size_t(index) >= k->params.size() || !values)
        return;
    vxl_zeg_param &q = k->params[size_t(index)];
    // Copies as many floats as the parameter has values, so the caller must supply at least that
    // many. The bounds are not applied here.
    std::memcpy(q.values, values, size_t(q.count) * sizeof(float));
}

void getparameter(vxl_zeg_compiled_kernel *kernel, int32_t index, float **values)
{
    kernel_state *k = state_of(kernel);
    // Gives the address of the kernel's own values, not a copy, so it lasts only as long as the
    // kernel. An index out of range gives null.
    if (values)
        *values = index >= 0 && size_t(index) < k->params.size() ? k->params[size_t(index)].values : nullptr;
}

void fill_bounds(float *to, const std::vector<double> &from, int32_t &has)
{
    // The flag tells whether the program gave a bound at all; without one the array keeps what the
    // caller put there.
    has = from.empty() ? 0 : 1;
    for (size_t i = 0; i < from.size() && i < max_values; ++i)
        to[i] = float(from[i]);
}

} // namespace

bool precision_named(const char *word, precision &p)
{
    // The position is cast to precision, so the order must match that enum. A null or unknown word
    // returns false and leaves p alone.
    static const char *const names[] = {"auto", "fixed", "float32", "float64"};
    for (size_t i = 0; word && i < std::size(names); ++i)
        if (!std::strcmp(word, names[i])) {
            p = precision(i);
            return true;
        }
    return false;
}

vxl_zeg_compiled_kernel *make_kernel(void *compiler, std::shared_ptr<const program> p, precision prec)
{
    auto *k = new kernel_state{};
    k->prog = std::move(p);
    k->prec = prec;
    for (const std::string &s : k->prog->inputs)
        k->input_names.push_back(s);
    for (const output &o : k->prog->outputs)
        k->output_names.push_back(o.name);
    // The pointers are taken in a second pass, when the name vectors no longer grow. Growing could
    // move the strings, and short ones hold their characters inside, so earlier pointers would
    // dangle.
    for (const std::string &s : k->input_names)
        k->input_ptrs.push_back(s.c_str());
    for (const std::string &s : k->output_names)
        k->output_ptrs.push_back(s.c_str());
    k->params.resize(k->prog->params.size());
    for (size_t i = 0; i < k->params.size(); ++i) {
        const param &src = k->prog->params[i];
        vxl_zeg_param &q = k->params[i];
        // Points into the program's string, which stays alive because the state holds a share of
        // the program.
        q.name = src.name.c_str();
        q.index = int32_t(i);
        q.count = int32_t(src.values.size());
        for (size_t v = 0; v < src.values.size(); ++v)
            q.values[v] = float(src.values[v]);
        // An upper bound of 1 is in place before fill_bounds() runs, so values the program does
        // not give stay at 1 and lower bounds stay at 0.
        std::fill(std::begin(q.maximum), std::end(q.maximum), 1.0f);
        fill_bounds(q.minimum, src.minimum, q.has_minimum);
        fill_bounds(q.maximum, src.maximum, q.has_maximum);
    }
    vxl_zeg_compiled_kernel &r = k->record;
    r.compiler = compiler;
    r.input_count = int32_t(k->input_ptrs.size());
    r.output_count = int32_t(k->output_ptrs.size());
    r.input_names = k->input_ptrs.data();
    r.output_names = k->output_ptrs.data();
    r.param_count = int32_t(k->params.size());
    r.params = k->params.data();
    r.perform = perform;
    // Leads from the public record back to the state; perform, destroy and the parameter functions
    // all find it through this field.
    r.reserved = k;
    r.destroy = destroy;
    r.setparameter = setparameter;
    r.getparameter = getparameter;
    return &r;
}

} // namespace zeg
