// The colour-space converter classes: twelve matrix operators of one "char"
// input and one output, made from one table of what sets them apart (the row
// kernels, how the output's width follows the input's, the plane counts and
// the matrix-operator description) and registered by vxl_uyvy_init.
#include "core/class_spec.hpp"
#include "matrix/matrix.hpp"
#include "video/colour_kernels.hpp"
#include "vexil/mop.h"
#include "vexil/parallel.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

using vxl::as_arg;
using vxl::colour::row_kernel;

// The instance: the object header, and "noalpha" for the classes that have it.
struct converter {
    qor_object ob;
    int64_t noalpha;
};

// How the output's dim[0] follows the input's: UYVY cells hold two pixels.
enum class width_rule : uint8_t { same, doubled, halved };

// A row kernel, the input plane count it takes and the bytes it reads and
// writes per unit (a pair of pixels, or one pixel).
struct row_form {
    row_kernel kernel;
    int64_t planes;
    int64_t in_bytes, out_bytes;
};

// What chooses a class's other form: "noalpha", or an input of its planes.
enum class choice : uint8_t { none, noalpha, input_planes };

struct converter_class {
    const char *name;
    width_rule width;
    row_form form, other;
    choice pick;
    int64_t out_planes; // 0: the input's
    // The description: every input's and output's plane count (0: any), and
    // output 1's plane link and plane limits (0: none).
    long planecount;
    bool planelink;
    long out_min_planes, out_max_planes;
};

constexpr auto doubled = width_rule::doubled, halved = width_rule::halved, same = width_rule::same;

// In the order of registration.
constexpr converter_class family[] = {
    {"vxl_uyvy2argb", doubled, {vxl_uyvy2argb_vector_char, 4, 4, 8}, {vxl_uyvy2rgb_vector_char, 4, 4, 6},
     choice::noalpha, 0, 0, true, 3, 4},
    {"vxl_argb2uyvy", halved, {vxl_argb2uyvy_vector_char, 4, 8, 4}, {vxl_rgb2uyvy_vector_char, 3, 6, 4},
     choice::input_planes, 4, 4, true, 0, 0},
    {"vxl_uyvy2ayuv", doubled, {vxl_uyvy2ayuv_vector_char, 4, 4, 8}, {vxl_uyvy2yuv_vector_char, 4, 4, 6},
     choice::noalpha, 0, 0, true, 3, 4},
    {"vxl_ayuv2uyvy", halved, {vxl_ayuv2uyvy_vector_char, 4, 8, 4}, {vxl_yuv2uyvy_vector_char, 3, 6, 4},
     choice::input_planes, 4, 4, true, 0, 0},
    {"vxl_argb2ayuv", same, {vxl_argb2ayuv_vector_char, 4, 4, 4}, {}, choice::none, 4, 4, true, 0, 0},
    {"vxl_ayuv2argb", same, {vxl_ayuv2argb_vector_char, 4, 4, 4}, {}, choice::none, 4, 4, true, 0, 0},
    {"vxl_uyvy2luma", doubled, {vxl_uyvy2luma_vector_char, 4, 4, 2}, {}, choice::none, 1, 1, false, 0, 0},
    {"vxl_luma2uyvy", halved, {vxl_luma2uyvy_vector_char, 1, 2, 4}, {}, choice::none, 4, 0, false, 4, 4},
    {"vxl_ayuv2luma", same, {vxl_ayuv2luma_vector_char, 4, 4, 1}, {}, choice::none, 1, 1, false, 0, 0},
    {"vxl_luma2ayuv", same, {vxl_luma2ayuv_vector_char, 1, 1, 4}, {}, choice::none, 4, 0, false, 4, 4},
    {"vxl_uyvy2yuy2", same, {vxl_uyvy2yuy2_vector_char, 4, 4, 4}, {}, choice::none, 0, 4, true, 0, 0},
    {"vxl_yuy22yuvy", same, {vxl_uyvy2yuy2_vector_char, 4, 4, 4}, {}, choice::none, 0, 4, true, 0, 0},
};
constexpr size_t family_size = std::size(family);

qor_class *classes[family_size];

// ---- matrices ----

void *first(void *list)
{
    return list ? vxl_object_method(list, _vxl_sym_getindex, as_arg(0)) : nullptr;
}

long lock(void *m, long state)
{
    return long(reinterpret_cast<intptr_t>(vxl_object_method(m, _vxl_sym_lock, as_arg(state))));
}

