// Every conversion path of the copy against a plain walker that takes each
// destination cell on its own: the results must be identical bytes. The
// copy runs only the widest vector unit's converters, and the library keeps
// the units to itself, so the plan and the units are compiled in here too
// (like them, without fused products).
#include "matrix/frommatrix_2d.cpp"
#include "matrix/frommatrix_units.cpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The symbols are pointers known at run time and cannot be case labels, so the walker switches on
// this enum instead.
enum class ty { c, l, f, d };

ty kind(qor_symbol *t)
{
    // Whatever is not char, long or float32 counts as d, so a symbol outside the four types would
    // be taken for float64.
    return t == _vxl_sym_char ? ty::c : t == _vxl_sym_long ? ty::l : t == _vxl_sym_float32 ? ty::f : ty::d;
}

int64_t esize(ty t)
{
    return t == ty::c ? 1 : t == ty::d ? 8 : 4;
}

qor_symbol *sym(ty t)
{
    return t == ty::c ? _vxl_sym_char : t == ty::l ? _vxl_sym_long : t == ty::f ? _vxl_sym_float32 : _vxl_sym_float64;
}

// A record laid out as a matrix lays out its storage, and exactly its bytes,
// so that a stray read or write shows under AddressSanitizer.
struct grid {
    vxl_matrix_info info{};
    std::vector<unsigned char> bytes;

    // The first dimension is rounded up to 16 bytes unless tight, and higher strides inherit that.
    // Three char planes by 331 cells take 993 bytes, so dimstride[1] is 1008. Tight rows of 5
    // cells with 4 char planes stay at 20 bytes, where padded ones take 32.
    grid(ty t, int64_t planes, std::vector<int64_t> dims, bool tight = false)
    {
        info.type = sym(t);
        info.planecount = planes;
        info.dimcount = int64_t(dims.size());
        info.flags = tight ? VXL_MATRIX_DATA_PACK_TIGHT : 0;
        // Dimensions that a shape does not name count as 1, so a source with fewer dimensions than
        // the destination can still be asked for its higher extents.
        std::fill(std::begin(info.dim), std::end(info.dim), 1);
        int64_t step = planes * esize(t);
        for (size_t k = 0; k < dims.size(); ++k) {
            info.dim[k] = dims[k];
            info.dimstride[k] = step;
            step *= dims[k];
            if (k == 0 && !tight)
                step = (step + 15) / 16 * 16;
        }
        info.size = step;
        bytes.assign(size_t(step), 0);
    }
    char *data() { return reinterpret_cast<char *>(bytes.data()); }
};

// Deterministic contents of every element, padding included; floats range
// past 0 to 1 on both sides, longs past 0 to 255.
void fill(grid &g, unsigned seed)
{
    const ty t = kind(g.info.type);
    // Counts elements over the whole allocation, so padding gets contents too and a converter that
    // reads it picks up values that do not belong to a cell.
    const int64_t n = g.info.size / esize(t);
    for (int64_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the contents are the same on each
        // run.
        const unsigned v = unsigned(i) * 2654435761u + seed * 40503u;
        char *p = g.data() + i * esize(t);
        // Runs from -0.5 to 1.5. Where v is a multiple of 7 the float types take 300 times that,
        // from -150 to 450, which reaches far into both clamps.
        const double x = double(v % 1601) / 800.0 - 0.5;
        switch (t) {
        case ty::c: *reinterpret_cast<uint8_t *>(p) = uint8_t(v >> 7); break;
        case ty::l: *reinterpret_cast<int32_t *>(p) = int32_t(v % 2001) - 1000; break;
        case ty::f: *reinterpret_cast<float *>(p) = float(v % 7 ? x : x * 300); break;
        case ty::d: *reinterpret_cast<double *>(p) = v % 7 ? x : x * 300; break;
        }
    }
}

// ---- the reference: the rules of the copy, one destination cell at a time ----

double read(ty t, const char *p)
{
    switch (t) {
    case ty::c: return *reinterpret_cast<const uint8_t *>(p);
    case ty::l: return *reinterpret_cast<const int32_t *>(p);
    case ty::f: return *reinterpret_cast<const float *>(p);
    default: return *reinterpret_cast<const double *>(p);
    }
}

// Keeps the low 8 bits and does not clamp: 300 becomes 44 and -1 becomes 255.
void write_char(char *p, int64_t v) { *reinterpret_cast<uint8_t *>(p) = uint8_t(v & 0xFF); }
void write_long(char *p, int64_t v) { *reinterpret_cast<int32_t *>(p) = int32_t(v); }
void write_f32(char *p, double v) { *reinterpret_cast<float *>(p) = float(v); }
void write_f64(char *p, double v) { *reinterpret_cast<double *>(p) = v; }

