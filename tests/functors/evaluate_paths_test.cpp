// The functor evaluator's runs of points against a plain walker that forms
// every cell's point as a cell-by-cell walk does and evaluates it through the
// functor's per-cell entry: the two give the same bits in both modes, every
// precision, with alignment offsets, rotation, and classes with and without
// row entries. The library calls the cell functions of the widest vector
// unit present and keeps the others to itself, so the units' copies are
// compiled in here too.
#include "functors/evaluate_cells_units.cpp"

#include "functor_support.hpp"
#include "functors/evaluate.hpp"
#include "functors/precision.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace test;
namespace fx = vxl::fixed;

template <class P> P turn(P m, P x)
{
    if constexpr (std::is_same_v<P, int32_t>)
        return fx::mul8(m, x);
    else
        return m * x;
}

// What a cell holds for value v at weight 1: the output type is long for
// fixed point, else the precision's own type.
template <class P> auto at_weight_one(P v)
{
    if constexpr (std::is_same_v<P, int32_t>)
        return fx::clamp32(int64_t(0x7FFFFF) * (v >> 8));
    else
        return v;
}

template <class P> const char *out_type()
{
    return std::is_same_v<P, int32_t> ? "long" : std::is_same_v<P, float> ? "float32" : "float64";
}

template <class P> const char *precision_name()
{
    return std::is_same_v<P, int32_t> ? "fixed" : std::is_same_v<P, float> ? "float32" : "float64";
}

struct path_case {
    const char *basis;
    bool rotate;
    std::vector<int64_t> dims;
};

// The evaluator set up for the case, its matrices, and the walker's view of
// its state once it has run.
template <class P> struct subject {
    object_ptr ev = make_object("vxl_functor_evaluate");

    explicit subject(const path_case &c)
    {
        EXPECT_EQ(set(ev.get(), "basis", {S(c.basis)}), VXL_ERR_NONE);
        EXPECT_EQ(set(ev.get(), "precision", {S(precision_name<P>())}), VXL_ERR_NONE);
        EXPECT_EQ(set(ev.get(), "align", {F(10)}), VXL_ERR_NONE);
        EXPECT_EQ(set(ev.get(), "scale", {F(3), F(-2), F(1.5)}), VXL_ERR_NONE);
        EXPECT_EQ(set(ev.get(), "offset", {F(-1.25), F(0.5), F(0.125)}), VXL_ERR_NONE);
        if (c.rotate) {
            EXPECT_EQ(set(ev.get(), "rotation", {F(0.4), F(-0.7)}), VXL_ERR_NONE);
        }
    }
    vxl::functor::evaluate *state() const { return static_cast<vxl::functor::evaluate *>(ev.get()); }
    P value(int n, const P *point) const
    {
        auto *x = state();
        if constexpr (std::is_same_v<P, int32_t>)
            return x->functor.fi->evalfixed(x->functor.ob, n, point);
        else if constexpr (std::is_same_v<P, float>)
            return x->functor.fi->evalfloat32(x->functor.ob, n, point);
        else
            return x->functor.fi->evalfloat64(x->functor.ob, n, point);
    }
};

// The cell (i, j)'s plane k of a 2-D matrix.
template <class E> E &slot(void *m, int64_t i, int64_t j, int k)
{
    const vxl_matrix_info info = info_of(m);
    char *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    return *reinterpret_cast<E *>(data + i * info.dimstride[0] + j * info.dimstride[1] + k * int64_t(sizeof(E)));
}

template <class P> P offset(const vxl::functor::evaluate *x, int d, int p)
{
    return vxl::functor::to_prec<P>(x->table[d][p]);
}

// What a cell holds for value v: at weight 1 in the default output type, or
// in chars at the planes' own weights.
template <class P> struct cell_output {
    bool chars = false;

    auto operator()(const vxl::functor::evaluate *x, int p, P v) const
    {
        if constexpr (std::is_same_v<P, int32_t>) {
            if (chars)
                return int32_t(vxl::functor::fixed_char(v, vxl::functor::to_prec<P>(x->weight[p])));
        }
        return at_weight_one(v);
    }
};