// Cleared first: an object may answer without writing it.
vxl_matrix_info info_of(void *m)
{
    vxl_matrix_info i{};
    vxl_object_method(m, _vxl_sym_getinfo, &i);
    return i;
}

uint8_t *data_of(void *m)
{
    void *p = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &p);
    return static_cast<uint8_t *>(p);
}

// ---- the calculation ----

// The input's record with the class's width and plane count. A doubled
// width past the 64-bit range stays at the end it passed, which no matrix
// takes as it is.
vxl_matrix_info output_record(const converter_class &c, bool noalpha, const vxl_matrix_info &in)
{
    vxl_matrix_info out = in;
    if (c.width == width_rule::doubled && __builtin_mul_overflow(in.dim[0], 2, &out.dim[0]))
        out.dim[0] = in.dim[0] > 0 ? INT64_MAX : INT64_MIN;
    else if (c.width == width_rule::halved)
        out.dim[0] = in.dim[0] / 2;
    out.planecount = noalpha ? 3 : c.out_planes ? c.out_planes : in.planecount;
    return out;
}

bool accepts(const converter_class &c, int64_t planes)
{
    return planes == c.form.planes || (c.pick == choice::input_planes && planes == c.other.planes);
}

const row_form &form_for(const converter_class &c, bool noalpha, int64_t input_planes)
{
    const bool other = c.pick == choice::noalpha ? noalpha
                                                 : c.pick == choice::input_planes && input_planes == c.other.planes;
    return other ? c.other : c.form;
}

// The bytes of a row's cells, planes adjacent.
int64_t row_bytes(const vxl_matrix_info &m)
{
    return m.dim[0] * m.planecount;
}

// The units of a row that both matrices hold: a record in force may not be
// the one asked for (data owned elsewhere keeps its size when "setinfo"
// asks for more). Of pairs of input pixels, a lone last pixel counts.
int64_t units_held(const converter_class &c, const row_form &f, const vxl_matrix_info &in,
                   const vxl_matrix_info &out)
{
    const int64_t in_units =
        c.width == width_rule::halved ? (row_bytes(in) / (f.in_bytes / 2) + 1) / 2 : row_bytes(in) / f.in_bytes;
    return std::min(in_units, row_bytes(out) / f.out_bytes);
}

// One row of `units`, of which the input holds `whole`. A pixel left without
// a partner is converted as a pair with itself.
void convert_row(const row_form &f, int64_t units, int64_t whole, const uint8_t *in, uint8_t *out)
{
    f.kernel(whole, in, out);
    if (units > whole) {
        const int64_t pixel = f.in_bytes / 2;
        uint8_t pair[8];
        std::memcpy(pair, in + whole * f.in_bytes, size_t(pixel));
        std::memcpy(pair + pixel, in + whole * f.in_bytes, size_t(pixel));
        f.kernel(1, pair, out + whole * f.out_bytes);
    }
}

struct walk_args {
    const row_form &form;
    const vxl_matrix_info &in, &out;
    int64_t units, whole;
};

// Rows of dimension 1, each matrix's own dimstride apart; above it each
// index of the highest dimension on its own.
void walk(const walk_args &w, int64_t n, const int64_t *dim, const uint8_t *in, uint8_t *out)
{
    if (n <= 2) {
        const int64_t rows = n == 2 ? dim[1] : 1;
        for (int64_t r = 0; r < rows; ++r)
            convert_row(w.form, w.units, w.whole, in + r * w.in.dimstride[1], out + r * w.out.dimstride[1]);
        return;
    }
    for (int64_t i = 0; i < dim[n - 1]; ++i)
        walk(w, n - 1, dim, in + i * w.in.dimstride[n - 1], out + i * w.out.dimstride[n - 1]);
}

// The n-dimensional function of every class, given the form chosen once per
// calculation: a change of "noalpha" meanwhile cannot give the bands
// another kernel than the output was shaped for.
void calculate_ndim(const row_form *form, int64_t n, int64_t *dim, int64_t, vxl_matrix_info *in, void *in_data,
                    vxl_matrix_info *out, void *out_data)
{
    if (n < 1)
        return;
    const int64_t whole = std::min(dim[0], row_bytes(*in) / form->in_bytes);
    walk({*form, *in, *out, dim[0], whole}, n, dim, static_cast<const uint8_t *>(in_data),
         static_cast<uint8_t *>(out_data));
}