// Straight and nearest cells.
void put(ty dt, char *dp, ty st, const char *sp)
{
    const double v = read(st, sp);
    switch (dt) {
    case ty::c:
        if (st == ty::f) {
            // Reads the float again to multiply in single precision, because the product in double
            // can truncate to another integer. The clamps come first, and 0.5 gives 127.5 and then
            // 127.
            const float x = *reinterpret_cast<const float *>(sp);
            write_char(dp, x > 1 ? 255 : x < 0 ? 0 : int64_t(x * 255.0f));
        } else if (st == ty::d)
            write_char(dp, v > 1 ? 255 : v < 0 ? 0 : int64_t(v * 255.0));
        else
            write_char(dp, int64_t(v));
        break;
    case ty::l: write_long(dp, int64_t(v)); break;
    // Char sources are scaled to the range 0 to 1, while a long goes over at face value, so 3
    // becomes 3.0.
    case ty::f: write_f32(dp, st == ty::c ? v / 255.0 : v); break;
    case ty::d: write_f64(dp, st == ty::c ? v / 255.0 : v); break;
    }
}

// A 16.16 blend of "char" values.
void put_fixed(ty dt, char *dp, int64_t sum)
{
    switch (dt) {
    case ty::c: write_char(dp, sum >> 16); break;
    case ty::l: write_long(dp, sum >> 16); break;
    case ty::f: write_f32(dp, double(float(sum)) * 0x1p-16 * double(1.0f / 255.0f)); break;
    case ty::d: write_f64(dp, double(sum) * 0x1p-16 * (1.0 / 255.0)); break;
    }
}

// A double blend b of source values.
void put_double(ty dt, char *dp, ty st, double b)
{
    if (st == ty::c) {
        // A blend of char values is cut to a whole number before any scaling, so 127.9 into a
        // float type gives 127 / 255.
        const double t = std::trunc(b);
        if (dt == ty::f || dt == ty::d)
            return dt == ty::f ? write_f32(dp, t / 255.0) : write_f64(dp, t / 255.0);
        return dt == ty::c ? write_char(dp, int64_t(t)) : write_long(dp, int64_t(t));
    }
    switch (dt) {
    // A long blend is truncated and keeps its low 8 bits, while a float blend is clamped to 0 and
    // 1 and then scaled by 255.
    case ty::c: write_char(dp, st == ty::l ? int64_t(b) : b > 1 ? 255 : b < 0 ? 0 : int64_t(b * 255.0)); break;
    case ty::l: write_long(dp, int64_t(b)); break;
    case ty::f: write_f32(dp, b); break;
    case ty::d: write_f64(dp, b); break;
    }
}

// One axis of the copy. src is signed: a negative extent means that the source is read backwards,
// with positions counted down from 0 at the starting cell.
struct ref_axis {
    int64_t count, src;
    double step = 0;
    std::vector<double> positions; // by repeated addition of the step
    int64_t clamp(int64_t i) const
    {
        // Forward the range is 0 to src - 1. Backwards with src = -4 it is -3 to 0, and a step of
        // 0 allows cell 0 alone.
        const int64_t lo = step < 0 ? src + 1 : 0, hi = step > 0 ? src - 1 : 0;
        return std::min(std::max(i, lo), hi);
    }
    int sign() const { return step > 0 ? 1 : step < 0 ? -1 : 0; }
    // Truncates toward zero, so the fixed step is never larger in size than the real one: 4 / 9
    // becomes 29127 where the exact product is about 29127.1.
    int32_t fixed() const { return int32_t(step * 65536); }
    double pos(int64_t i) const { return positions[size_t(i)]; }
};

ref_axis make_ref_axis(int64_t count, int64_t src, bool interp)
{
    ref_axis a{count, src, 0, {}};
    // Nearest divides the extents, while interpolation maps the end cells onto each other. From 4
    // cells to 9 the steps are 4 / 9 and 3 / 8, and backwards the second is -3 / 8. With one cell
    // on either side the step stays 0.
    if (std::abs(src) >= 2 && count >= 2)
        a.step = interp ? (src - (src > 0 ? 1 : -1)) / (count - 1.0) : double(src) / double(count);
    // The limit is 2^-16, the smallest step that 16.16 can express. Two source cells over 131073
    // fall just below it, so the whole row reads cell 0.
    if (std::fabs(a.step) < 1.52587890625e-5)
        a.step = 0;
    a.positions.assign(size_t(count), 0.0);
    // Adding step by step is not the same as i * step. Ten additions of 0.1 give
    // 0.9999999999999999, which truncates to cell 0, where 10 * 0.1 would select cell 1.
    for (int64_t i = 1; i < count; ++i)
        a.positions[size_t(i)] = a.positions[size_t(i - 1)] + a.step;
    return a;
}