template <class P> void expect_coordinate_mode(const path_case &c, int planes, cell_output<P> output = {})
{
    using vxl::functor::padd;
    subject<P> s(c);
    const int C = int(c.dims.size());
    if (output.chars) {
        EXPECT_EQ(set(s.ev.get(), "weight", {F(0.7), F(-0.4), F(1.9), F(0.003)}), VXL_ERR_NONE);
    }
    matrix_ptr out = make(output.chars ? "char" : out_type<P>(), planes, c.dims);
    object_ptr empty = no_data();
    ASSERT_EQ(calc(s.ev.get(), empty.get(), out.get()), VXL_ERR_NONE);
    const auto *x = s.state();
    const P *M = c.rotate ? x->rotation_m.template in<P>() : nullptr;
    int64_t cells = 1;
    for (int64_t d : c.dims)
        cells *= d;
    for (int64_t flat = 0; flat < cells; flat += 7) { // a spread of cells, every row touched
        std::vector<int64_t> index;
        for (int64_t r = flat, d = 0; d < C; r /= c.dims[size_t(d)], ++d)
            index.push_back(r % c.dims[size_t(d)]);
        P coord[3];
        coord[0] = vxl::functor::to_prec<P>(x->eff_origin[0] + x->offset[0]);
        for (int64_t i = 0; i < index[0]; ++i)
            coord[0] = padd(coord[0], vxl::functor::to_prec<P>(x->step[0]));
        for (int d = 1; d < C; ++d)
            coord[d] = vxl::functor::at_index<P>(vxl::functor::to_prec<P>(x->eff_origin[d] + x->offset[d]),
                                                 index[size_t(d)], vxl::functor::to_prec<P>(x->step[d]));
        for (int p = 0; p < planes; ++p) {
            P xs[3], ys[3];
            for (int d = 0; d < C; ++d)
                xs[d] = padd(coord[d], offset<P>(x, d, p));
            const P *point = xs;
            if (M) {
                for (int r = 0; r < C; ++r) {
                    P acc = 0;
                    for (int k = 0; k < C; ++k)
                        acc = padd(acc, turn(M[r * C + k], xs[k]));
                    ys[r] = acc;
                }
                point = ys;
            }
            const auto want = output(x, p, s.value(C, point));
            const auto got = output.chars ? int32_t(cell<uint8_t>(out.get(), index, p))
                                          : cell<decltype(want)>(out.get(), index, p);
            if (std::memcmp(&want, &got, sizeof want) != 0) {
                ADD_FAILURE() << "cell " << flat << " plane " << p << ": " << got << ", walker " << want;
                return;
            }
        }
    }
}

// Floating-point inputs the ramp leaves out, each a class of its own bits.
template <class E> E special_input(int64_t i)
{
    using limits = std::numeric_limits<E>;
    const E values[] = {E(-0.0), limits::quiet_NaN(), limits::signaling_NaN(), limits::infinity(),
                        -limits::infinity(), limits::denorm_min(), -limits::max()};
    return values[i % int64_t(std::size(values))];
}

// A value's bits in hexadecimal, NaNs told apart.
template <class E> std::string bits(E v)
{
    uint64_t b = 0;
    std::memcpy(&b, &v, sizeof v);
    char text[20];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(b));
    return text;
}

// Value mode over `inputs` interleaved coordinates into `planes` planes, at
// the alignment and functor settings; with specials, one coordinate of
// every third cell in floating point is among the special values (one per
// cell: of two NaNs a product keeps the one its instruction's operand order
// picks, and that order is the compiler's in every path).
struct value_settings {
    double align = 10;
    std::vector<std::pair<const char *, atoms>> functor; // made on the evaluator's functor
    bool specials = false;
};

