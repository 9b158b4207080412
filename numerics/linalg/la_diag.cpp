// "vxl_la_trace", "vxl_la_diagproduct" and "vxl_la_determinant": numbers of
// a matrix, kept in the attribute "result" (one value, or two for a complex
// matrix) instead of an output matrix.
#include "numerics/linalg/la.hpp"
#include "core/boundary.hpp"
#include "vexil/attr.h"
#include "vexil/memory.h"

#include <algorithm>
#include <cstddef>
#include <span>

namespace {

using namespace vxl::la;

// Trace and diagonal product share one walk that accumulates in double and stores into the object.
// The determinant instead runs two inner operators: uppertri reduces the input into a work matrix,
// diagproduct multiplies that diagonal, and an odd number of row swaps flips the sign. The init
// functions fill these class pointers and the constructors allocate from them, so a class must be
// initialised before its first object. The determinant also needs the classes of uppertri and
// diagproduct, which it creates by symbol.
qor_class *trace_class = nullptr;
qor_class *diagproduct_class = nullptr;
qor_class *determinant_class = nullptr;

// The diagonal walk of trace and diagproduct: the sum (product) of the
// elements (i, i) for i below both the row and the column count, so that a
// matrix with more rows than columns is read within its bounds.
template <class T> vxl_err walk(T *x, void *inputs, bool product)
{
    void *input = item(inputs, 0);
    if (!x || !input)
        return VXL_ERR_INVALID_PTR;
    // Cleared ahead of the tests, so a calculation rejected below leaves 0 and not the number of
    // the previous matrix.
    x->result[0] = x->result[1] = 0;
    // Held until return, early exits included, because the view reads cells straight from the data
    // pointer.
    lock_scope locks{input};
    const vxl_matrix_info in = record(input);
    char *data = data_of(input);
    if (!data)
        return VXL_ERR_INVALID_INPUT;
    if (!float_type(in.type))
        return VXL_ERR_MISMATCH_TYPE;
    if (!plane_ok(in.planecount))
        return VXL_ERR_MISMATCH_PLANE;
    x->resultcount = in.planecount;
    const view m(in, data);
    // Only the trace insists on a square matrix. The product stops at the shorter side: 3 columns
    // by 5 rows multiplies (0, 0), (1, 1) and (2, 2).
    if (!product && m.w != m.h)
        return VXL_ERR_MISMATCH_DIM;
    // Each walk starts from its neutral element, so an empty diagonal gives a product of 1 and a
    // sum of 0.
    value r = product ? value{1.0, 0.0} : value{};
    for (int64_t i = 0; i < std::min(m.w, m.h); ++i) {
        const value a = m.get(i, i);
        // The braces read the old r for both parts before r is assigned. With r = 1+2i and a =
        // 3+4i the product is (3-8) + (6+4)i = -5+10i.
        r = product ? value{r.re * a.re - r.im * a.im, r.im * a.re + r.re * a.im} : value{r.re + a.re, r.im + a.im};
    }
    x->result[0] = r.re;
    x->result[1] = r.im;
    return VXL_ERR_NONE;
}

// The inner calculations of the determinant, each with its own object.
vxl_err determinant(vxl_la_determinant *x, void *inputs, const vxl_matrix_info &in)
{
    const syms_t &s = syms();
    // Uppertri writes its reduction here, which leaves the caller's matrix unchanged.
    owned_matrix work(matrix_like(in));
    owned_matrix upper(vxl_object_new(s.uppertri));
    if (!work || !upper)
        return VXL_ERR_OUT_OF_MEM;
    // A column without an acceptable pivot is skipped by uppertri, and its small diagonal value
    // enters the product as it stands.
    vxl_attr_setfloat(upper.get(), s.thresh, x->thresh);
    auto err = vxl_err(reinterpret_cast<intptr_t>(
        vxl_object_method(upper.get(), _vxl_sym_matrix_calc, inputs, work.get())));
    if (err)
        return err;
    // Uppertri restarts this count at each calculation and counts only real exchanges, not a pivot
    // already in place.
    const long swaps = vxl_attr_getlong(upper.get(), s.swapcount);
    owned_matrix diag(vxl_object_new(s.diagproduct));
    if (!diag)
        return VXL_ERR_OUT_OF_MEM;
    err = vxl_err(reinterpret_cast<intptr_t>(vxl_object_method(diag.get(), _vxl_sym_matrix_calc, work.get(), nullptr)));
    if (err)
        return err;
    // With a null array the getter has to supply one, which this function then owns and frees
    // below.
    long count = 0;
    qor_atom *atoms = nullptr;
    vxl_object_method(diag.get(), s.getresult, &count, &atoms);
    if (atoms && count > 0) {
        // The object has room for two values, whatever count comes back.
        x->resultcount = std::min(count, 2L);
        for (long k = 0; k < x->resultcount; ++k)
            x->result[k] = vxl_atom_getfloat(&atoms[k]);
    }
    if (atoms)
        vxl_freebytes(atoms, std::max(count, 0L) * long(sizeof(qor_atom)));
    // Each exchange negates the determinant. Rows (0, 2) and (3, 4) are swapped once to (3, 4) and
    // (0, 2); the diagonal gives 6, so the result is -6.
    if (swaps % 2) {
        x->result[0] = -x->result[0];
        x->result[1] = -x->result[1];
    }
    return err;
}

} // namespace