// Two neighbouring source cells on one axis and their weights in 256ths.
struct fixed_tap {
    int64_t i0, i1, w0, w1;
};

fixed_tap fixed_at(const ref_axis &a, int64_t i)
{
    const int32_t acc = int32_t(i) * a.fixed();
    // For a negative position the low 16 bits measure from the cell below, so they are turned
    // round to measure from the cell truncated toward zero. With a step of -0.375 and i = 3, acc
    // is -73728 and f goes from 57344 to 8192, an eighth. The cells are -1 and -2 with weights 224
    // and 32.
    int32_t f = acc & 0xFFFF;
    if (f && a.step < 0)
        f = 0x10000 - f;
    // The division truncates toward zero, where a shift would round a negative position down. The
    // neighbour is clamped because at the last position it can lie outside the source. Both shifts
    // drop low bits, so the weights add up to 255 unless f is a multiple of 256: a third gives 170
    // and 85.
    return {acc / 65536, a.clamp(acc / 65536 + a.sign()), (0x10000 - f) >> 8, f >> 8};
}

// Computes what a two-dimensional copy must produce. It settles the ranges and steps first, then
// picks one rule for each cell: straight, nearest or bilinear, the last two in fixed point or in
// double.
void ref_2d(const vxl_matrix_frommatrix_info *m, const vxl_matrix_info &d, char *dp, const vxl_matrix_info &s,
            const char *sp)
{
    const ty dt = kind(d.type), st = kind(s.type);
    const uint64_t flags = m ? m->flags : 0;
    int64_t W = d.dim[0], H = d.dim[1], w = s.dim[0], h = s.dim[1];
    if (flags & VXL_MATRIX_CONVERT_USEDSTDIM) {
        // Destination ranges include both ends and run upward from the lower one, whichever way
        // they are given: 6 to 2 starts at cell 2 and covers 5 cells.
        dp += std::min(m->dstdimstart[0], m->dstdimend[0]) * d.dimstride[0] +
              std::min(m->dstdimstart[1], m->dstdimend[1]) * d.dimstride[1];
        W = std::abs(m->dstdimend[0] - m->dstdimstart[0]) + 1;
        H = std::abs(m->dstdimend[1] - m->dstdimstart[1]) + 1;
    }
    if (flags & VXL_MATRIX_CONVERT_USESRCDIM) {
        // The source keeps its direction: the pointer moves to the start cell and the extent takes
        // the sign of the difference. From 5 to 0 gives -6, and a single cell gives 1, so 0 does
        // not occur.
        sp += m->srcdimstart[0] * s.dimstride[0] + m->srcdimstart[1] * s.dimstride[1];
        const int64_t dx = m->srcdimend[0] - m->srcdimstart[0], dy = m->srcdimend[1] - m->srcdimstart[1];
        w = dx >= 0 ? dx + 1 : dx - 1;
        h = dy >= 0 ? dy + 1 : dy - 1;
    }
    const bool interp = flags & VXL_MATRIX_CONVERT_INTERP;
    // One extent above 2048 on either side moves both axes to double positions.
    const bool large = W > 2048 || H > 2048 || std::abs(w) > 2048 || std::abs(h) > 2048;
    const ref_axis ax = make_ref_axis(W, w, interp), ay = make_ref_axis(H, h, interp);
    // Both steps must be exactly 1, and then the interpolation flag makes no difference. A copy of
    // a single row has a step of 0 on the second axis, so it goes through the nearest rule even at
    // equal sizes.
    const bool straight = ax.step == 1.0 && ay.step == 1.0;
    auto cell = [&](int64_t x, int64_t y) { return sp + y * s.dimstride[1] + x * s.dimstride[0]; };
    auto near_fixed = [](const ref_axis &a, int64_t i) {
        // The added constant makes up for the truncated step. At 6 cells into 9 the step is 43690,
        // and three of them give 131070, just short of cell 2, which adding 65 reaches. Backwards,
        // 65470 - 131070 shifts down to -2. The sum can also pass the end: 2 cells into 2048 put
        // the last one at cell 2, and the clamp returns it to 1.
        return a.clamp((int32_t(a.step >= 0 ? 65 : 65470) + int32_t(i) * a.fixed()) >> 16);
    };
    for (int64_t j = 0; j < H; ++j)
        for (int64_t i = 0; i < W; ++i)
            for (int64_t p = 0; p < d.planecount; ++p) {
                // A negative entry leaves the destination plane as it was. Others are taken modulo
                // the source planes, so without a record one source plane feeds all planes of the
                // destination.
                int64_t q = m ? m->planemap[p] : p;
                if (q < 0)
                    continue;
                q %= s.planecount;
                char *out = dp + j * d.dimstride[1] + i * d.dimstride[0] + p * esize(dt);
                const int64_t off = q * esize(st);
                if (straight)
                    put(dt, out, st, cell(i, j) + off);
                else if (!interp && !large)
                    put(dt, out, st, cell(near_fixed(ax, i), near_fixed(ay, j)) + off);
                else if (!interp)
                    put(dt, out, st, cell(ax.clamp(int64_t(ax.pos(i))), ay.clamp(int64_t(ay.pos(j)))) + off);
                else if (st == ty::c && !large) {
                    const fixed_tap tx = fixed_at(ax, i), ty_ = fixed_at(ay, j);
                    auto v = [&](int64_t x, int64_t y) { return int64_t(read(st, cell(x, y) + off)); };
                    put_fixed(dt, out,
                              v(tx.i0, ty_.i0) * tx.w0 * ty_.w0 + v(tx.i1, ty_.i0) * tx.w1 * ty_.w0 +
                                  v(tx.i0, ty_.i1) * tx.w0 * ty_.w1 + v(tx.i1, ty_.i1) * tx.w1 * ty_.w1);
                } else {
                    const double px = ax.pos(i), py = ay.pos(j);
                    const int64_t x0 = int64_t(px), y0 = int64_t(py);
                    // Positions are negative when reading backwards, and the conversion truncates
                    // toward zero, so the absolute difference is the distance from the cell
                    // already passed in either direction.
                    const double fx = std::fabs(px - x0), fy = std::fabs(py - y0);
                    const int64_t x1 = ax.clamp(x0 + ax.sign()), y1 = ay.clamp(y0 + ay.sign());
                    auto v = [&](int64_t x, int64_t y) { return read(st, cell(x, y) + off); };
                    // The results are compared bit for bit, so the order of these products and
                    // sums is part of the rule. Regrouping them can change the last bit of a
                    // float.
                    put_double(dt, out, st,
                               ((v(x0, y0) * (1 - fy) * (1 - fx) + v(x1, y0) * (1 - fy) * fx) +
                                v(x0, y1) * fy * (1 - fx)) +
                                   v(x1, y1) * fy * fx);
                }
            }
}