template <class P> void expect_value_mode(const char *basis, int inputs, int planes, const value_settings &with = {})
{
    using vxl::functor::padd;
    subject<P> s({basis, false, {}});
    ASSERT_EQ(set(s.ev.get(), "align", {F(with.align)}), VXL_ERR_NONE);
    for (const auto &[attr, values] : with.functor)
        ASSERT_EQ(set(s.state()->functor.ob, attr, values), VXL_ERR_NONE);
    using E = decltype(at_weight_one(P(0)));
    const std::vector<int64_t> dims = {301, 5};
    matrix_ptr in = make(out_type<P>(), inputs, dims), out = make(out_type<P>(), planes, dims);
    for (int64_t j = 0; j < dims[1]; ++j)
        for (int64_t i = 0; i < dims[0]; ++i)
            for (int k = 0; k < inputs; ++k) {
                const double v = 0.013 * double(i * (k + 1)) - 0.4 * double(j) + 0.25 * k;
                E e;
                if constexpr (std::is_same_v<P, int32_t>)
                    e = E(v * 1000);
                else
                    e = with.specials && i % 9 == 4 + k ? special_input<E>(i / 9 + j) : E(v);
                slot<E>(in.get(), i, j, k) = e;
            }
    ASSERT_EQ(calc(s.ev.get(), in.get(), out.get()), VXL_ERR_NONE);
    const auto *x = s.state();
    for (int64_t j = 0; j < dims[1]; ++j)
        for (int64_t i = 0; i < dims[0]; ++i)
            for (int p = 0; p < planes; ++p) {
                P xs[3];
                for (int k = 0; k < inputs; ++k) {
                    const E e = cell<E>(in.get(), {i, j}, k);
                    P v;
                    if constexpr (std::is_same_v<P, int32_t>)
                        v = fx::from_float(double(e));
                    else
                        v = P(e);
                    xs[k] = padd(v, offset<P>(x, k, p));
                }
                const E want = at_weight_one(s.value(inputs, xs));
                const E got = cell<E>(out.get(), {i, j}, p);
                if (std::memcmp(&want, &got, sizeof want) != 0) {
                    ADD_FAILURE() << "cell " << i << ", " << j << " plane " << p << ": " << bits(got) << ", walker "
                                  << bits(want);
                    return;
                }
            }
}

// Classes with row entries of each kind, and classes that fall back to
// their per-cell entries.
const char *const bases[] = {"transfer.smoothstep", "transfer.sine",  "filter.gaussian", "filter.mitchell",
                             "noise.gradient",      "noise.simplex", "fractal.mono",    "distance.euclidean"};

TEST(FunctorEvaluatePaths, CoordinateModeGivesTheWalkersBits)
{
    for (const char *basis : bases)
        for (bool rotate : {false, true})
            for (const std::vector<int64_t> &dims : {std::vector<int64_t>{300, 3}, std::vector<int64_t>{131, 4, 3},
                                                     std::vector<int64_t>{517}}) {
                const path_case c{basis, rotate, dims};
                SCOPED_TRACE(std::string(basis) + (rotate ? " rotated " : " ") + std::to_string(dims.size()) + "-D");
                for (int planes : {1, 3, 4}) {
                    expect_coordinate_mode<int32_t>(c, planes);
                    expect_coordinate_mode<float>(c, planes);
                    expect_coordinate_mode<double>(c, planes);
                }
                expect_coordinate_mode<int32_t>(c, 4, {.chars = true});
            }
}