// Steps 5 to 7 on the records in force: the checks, then the walk over
// the units, rows and higher dimensions that both matrices hold.
vxl_err run(const converter_class &c, bool noalpha, vxl_matrix_info &in, uint8_t *in_data, vxl_matrix_info &out,
            uint8_t *out_data)
{
    if (!in_data || !out_data)
        return VXL_ERR_GENERIC;
    if (in.type != _vxl_sym_char || out.type != in.type)
        return VXL_ERR_MISMATCH_TYPE;
    if (!accepts(c, in.planecount))
        return VXL_ERR_MISMATCH_PLANE;
    // Records whose cells lie past their data are not walked.
    if (!vxl::sound_record(in) || !vxl::sound_record(out))
        return VXL_ERR_GENERIC;
    row_form form = form_for(c, noalpha, in.planecount);
    int64_t dim[VXL_MATRIX_MAX_DIMCOUNT];
    std::fill(std::begin(dim), std::end(dim), 1);
    dim[0] = units_held(c, form, in, out);
    for (int64_t d = 1; d < out.dimcount; ++d)
        dim[d] = std::min(in.dim[d], out.dim[d]);
    vxl_parallel_ndim_simplecalc2(VXL_PARALLEL_NDIM_FN(calculate_ndim), &form, out.dimcount, dim, out.planecount,
                                  &in, in_data, &out, out_data, 0, 0);
    return VXL_ERR_NONE;
}

vxl_err matrix_calc(const converter_class &c, converter *x, void *inputs, void *outputs)
{
    void *in = first(inputs), *out = first(outputs);
    if (!x || !in || !out)
        return VXL_ERR_INVALID_PTR;
    const bool noalpha = c.pick == choice::noalpha && x->noalpha;
    const long in_kept = lock(in, 1);
    vxl_matrix_info want = output_record(c, noalpha, info_of(in));
    vxl_object_method(out, _vxl_sym_setinfo, &want);
    const long out_kept = lock(out, 1);
    // The input is read again too: it may be the output.
    vxl_matrix_info in_info = info_of(in), out_info = info_of(out);
    const vxl_err err = run(c, noalpha, in_info, data_of(in), out_info, data_of(out));
    lock(out, out_kept);
    lock(in, in_kept);
    return err;
}

// ---- the classes ----

template <size_t K> void *converter_new()
{
    return vxl_object_alloc(classes[K]);
}

void converter_free(converter *) {}

template <size_t K> vxl_err converter_matrix_calc(converter *x, void *inputs, void *outputs)
{
    return matrix_calc(family[K], x, inputs, outputs);
}

void describe(const converter_class &c, vxl_mop *mop)
{
    vxl_mop_single_type(mop, _vxl_sym_char);
    if (c.planecount)
        vxl_mop_single_planecount(mop, c.planecount);
    void *out = vxl_object_method(mop, _vxl_sym_getoutput, as_arg(1));
    vxl_attr_setlong(out, _vxl_sym_dimlink, 0);
    if (!c.planelink)
        vxl_attr_setlong(out, _vxl_sym_planelink, 0);
    if (c.out_min_planes) {
        vxl_attr_setlong(out, _vxl_sym_minplanecount, c.out_min_planes);
        vxl_attr_setlong(out, _vxl_sym_maxplanecount, c.out_max_planes);
    }
}

void register_converter(size_t k, qor_method mnew, qor_method calc)
{
    const converter_class &c = family[k];
    const bool has_noalpha = c.pick == choice::noalpha;
    const vxl::method_row methods[] = {{"matrix_calc", calc}};
    const vxl::attr_row noalpha[] = {{.name = "noalpha",
                                      .type = &_vxl_sym_long,
                                      .flags = vxl::attr_deferred,
                                      .offset = offsetof(converter, noalpha)}};
    qor_class *cls = vxl::make_class({c.name, mnew, QOR_METHOD(converter_free),
                                      long(has_noalpha ? sizeof(converter) : sizeof(qor_object)), QOR_A_NOTHING,
                                      methods, has_noalpha ? std::span(noalpha) : std::span<const vxl::attr_row>()});
    if (!cls)
        return;
    if (auto *mop = static_cast<vxl_mop *>(vxl_object_new(_vxl_sym_vxl_mop, as_arg(1), as_arg(1)))) {
        describe(c, mop);
        vxl_class_addadornment(cls, mop);
    }
    vxl_class_register(cls);
    classes[k] = cls;
}

template <size_t... K> void register_family(std::index_sequence<K...>)
{
    (register_converter(K, QOR_METHOD(converter_new<K>), QOR_METHOD(converter_matrix_calc<K>)), ...);
}

} // namespace

extern "C" VXL_API long vxl_uyvy_init(void)
{
    register_family(std::make_index_sequence<family_size>());
    return 0;
}