void ref_ndim(long n, const vxl_matrix_frommatrix_info *m, const vxl_matrix_info &d, char *dp,
              const vxl_matrix_info &s, const char *sp)
{
    // Peels off the highest dimension and recurses until two are left. A one-dimensional copy also
    // ends here, as a single row.
    if (n <= 2)
        return ref_2d(m, d, dp, s, sp);
    const long k = n - 1;
    int64_t dn = d.dim[k], sn = s.dim[k];
    if (m && (m->flags & VXL_MATRIX_CONVERT_USEDSTDIM)) {
        dn = std::abs(m->dstdimend[k] - m->dstdimstart[k]) + 1;
        dp += std::min(m->dstdimstart[k], m->dstdimend[k]) * d.dimstride[k];
    }
    if (m && (m->flags & VXL_MATRIX_CONVERT_USESRCDIM)) {
        const int64_t diff = m->srcdimend[k] - m->srcdimstart[k];
        sn = diff >= 0 ? diff + 1 : diff - 1;
        sp += m->srcdimstart[k] * s.dimstride[k];
    }
    // Higher dimensions pick the nearest slice even when interpolation is asked for. Five slices
    // from three read backwards from 2 have a ratio of -0.6, and truncation toward zero gives
    // source slices 2, 2, 1, 1, 0.
    for (int64_t i = 0; i < dn; ++i)
        ref_ndim(k, m, d, dp + i * d.dimstride[k], s, sp + int64_t(i * (double(sn) / double(dn))) * s.dimstride[k]);
}

// ---- the cases ----