// The char conversion of fixed point in 32-bit lanes against its 64-bit
// form, over the values' range and at each weight's saturation threshold.
TEST(FunctorEvaluatePaths, FixedCharsIn32BitLanesGiveThe64BitBits)
{
    const int32_t weights[] = {0,     255,     256,       65536,      32768,     98304,     -65536,
                               -19661, 7777777, -7777777, INT32_MAX, INT32_MIN, 1 << 30, 300};
    for (int32_t w : weights) {
        SCOPED_TRACE("weight " + std::to_string(w));
        const vxl::functor::fixed_char_scale to_char(w);
        std::vector<int64_t> values;
        for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 4099)
            values.push_back(v);
        for (int64_t side : {1, -1})
            for (int64_t u = int64_t(to_char.full) - 2; u <= int64_t(to_char.full) + 1; ++u)
                for (int64_t low : {0, 255})
                    values.push_back(std::clamp<int64_t>(side * u * 256 + low, INT32_MIN, INT32_MAX));
        for (int64_t v : values) {
            const uint8_t want = vxl::functor::fixed_char(int32_t(v), w), got = to_char(int32_t(v));
            if (want != got) {
                ADD_FAILURE() << "value " << v << ": " << int(got) << ", 64-bit form " << int(want);
                break;
            }
        }
    }
}

// Pairs of coordinates are read apart in one pass, other counts one
// coordinate at a time; a single output plane is stored contiguously, four a cell at a time.
TEST(FunctorEvaluatePaths, ValueModeGivesTheWalkersBits)
{
    const struct {
        int inputs, planes;
    } layouts[] = {{2, 2}, {2, 1}, {3, 1}, {1, 3}, {2, 4}};
    for (const char *basis : bases)
        for (const auto &l : layouts) {
            SCOPED_TRACE(std::string(basis) + ", " + std::to_string(l.inputs) + " in, " + std::to_string(l.planes) +
                         " out");
            expect_value_mode<int32_t>(basis, l.inputs, l.planes);
            expect_value_mode<float>(basis, l.inputs, l.planes);
            expect_value_mode<double>(basis, l.inputs, l.planes);
        }
}

// The cubic is weighed inline as the cells are read, in floating point: its
// coefficients, offsets of +0 (which turn -0 into +0) and of 10, NaNs (also
// signalling ones), infinities and subnormals give the per-cell entry's bits.
TEST(FunctorEvaluatePaths, ValueModeOfTheCubicGivesThePerCellBits)
{
    // a = -0 (set through 1: -0 equals the default 0) and b = -1 make the
    // cubic -0 at +0 and +0 at -0.
    const value_settings settings[] = {
        {0, {}, true},
        {0, {{"a", {F(1)}}, {"a", {F(-0.0)}}, {"b", {F(-1)}}, {"c", {F(0)}}, {"d", {F(2)}}}, true},
        {10, {{"a", {F(0.25)}}, {"b", {F(-1)}}, {"c", {F(0.5)}}, {"d", {F(2)}}}, true},
    };
    const struct {
        int inputs, planes;
    } layouts[] = {{2, 1}, {2, 4}, {3, 1}, {1, 3}, {2, 2}};
    for (const value_settings &with : settings)
        for (const auto &l : layouts) {
            SCOPED_TRACE("align " + std::to_string(with.align) + ", " + std::to_string(with.functor.size()) +
                         " coefficient settings, " + std::to_string(l.inputs) + " in, " + std::to_string(l.planes) + " out");
            expect_value_mode<float>("transfer.cubic", l.inputs, l.planes, with);
            expect_value_mode<double>("transfer.cubic", l.inputs, l.planes, with);
        }
}

// The cell functions of every vector unit present, called over the whole
// matrix as one band, against what the library's calculation wrote; the
// cubic in value mode both weighed inline and through its row entries.
struct unit_cells {
    const char *name;
    const vxl::functor::evaluate_cell_set *cells;
};