extern "C" {

VXL_API vxl_la_trace *vxl_la_trace_new(void)
{
    auto *x = static_cast<vxl_la_trace *>(vxl_object_alloc(trace_class));
    // One value until a calculation sets the count from the planes of its input.
    if (x)
        x->resultcount = 1;
    return x;
}

// Nothing to release: the results lie inside the object itself.
VXL_API void vxl_la_trace_free(vxl_la_trace *) {}

VXL_API vxl_err vxl_la_trace_matrix_calc(vxl_la_trace *x, void *inputs, void *)
{
    return walk(x, inputs, false);
}

VXL_API vxl_la_diagproduct *vxl_la_diagproduct_new(void)
{
    auto *x = static_cast<vxl_la_diagproduct *>(vxl_object_alloc(diagproduct_class));
    if (x)
        x->resultcount = 1;
    return x;
}

VXL_API void vxl_la_diagproduct_free(vxl_la_diagproduct *) {}

VXL_API vxl_err vxl_la_diagproduct_matrix_calc(vxl_la_diagproduct *x, void *inputs, void *)
{
    return walk(x, inputs, true);
}

VXL_API vxl_la_determinant *vxl_la_determinant_new(void)
{
    auto *x = static_cast<vxl_la_determinant *>(vxl_object_alloc(determinant_class));
    if (x) {
        // Default magnitude below which uppertri treats an element as zero when it picks pivots
        // and eliminates.
        x->thresh = 1e-9;
        x->resultcount = 1;
    }
    return x;
}

VXL_API void vxl_la_determinant_free(vxl_la_determinant *) {}

VXL_API vxl_err vxl_la_determinant_matrix_calc(vxl_la_determinant *x, void *inputs, void *)
{
    void *input = item(inputs, 0);
    if (!x || !input)
        return VXL_ERR_INVALID_PTR;
    x->result[0] = x->result[1] = 0;
    // No lock is taken here: this function reads only the record, and the inner operators lock the
    // matrices while they work on the cells.
    const vxl_matrix_info in = record(input);
    if (!float_type(in.type))
        return VXL_ERR_MISMATCH_TYPE;
    if (!plane_ok(in.planecount))
        return VXL_ERR_MISMATCH_PLANE;
    x->resultcount = in.planecount;
    // Missing dimensions read as 1, so a one-dimensional matrix passes only when it has a single
    // element.
    if (in.dim[0] != in.dim[1])
        return VXL_ERR_MISMATCH_DIM;
    return vxl::guarded_err([&] { return determinant(x, inputs, info_of(input)); });
}

// A class whose number is its "result", which code reads by "getresult".
static qor_class *register_result_class(const char *name, qor_method mnew, qor_method mfree, long size,
                                        qor_method calc, std::span<const vxl::attr_row> attrs)
{
    const vxl::method_row methods[] = {{"matrix_calc", calc}, {"getresult", QOR_METHOD(getresult)}};
    // One input and no output matrix: the number leaves through the attribute.
    return register_mop_class({name, mnew, mfree, size, QOR_A_NOTHING, methods, attrs}, 1, 0);
}

VXL_API long vxl_la_trace_init(void)
{
    const vxl::attr_row attrs[] = {result_attr(offsetof(vxl_la_trace, resultcount), offsetof(vxl_la_trace, result))};
    trace_class = register_result_class("vxl_la_trace", QOR_METHOD(vxl_la_trace_new), QOR_METHOD(vxl_la_trace_free),
                                        sizeof(vxl_la_trace), QOR_METHOD(vxl_la_trace_matrix_calc), attrs);
    return 0;
}

VXL_API long vxl_la_diagproduct_init(void)
{
    const vxl::attr_row attrs[] = {
        result_attr(offsetof(vxl_la_diagproduct, resultcount), offsetof(vxl_la_diagproduct, result))};
    diagproduct_class = register_result_class("vxl_la_diagproduct", QOR_METHOD(vxl_la_diagproduct_new),
                                              QOR_METHOD(vxl_la_diagproduct_free), sizeof(vxl_la_diagproduct),
                                              QOR_METHOD(vxl_la_diagproduct_matrix_calc), attrs);
    return 0;
}

VXL_API long vxl_la_determinant_init(void)
{
    // Unlike the other two classes this one exposes the threshold, which each calculation hands on
    // to its inner uppertri.
    const vxl::attr_row attrs[] = {
        result_attr(offsetof(vxl_la_determinant, resultcount), offsetof(vxl_la_determinant, result)),
        thresh_attr(offsetof(vxl_la_determinant, thresh)),
    };
    determinant_class = register_result_class("vxl_la_determinant", QOR_METHOD(vxl_la_determinant_new),
                                              QOR_METHOD(vxl_la_determinant_free), sizeof(vxl_la_determinant),
                                              QOR_METHOD(vxl_la_determinant_matrix_calc), attrs);
    return 0;
}

} // extern "C"