struct shape {
    const char *name;
    int64_t dplanes, splanes;
    std::vector<int64_t> ddims, sdims;
    uint64_t flags;
    std::vector<int64_t> planemap; // empty: no record unless flags or ranges ask for one
    std::vector<int64_t> range;    // per dimension: srcstart, srcend, dststart, dstend
    bool tight = false;
};

// Shapes run for every pair of element types. Each names the path it takes.
const shape every_pair[] = {
    {"straight one plane", 1, 1, {7, 5}, {7, 5}, 0, {}, {}},
    {"straight four planes", 4, 4, {6, 3}, {6, 3}, 0, {}, {}},
    {"straight four planes tight", 4, 4, {5, 3}, {5, 3}, 0, {}, {}, true},
    {"straight permuted planes", 4, 4, {5, 3}, {5, 3}, 0, {1, 0, 3, 2}, {}},
    {"straight in row bands, planes rotated", 4, 4, {512, 300}, {512, 300}, 0, {1, 2, 3, 0}, {}},
    {"straight in row bands, padded rows", 3, 3, {331, 257}, {331, 257}, 0, {}, {}},
    {"straight three of four planes", 4, 3, {5, 4}, {5, 4}, 0, {2, -1, 0, 1}, {}},
    {"straight four into one", 1, 4, {5, 2}, {5, 2}, 0, {}, {}},
    {"straight one into four", 4, 1, {5, 2}, {5, 2}, 0, {}, {}},
    {"straight upside down", 4, 4, {7, 5}, {7, 5}, VXL_MATRIX_CONVERT_USESRCDIM, {}, {0, 6, 0, 0, 4, 0, 0, 0}},
    {"straight upside down, planes rotated", 4, 4, {7, 5}, {7, 5}, VXL_MATRIX_CONVERT_USESRCDIM, {3, 0, 1, 2},
     {0, 6, 0, 0, 4, 0, 0, 0}},
    {"straight upside down, one plane of three", 1, 3, {6, 4}, {6, 4}, VXL_MATRIX_CONVERT_USESRCDIM, {2},
     {0, 5, 0, 0, 3, 0, 0, 0}},
    {"upside down with interp", 2, 2, {4, 3}, {4, 3}, VXL_MATRIX_CONVERT_INTERP | VXL_MATRIX_CONVERT_USESRCDIM, {},
     {0, 3, 0, 0, 2, 0, 0, 0}},
    {"nearest four planes from three", 4, 3, {5, 4}, {3, 3}, 0, {}, {}},
    {"straight with interp", 2, 2, {4, 3}, {4, 3}, VXL_MATRIX_CONVERT_INTERP, {}, {}},
    {"nearest up", 4, 4, {9, 7}, {4, 3}, 0, {}, {}},
    {"nearest down", 3, 3, {3, 2}, {10, 7}, 0, {}, {}},
    {"nearest by thirds", 2, 2, {9, 6}, {6, 4}, 0, {}, {}},
    {"nearest by thirds backwards", 2, 2, {9, 6}, {6, 4}, VXL_MATRIX_CONVERT_USESRCDIM, {}, {5, 0, 0, 0, 3, 0, 0, 0}},
    {"nearest one row", 1, 1, {6, 1}, {6, 1}, 0, {}, {}},
    {"nearest backwards", 4, 4, {7, 5}, {6, 4}, VXL_MATRIX_CONVERT_USESRCDIM, {}, {5, 0, 0, 0, 3, 1, 0, 0}},
    {"nearest into a range", 2, 4, {8, 6}, {5, 5}, VXL_MATRIX_CONVERT_USEDSTDIM, {3, 0}, {0, 0, 6, 2, 0, 0, 1, 4}},
    {"nearest at the 16.16 limit", 1, 1, {2048, 2}, {6, 2}, 0, {}, {}},
    {"nearest, the last cell's position past the source", 1, 1, {2048, 2}, {2, 2}, 0, {}, {}},
    {"nearest down at the 16.16 limit", 1, 1, {2047, 2}, {2048, 2}, 0, {}, {}},
    {"nearest down at the 16.16 limit backwards", 1, 1, {2047, 2}, {2048, 2}, VXL_MATRIX_CONVERT_USESRCDIM, {},
     {2047, 0, 0, 0, 1, 0, 0, 0}},
    {"nearest double, long source row", 4, 4, {5, 3}, {2050, 2}, 0, {}, {}},
    {"nearest double by tenths", 1, 1, {2100, 2}, {210, 2}, 0, {}, {}},
    {"nearest double, a step too small to move", 1, 1, {131073, 1}, {2, 1}, 0, {}, {}},
    {"nearest double backwards", 1, 1, {2049, 2}, {7, 3}, VXL_MATRIX_CONVERT_USESRCDIM, {}, {6, 0, 0, 0, 2, 0, 0, 0}},
    {"bilinear up", 4, 4, {9, 7}, {4, 3}, VXL_MATRIX_CONVERT_INTERP, {}, {}},
    {"bilinear down", 1, 1, {3, 4}, {11, 9}, VXL_MATRIX_CONVERT_INTERP, {}, {}},
    {"bilinear backwards", 3, 3, {7, 6}, {6, 5},
     VXL_MATRIX_CONVERT_INTERP | VXL_MATRIX_CONVERT_USESRCDIM, {}, {4, 1, 0, 0, 4, 0, 0, 0}},
    {"bilinear at the 16.16 limit", 1, 1, {2048, 2}, {2047, 2}, VXL_MATRIX_CONVERT_INTERP, {}, {}},
    {"bilinear down at the 16.16 limit backwards", 1, 1, {2047, 2}, {2048, 2},
     VXL_MATRIX_CONVERT_INTERP | VXL_MATRIX_CONVERT_USESRCDIM, {}, {2047, 0, 0, 0, 1, 0, 0, 0}},
    {"bilinear double, long source row", 2, 2, {6, 3}, {2050, 3}, VXL_MATRIX_CONVERT_INTERP, {}, {}},
    {"bilinear double by tenths", 1, 1, {2101, 2}, {211, 2}, VXL_MATRIX_CONVERT_INTERP, {}, {}},
    {"bilinear double, four planes", 4, 4, {7, 5}, {2050, 3}, VXL_MATRIX_CONVERT_INTERP, {}, {}},
    {"bilinear double up, four planes", 4, 4, {2100, 3}, {700, 2}, VXL_MATRIX_CONVERT_INTERP, {}, {}},
    {"bilinear double up, rows in pairs, a row ending inside four cells", 4, 4, {2051, 5}, {700, 3},
     VXL_MATRIX_CONVERT_INTERP, {}, {}},
    {"bilinear double up backwards, rows in pairs", 4, 4, {2051, 5}, {700, 3},
     VXL_MATRIX_CONVERT_INTERP | VXL_MATRIX_CONVERT_USESRCDIM, {}, {699, 0, 0, 0, 2, 0, 0, 0}},
    {"bilinear double backwards into a range", 4, 4, {9, 6}, {2049, 4},
     VXL_MATRIX_CONVERT_INTERP | VXL_MATRIX_CONVERT_USESRCDIM | VXL_MATRIX_CONVERT_USEDSTDIM, {},
     {2040, 3, 1, 7, 3, 0, 4, 1}},
    {"bilinear permuted planes", 4, 4, {9, 7}, {4, 3}, VXL_MATRIX_CONVERT_INTERP, {1, 0, 3, 2}, {}},
    {"bilinear three of four planes", 4, 4, {6, 9}, {11, 4}, VXL_MATRIX_CONVERT_INTERP, {3, -1, 0, 1}, {}},
    {"bilinear one plane into four", 4, 1, {5, 5}, {3, 7}, VXL_MATRIX_CONVERT_INTERP, {}, {}},
    {"bilinear tight rows", 4, 4, {9, 7}, {5, 3}, VXL_MATRIX_CONVERT_INTERP, {}, {}, true},
    {"nearest rows read twice, planes skipped", 4, 4, {5, 9}, {4, 3}, 0, {2, -1, 1, 0}, {}},
    {"three dimensions from two", 2, 2, {5, 4, 3}, {3, 2}, 0, {}, {}},
    {"three dimensions backwards", 1, 1, {4, 3, 5}, {4, 3, 3}, VXL_MATRIX_CONVERT_USESRCDIM, {},
     {0, 3, 0, 0, 0, 2, 0, 0, 2, 0, 0, 0}},
    {"four dimensions into a range", 2, 2, {3, 2, 4, 3}, {3, 2, 2, 2},
     VXL_MATRIX_CONVERT_INTERP | VXL_MATRIX_CONVERT_USEDSTDIM, {}, {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 1, 2, 0, 0, 2, 0}},
    {"one dimension", 3, 3, {9}, {4}, 0, {}, {}},
};