std::vector<unit_cells> present_units()
{
    std::vector<unit_cells> units;
#define VXL_TEST_UNIT_(u)                                                                          \
    if (vxl::widest_vector_unit() >= vxl::vector_unit::u)                                          \
        units.push_back({#u, &vxl::functor::u::evaluate_cells});
    VXL_VECTOR_UNITS(VXL_TEST_UNIT_)
#undef VXL_TEST_UNIT_
    return units;
}

// The evaluator's functor as its calculation holds it, with the class's row entries.
vxl::functor::held_functor held(const vxl::functor::evaluate *x)
{
    vxl::functor::held_functor f;
    f.ob = x->functor.ob;
    f.fi = x->functor.fi;
    f.rows = static_cast<const vxl::functor::row_entries *>(
        class_extra_lookup(static_cast<qor_object *>(f.ob)->o_class, gensym("functor_rows")));
    return f;
}

// Whether the cells of two matrices of one layout hold the same bytes.
bool same_cells(void *a, void *b)
{
    const vxl_matrix_info i = info_of(a);
    char *da = nullptr, *db = nullptr;
    vxl_object_method(a, _vxl_sym_getdata, &da);
    vxl_object_method(b, _vxl_sym_getdata, &db);
    const int64_t row = i.dim[0] * i.dimstride[0];
    const int64_t rows = i.size / i.dimstride[1];
    for (int64_t j = 0; j < rows; ++j)
        if (std::memcmp(da + j * i.dimstride[1], db + j * i.dimstride[1], size_t(row)) != 0)
            return false;
    return true;
}

// Input cells of every type: a ramp, with NaN, infinities and -0 among the floats.
void fill_inputs(void *m)
{
    const vxl_matrix_info i = info_of(m);
    char *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    const double inf = std::numeric_limits<double>::infinity();
    const double special[] = {std::nan(""), inf, -inf, -0.0, 1e30, -3.5};
    const int64_t bytes = i.dimstride[0] / i.planecount;
    for (int64_t j = 0; j < i.dim[1]; ++j)
        for (int64_t n = 0; n < i.dim[0] * i.planecount; ++n) {
            char *at = data + j * i.dimstride[1] + n * bytes;
            const double v = n % 11 == 5 ? special[(n / 11 + j) % 6] : 0.037 * double(n) - 0.3 * double(j) - 2;
            if (i.type == _vxl_sym_char)
                *reinterpret_cast<uint8_t *>(at) = uint8_t(n * 7 + j);
            else if (i.type == _vxl_sym_long)
                *reinterpret_cast<int32_t *>(at) = int32_t((n - 200) * 997 + j);
            else if (i.type == _vxl_sym_float32)
                *reinterpret_cast<float *>(at) = float(v);
            else
                *reinterpret_cast<double *>(at) = v;
        }
}

TEST(FunctorEvaluatePaths, EveryVectorUnitsCellFunctionsGiveTheLibrarysBits)
{
    const char *const precisions[] = {"fixed", "float32", "float64"};
    const char *const types[] = {"char", "long", "float32", "float64"};
    const char *const classes[] = {"transfer.smoothstep", "transfer.sine", "transfer.cubic", "filter.gaussian",
                                   "noise.gradient"};
    const std::vector<unit_cells> units = present_units();
    for (const char *basis : classes)
        for (int p = 0; p < 3; ++p)
            for (int t = 0; t < 4; ++t)
                for (int planes : {1, 3, 4})
                    for (bool value_mode : {false, true}) {
                        SCOPED_TRACE(std::string(basis) + " " + precisions[p] + " into " + std::to_string(planes) +
                                     "-plane " + types[t] + (value_mode ? ", value mode" : ""));
                        object_ptr ev = make_object("vxl_functor_evaluate");
                        ASSERT_EQ(set(ev.get(), "basis", {S(basis)}), VXL_ERR_NONE);
                        ASSERT_EQ(set(ev.get(), "precision", {S(precisions[p])}), VXL_ERR_NONE);
                        ASSERT_EQ(set(ev.get(), "scale", {F(3), F(-2)}), VXL_ERR_NONE);
                        ASSERT_EQ(set(ev.get(), "weight", {F(0.7), F(-0.4), F(1.9), F(0.003)}), VXL_ERR_NONE);
                        if (!value_mode) {
                            ASSERT_EQ(set(ev.get(), "rotation", {F(0.4)}), VXL_ERR_NONE);
                        }
                        const std::vector<int64_t> dims = {301, 6};
                        const int inputs = 2;
                        matrix_ptr in = value_mode ? make(types[t], inputs, dims) : no_data();
                        if (value_mode)
                            fill_inputs(in.get());
                        matrix_ptr want = make(types[t], planes, dims);
                        ASSERT_EQ(calc(ev.get(), in.get(), want.get()), VXL_ERR_NONE);
                        const auto *x = static_cast<const vxl::functor::evaluate *>(static_cast<void *>(ev.get()));
                        vxl_matrix_info in_info = info_of(in.get());
                        char *in_data = nullptr;
                        vxl_object_method(in.get(), _vxl_sym_getdata, &in_data);
                        vxl::functor::value_inputs coords;
                        coords.count = inputs;
                        for (int k = 0; k < inputs; ++k) {
                            coords.data[k] = in_data + k * in_info.dimstride[0] / inputs;
                            coords.cellstride[k] = in_info.dimstride[0];
                            coords.dimstride[k] = in_info.dimstride;
                        }
                        const auto *cubic = std::string(basis) == "transfer.cubic"
                                                ? static_cast<const vxl::functor::transfer_object *>(x->functor.ob)
                                                : nullptr;
                        // In value mode the cubic also through its row entries, as any other class.
                        std::vector<const vxl::functor::transfer_object *> ways = {cubic};
                        if (cubic && value_mode)
                            ways.push_back(nullptr);
                        for (const unit_cells &u : units)
                            for (const auto *way : ways) {
                                SCOPED_TRACE(std::string(u.name) + (cubic && !way ? ", rows" : ""));
                                matrix_ptr got = make(types[t], planes, dims);
                                vxl_matrix_info out = info_of(got.get());
                                char *out_data = nullptr;
                                vxl_object_method(got.get(), _vxl_sym_getdata, &out_data);
                                const vxl::functor::calc c{x, held(x), nullptr, value_mode ? &coords : nullptr, way};
                                const auto fn = value_mode ? u.cells->value[p][t] : u.cells->coordinate[p][t];
                                fn(&c, 2, dims.data(), planes, &out, out_data, nullptr);
                                EXPECT_TRUE(same_cells(want.get(), got.get()));
                            }
                    }
}

// The float32 runs that callers holding their coordinates a tile at a time
// take, in every unit, against the per-cell entry at plane 0's offsets and weight.
TEST(FunctorEvaluatePaths, EveryVectorUnitsFloatRunsGiveThePerCellBits)
{
    object_ptr ev = make_object("vxl_functor_evaluate");
    ASSERT_EQ(set(ev.get(), "basis", {S("transfer.smoothstep")}), VXL_ERR_NONE);
    ASSERT_EQ(set(ev.get(), "weight", {F(-1.7)}), VXL_ERR_NONE);
    const auto *x = static_cast<const vxl::functor::evaluate *>(static_cast<void *>(ev.get()));
    vxl::functor::value_runs r{x, held(x), 2};
    constexpr int64_t n = 300; // past one run
    std::vector<float> a(n), b(n), want(n);
    for (int64_t i = 0; i < n; ++i) {
        a[size_t(i)] = i % 13 == 4 ? -0.0f : 0.01f * float(i) - 0.5f;
        b[size_t(i)] = i % 17 == 3 ? std::nanf("") : 1.3f - 0.007f * float(i);
        const float point[2] = {a[size_t(i)] + offset<float>(x, 0, 0), b[size_t(i)] + offset<float>(x, 1, 0)};
        want[size_t(i)] = x->functor.fi->evalfloat32(x->functor.ob, 2, point) * float(x->weight[0]);
    }
    const float *coords[2] = {a.data(), b.data()};
    for (const unit_cells &u : present_units()) {
        SCOPED_TRACE(u.name);
        std::vector<float> got(n);
        u.cells->float_runs(r, coords, n, got.data());
        EXPECT_EQ(std::memcmp(want.data(), got.data(), sizeof(float) * n), 0);
    }
}

} // namespace