// Shapes of the "char" to "char" word paths.
const shape char_words[] = {
    {"words reversed straight", 4, 4, {6, 3}, {6, 3}, 0, {3, 2, 1, 0}, {}},
    {"words reversed upside down", 4, 4, {6, 3}, {6, 3}, VXL_MATRIX_CONVERT_USESRCDIM, {3, 2, 1, 0},
     {0, 5, 0, 0, 2, 0, 0, 0}},
    {"words nearest", 4, 4, {11, 5}, {4, 4}, 0, {0, 1, 2, 3}, {}},
    {"words reversed nearest", 4, 4, {3, 5}, {9, 4}, 0, {3, 2, 1, 0}, {}},
    {"words nearest backwards", 4, 4, {8, 4}, {5, 4}, VXL_MATRIX_CONVERT_USESRCDIM, {}, {4, 0, 0, 0, 3, 0, 0, 0}},
    {"words nearest double", 4, 4, {2049, 2}, {5, 2}, 0, {}, {}},
};

vxl_matrix_frommatrix_info record_of(const shape &c, int64_t dplanes)
{
    vxl_matrix_frommatrix_info m{};
    m.flags = c.flags;
    // Fills all 32 entries, so those past the given map hold valid planes too. With an empty map
    // the destination planes map to themselves.
    for (int p = 0; p < 32; ++p)
        m.planemap[p] = p < int64_t(c.planemap.size()) ? c.planemap[p] : p % dplanes;
    // Takes four numbers for each dimension. An empty range leaves the bounds at 0, which matters
    // only if a range flag is set.
    for (size_t k = 0; k < c.range.size() / 4; ++k) {
        m.srcdimstart[k] = c.range[4 * k];
        m.srcdimend[k] = c.range[4 * k + 1];
        m.dstdimstart[k] = c.range[4 * k + 2];
        m.dstdimend[k] = c.range[4 * k + 3];
    }
    return m;
}

void exported(long n, const vxl_matrix_frommatrix_info *m, grid &dst, grid &src)
{
    // A failed assertion returns from this function alone, so check still goes on to compare the
    // bytes.
    ASSERT_EQ(vxl_matrix_frommatrix_calculate_ndim(n, m, &dst.info, dst.data(), &src.info, src.data()), VXL_ERR_NONE);
}

// Runs the given copy and the walker from one source into two destinations and requires the same
// bytes in both.
void check(const shape &c, ty dt, ty st, const std::function<void(long, const vxl_matrix_frommatrix_info *, grid &, grid &)> &copy)
{
    grid src(st, c.splanes, c.sdims, c.tight);
    grid lib(dt, c.dplanes, c.ddims, c.tight), ref(dt, c.dplanes, c.ddims, c.tight);
    fill(src, 1);
    // Both destinations start with the same contents, so planes that are skipped, cells outside a
    // range and row padding must still match afterwards. A write into any of them shows as a
    // difference.
    fill(lib, 2);
    fill(ref, 2);
    // Without flags, map or ranges the copy gets a null record, so that way of calling it is
    // tested as well.
    const bool with_record = c.flags || !c.planemap.empty() || !c.range.empty();
    const vxl_matrix_frommatrix_info m = record_of(c, c.dplanes);
    const long n = long(std::max(c.ddims.size(), c.sdims.size()));
    copy(n, with_record ? &m : nullptr, lib, src);
    vxl_matrix_info one_row = ref.info;
    if (n == 1)
        one_row.dim[1] = 1;
    ref_ndim(n, with_record ? &m : nullptr, one_row, ref.data(), src.info, src.data());
    // Compares the whole storage and reports the shape and types, which says more than a dump of
    // two byte vectors.
    EXPECT_TRUE(lib.bytes == ref.bytes) << c.name << ": " << sym(st)->s_name << " into " << sym(dt)->s_name;
}

struct unit {
    const char *name;
    vxl::fm::picker pick;
    bool present;
};

std::vector<unit> units()
{
// Builds one entry for each unit in the list. The comparison relies on the enum being ordered from
// narrow to wide, so a processor counts as having the units below its widest one.
#define VXL_TEST_UNIT_(unit) {#unit, vxl::fm::unit::pick, vxl::widest_vector_unit() >= vxl::vector_unit::unit},
    return {VXL_VECTOR_UNITS(VXL_TEST_UNIT_)};
#undef VXL_TEST_UNIT_
}

// The copy through the plan and the converters of one unit, with or without
// the stores that pass the caches.
auto unit_copy(const unit &u, bool stream)
{
    // Holds u by reference, so the unit has to outlive the returned function. The dimension count
    // is ignored and one plan is run, so this suits two-dimensional shapes.
    return [&u, stream](long, const vxl_matrix_frommatrix_info *m, grid &dst, grid &src) {
        vxl::fm::plan p;
        vxl::fm::make_plan(p, u.pick, m, dst.info, src.info);
        // Set after make_plan so that the test's choice replaces whatever the plan chose for
        // itself.
        p.sl.stream = stream;
        // A plan without a run function copies nothing, and the destination is then compared as it
        // was filled.
        if (p.run)
            p.run(p.sl, dst.data() + p.sl.doffset, src.data() + p.sl.soffset);
    };
}

class FrommatrixPaths : public ::testing::Test {
protected:
    void SetUp() override { initialize(); }
};

TEST_F(FrommatrixPaths, EveryPathMatchesThePlainWalker)
{
    for (const shape &c : every_pair)
        for (ty dt : {ty::c, ty::l, ty::f, ty::d})
            for (ty st : {ty::c, ty::l, ty::f, ty::d})
                check(c, dt, st, exported);
    for (const shape &c : char_words)
        check(c, ty::c, ty::c, exported);
}

// The two-dimensional shapes through the plan and the converters of every
// unit this processor has, each also with the stores that pass the caches
// (which the copy takes only for destinations larger than them).
TEST_F(FrommatrixPaths, EveryVectorUnitMatchesThePlainWalker)
{
    for (const unit &u : units()) {
        // Running the instructions of a unit that the processor lacks would stop the whole test
        // program.
        if (!u.present)
            continue;
        for (bool stream : {false, true}) {
            SCOPED_TRACE(std::string(u.name) + (stream ? ", streamed" : ""));
            const auto copy = unit_copy(u, stream);
            // Both sides must have two dimensions, since the plan does not loop over higher ones.
            // The char_words shapes all meet this and need no filter.
            auto two_dimensional = [](const shape &c) { return c.ddims.size() == 2 && c.sdims.size() == 2; };
            for (const shape &c : every_pair)
                if (two_dimensional(c))
                    for (ty dt : {ty::c, ty::l, ty::f, ty::d})
                        for (ty st : {ty::c, ty::l, ty::f, ty::d})
                            check(c, dt, st, copy);
            for (const shape &c : char_words)
                check(c, ty::c, ty::c, copy);
        }
    }
}

// Same-shaped copies with their planes reordered, moved cell by cell: every
// plane count, maps that rotate, repeat or name planes past the count (taken
// modulo it), rows padded and tight, widths whose rows end inside a vector.
TEST_F(FrommatrixPaths, ReorderedPlanesOfEveryCountMatchThePlainWalker)
{
    struct map_kind {
        const char *name;
        int64_t (*plane)(int64_t p, int64_t n);
    };
    // For 4 planes the maps are 1 2 3 0, then 0 0 1 1, then 7 10 13 4, which modulo 4 is the
    // reversed order 3 2 1 0.
    const map_kind maps[] = {
        {"rotated", [](int64_t p, int64_t n) { return (p + 1) % n; }},
        {"repeated", [](int64_t p, int64_t) { return p / 2; }},
        {"past the count", [](int64_t p, int64_t n) { return (n - 1 - p) + n * (1 + p % 3); }},
    };
    std::vector<std::function<void(long, const vxl_matrix_frommatrix_info *, grid &, grid &)>> copies = {exported};
    // Kept in a local because the functions made from it refer to its elements for as long as the
    // loops below call them.
    const std::vector<unit> all = units();
    for (const unit &u : all)
        if (u.present)
            copies.push_back(unit_copy(u, false));
    for (int64_t n = 1; n <= 32; ++n)
        for (const map_kind &k : maps) {
            std::vector<int64_t> planemap;
            for (int64_t p = 0; p < n; ++p)
                planemap.push_back(k.plane(p, n));
            for (int64_t width : {13, 53})
                for (bool tight : {false, true}) {
                    SCOPED_TRACE(std::to_string(n) + " planes " + k.name + ", width " + std::to_string(width) +
                                 (tight ? ", tight" : ", padded"));
                    const shape c{"reordered planes", n, n, {width, 3}, {width, 3}, 0, planemap, {}, tight};
                    // Source and destination share one type here, so values pass unconverted and a
                    // mismatch points at the reordering of planes.
                    for (ty t : {ty::c, ty::l, ty::f, ty::d})
                        for (const auto &copy : copies)
                            check(c, t, t, copy);
                }
        }
}

} // namespace
