// 3x3 and 4x4 matrices: access, arithmetic and vector transforms. Access is
// written once over the order; the products and inverses are written out
// element by element, since the draw pipeline composes several of them per
// object and frame. Storage is column-major: element (r, c) is [n c + r].
#include "numerics/vec_family.hpp"

#include <algorithm>

namespace {

// Any type that is not the size of vxl_mat3 counts as order 4, so the templates below are meant
// for the two matrix types alone.
template <class M> constexpr int order = sizeof(M) == sizeof(vxl_mat3) ? 3 : 4;

// The range is half open: for n = 3 the indices 0, 1 and 2 pass.
bool in_range(int i, int n)
{
    return i >= 0 && i < n;
}

// Row and column access: a negative index is as out of range as one past the end.
template <class M, class V> void get_row(V *out, int i, const M *m)
{
    constexpr int n = order<M>;
    // A bad index returns without writing, so the caller's vector keeps its old contents and gets
    // no sign of the failure.
    if (!in_range(i, n))
        return;
    // A row is not contiguous in column-major storage: its elements lie n apart. Row 1 of a 3x3
    // matrix is vals[1], vals[4] and vals[7], gathered here before they are stored as a vector.
    vxl::vecn::comps<V> c;
    for (int k = 0; k < n; ++k)
        c[k] = m->vals[n * k + i];
    vxl::vecn::store(out, c);
}

// The reverse of get_row: the components are scattered n apart, and a bad index leaves the matrix
// unchanged.
template <class M, class V> void set_row(M *m, int i, const V *v)
{
    constexpr int n = order<M>;
    if (!in_range(i, n))
        return;
    const vxl::vecn::comps<V> c = vxl::vecn::load(v);
    for (int k = 0; k < n; ++k)
        m->vals[n * k + i] = c[k];
}

template <class M, class V> void get_col(V *out, int i, const M *m)
{
    constexpr int n = order<M>;
    // A column is contiguous, so one copy does it: column 2 of a 3x3 matrix is vals[6] to vals[8].
    // The size copied is that of V, which must therefore be exactly n packed floats; a larger
    // vector type would run into the next column or past the end.
    if (in_range(i, n))
        std::memcpy(out, &m->vals[n * i], sizeof(V));
}

// As in get_col, V must be n packed floats, here so that the write stays within column i.
template <class M, class V> void set_col(M *m, int i, const V *v)
{
    constexpr int n = order<M>;
    if (in_range(i, n))
        std::memcpy(&m->vals[n * i], v, sizeof(V));
}

// An index out of range reads as 0, which the caller cannot tell from a stored 0. In range, row 1
// and column 2 of a 4x4 matrix is vals[9].
template <class M> float get_coord(const M *m, int row, int col)
{
    constexpr int n = order<M>;
    return in_range(row, n) && in_range(col, n) ? m->vals[n * col + row] : 0.0f;
}

// The caller's array is indexed row first, so the copy also reorders: rows[0][2] lands in vals[6]
// of a 3x3 matrix. There must be n row pointers, each to at least n floats.
template <class M> void from_rows(M *dst, float *const *rows)
{
    constexpr int n = order<M>;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            dst->vals[n * c + r] = rows[r][c];
}

// The counterpart of from_rows; the caller provides n row buffers with room for n floats each.
template <class M> void to_rows(const M *m, float **rows)
{
    constexpr int n = order<M>;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            rows[r][c] = m->vals[n * c + r];
}

// Element k of the result depends on element k of the inputs and nothing else, so out may be a or
// b. The in-place operations rely on this, and the one-operand ones pass the same matrix twice and
// ignore the second value.
template <class M, class F> void each(M *out, const M *a, const M *b, F f)
{
    for (int k = 0; k < order<M> * order<M>; ++k)
        out->vals[k] = f(a->vals[k], b->vals[k]);
}

template <class M> void add(M *out, const M *a, const M *b)
{
    each(out, a, b, [](float p, float q) { return p + q; });
}

// The two matrices must be distinct. In place, a 3x3 transpose would first overwrite vals[3] with
// vals[1], then copy that same value back to vals[1], losing the old vals[3]. The get_transpose
// functions pass their arguments straight here, so the rule holds for their callers too.
template <class M> void transpose_into(M *out, const M *m)
{
    constexpr int n = order<M>;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            out->vals[n * c + r] = m->vals[n * r + c];
}

template <class M> void transpose(M *m)
{
    // The copy supplies the distinct source that transpose_into needs.
    const M t = *m;
    transpose_into(m, &t);
}

template <class M, class... F> void from_values(M *dst, F... f)
{
    // Without this check a short argument list would still compile, and the remaining elements
    // would silently become 0. The values are taken in storage order, so the fourth argument of a
    // 3x3 matrix is row 0 of column 1.
    static_assert(sizeof...(F) == order<M> * order<M>);
    *dst = M{{f...}};
}

template <class M, class... P> void to_pointers(const M *m, P *...p)
{
    static_assert(sizeof...(P) == order<M> * order<M>);
    // A fold over the comma operator runs left to right, so k pairs the first pointer with
    // vals[0], the second with vals[1] and so on. Each pointer is written through without a test,
    // so none may be null.
    int k = 0;
    ((*p = m->vals[k++]), ...);
}

} // namespace

// The functions of both orders: N is 3 or 4, V the vector of a row or column.
#define VXL_MAT_ACCESS(N, V)                                                                       \
    VXL_API void vxl_mat##N##_assign(vxl_mat##N *dst, const vxl_mat##N *src) { vxl::vecn::assign(dst, src); } \
    VXL_API void vxl_mat##N##_from_array(vxl_mat##N *dst, const float *a) { std::memmove(dst, a, sizeof *dst); } \
    VXL_API void vxl_mat##N##_to_array(const vxl_mat##N *m, float *a) { std::memmove(a, m, sizeof *m); } \
    VXL_API void vxl_mat##N##_from_array##N##x##N(vxl_mat##N *dst, float *const *rows) { from_rows(dst, rows); } \
    VXL_API void vxl_mat##N##_to_array##N##x##N(const vxl_mat##N *m, float **rows) { to_rows(m, rows); } \
    VXL_API void vxl_mat##N##_get_row(V *out, int i, const vxl_mat##N *m) { get_row(out, i, m); } \
    VXL_API void vxl_mat##N##_set_row(vxl_mat##N *m, int i, const V *v) { set_row(m, i, v); }      \
    VXL_API void vxl_mat##N##_get_col(V *out, int i, const vxl_mat##N *m) { get_col(out, i, m); } \
    VXL_API void vxl_mat##N##_set_col(vxl_mat##N *m, int i, const V *v) { set_col(m, i, v); }      \
    VXL_API float vxl_mat##N##_get_coord(const vxl_mat##N *m, int row, int col) { return get_coord(m, row, col); } \
    VXL_API void vxl_mat##N##_negate(vxl_mat##N *m) { each(m, m, m, [](float p, float) { return -p; }); } \
    VXL_API void vxl_mat##N##_add(vxl_mat##N *out, const vxl_mat##N *a, const vxl_mat##N *b) { add(out, a, b); } \
    VXL_API void vxl_mat##N##_accum_add(vxl_mat##N *m, const vxl_mat##N *a) { add(m, m, a); }      \
    VXL_API void vxl_mat##N##_transpose(vxl_mat##N *m) { transpose(m); }                          \
    VXL_API void vxl_mat##N##_get_transpose(vxl_mat##N *out, const vxl_mat##N *m) { transpose_into(out, m); }

extern "C" {

// The vector type has to match the order, because the column functions copy sizeof(V) bytes.
VXL_MAT_ACCESS(3, vxl_vec3)
VXL_MAT_ACCESS(4, vxl_vec4)

VXL_API void vxl_mat3_from_coords(vxl_mat3 *dst, float m0, float m1, float m2, float m3, float m4, float m5, float m6,
                                  float m7, float m8)
{
    from_values(dst, m0, m1, m2, m3, m4, m5, m6, m7, m8);
}

VXL_API void vxl_mat4_from_coords(vxl_mat4 *dst, float m0, float m1, float m2, float m3, float m4, float m5, float m6,
                                  float m7, float m8, float m9, float m10, float m11, float m12, float m13, float m14,
                                  float m15)
{
    from_values(dst, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15);
}

VXL_API void vxl_mat3_to_coords(const vxl_mat3 *m, float *m0, float *m1, float *m2, float *m3, float *m4, float *m5,
                                float *m6, float *m7, float *m8)
{
    to_pointers(m, m0, m1, m2, m3, m4, m5, m6, m7, m8);
}

VXL_API void vxl_mat4_to_coords(const vxl_mat4 *m, float *m0, float *m1, float *m2, float *m3, float *m4, float *m5,
                                float *m6, float *m7, float *m8, float *m9, float *m10, float *m11, float *m12,
                                float *m13, float *m14, float *m15)
{
    to_pointers(m, m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15);
}

VXL_API void vxl_mat3_accum_sub(vxl_mat3 *m, const vxl_mat3 *a)
{
    each(m, m, a, [](float p, float q) { return p - q; });
}

VXL_API void vxl_mat3_accum_scale(vxl_mat3 *m, float s)
{
    each(m, m, m, [s](float p, float) { return p * s; });
}

// The products form their result in a temporary, so out may be a or b.
VXL_API void vxl_mat3_mult(vxl_mat3 *out, const vxl_mat3 *ma, const vxl_mat3 *mb)
{
    const float *a = ma->vals, *b = mb->vals;
    // Row r of a is read with a step of 3 and column c of b contiguously. The initialiser then
    // lists the elements column by column: e(1, 2) = a[1] b[6] + a[4] b[7] + a[7] b[8] is the
    // eighth value, at index 3 * 2 + 1 = 7.
    auto e = [a, b](int r, int c) { return a[r] * b[3 * c] + a[3 + r] * b[3 * c + 1] + a[6 + r] * b[3 * c + 2]; };
    *out = vxl_mat3{{e(0, 0), e(1, 0), e(2, 0), e(0, 1), e(1, 1), e(2, 1), e(0, 2), e(1, 2), e(2, 2)}};
}

VXL_API void vxl_mat4_mult(vxl_mat4 *out, const vxl_mat4 *ma, const vxl_mat4 *mb)
{
    const float *a = ma->vals, *b = mb->vals;
    auto e = [a, b](int r, int c) {
        // The same scheme with a step of 4 along the row of a; e(1, 2) lands at index 4 * 2 + 1 =
        // 9.
        return a[r] * b[4 * c] + a[4 + r] * b[4 * c + 1] + a[8 + r] * b[4 * c + 2] + a[12 + r] * b[4 * c + 3];
    };
    *out = vxl_mat4{{e(0, 0), e(1, 0), e(2, 0), e(3, 0), e(0, 1), e(1, 1), e(2, 1), e(3, 1), e(0, 2), e(1, 2),
                     e(2, 2), e(3, 2), e(0, 3), e(1, 3), e(2, 3), e(3, 3)}};
}

VXL_API float vxl_mat3_determinant(const vxl_mat3 *mat)
{
    const float *m = mat->vals;
    // Expansion along column 0, m[0] to m[2], each times the minor left when its row and column
    // are removed. A diagonal of 2, 3 and 4 gives 2 * (3 * 4) = 24.
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// No test of the determinant: a singular matrix gives non-finite elements.
VXL_API void vxl_mat3_get_inverse(vxl_mat3 *out, const vxl_mat3 *mat)
{
    const float *m = mat->vals;
    // The adjugate, already transposed and in storage order, so that c[k] belongs at vals[k] of
    // the result. All nine are formed before the first write, which lets out be the same matrix as
    // mat.
    const float c[9] = {
        m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3],
    };
    // Row 0 of m against column 0 of the adjugate gives the determinant without computing further
    // minors. For a diagonal of 2, 3 and 4, c[0] is 12 and the determinant 24, so element 0
    // becomes 12 / 24 = 0.5.
    const float f = 1.0f / (m[0] * c[0] + m[3] * c[1] + m[6] * c[2]);
    for (int k = 0; k < 9; ++k)
        out->vals[k] = c[k] * f;
}

// In double precision: the cofactors of a small scale and the reciprocal of
// their determinant stay in range, so every nonzero determinant inverts
// exactly; only a singular matrix keeps the fixed factor.
VXL_API void vxl_mat4_get_inverse(vxl_mat4 *out, const vxl_mat4 *mat)
{
    double m[16];
    // Widening has to come before the products: a uniform diagonal of 1e-12 has the determinant
    // 1e-48, which would underflow to 0 in float32 but is an ordinary float64. The copy also frees
    // out to be mat.
    std::copy(mat->vals, mat->vals + 16, m);
    // The adjugate in storage order: each entry is a signed 3x3 minor written out as six triple
    // products, with signs alternating like a chessboard over row and column.
    const double c[16] = {
        m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
            m[13] * m[6] * m[11] - m[13] * m[7] * m[10],
        -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
            m[13] * m[2] * m[11] + m[13] * m[3] * m[10],
        m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
            m[13] * m[2] * m[7] - m[13] * m[3] * m[6],
        -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
            m[9] * m[2] * m[7] + m[9] * m[3] * m[6],
        -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
            m[12] * m[6] * m[11] + m[12] * m[7] * m[10],
        m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
            m[12] * m[2] * m[11] - m[12] * m[3] * m[10],
        -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
            m[12] * m[2] * m[7] + m[12] * m[3] * m[6],
        m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
            m[8] * m[2] * m[7] - m[8] * m[3] * m[6],
        m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
            m[12] * m[5] * m[11] - m[12] * m[7] * m[9],
        -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
            m[12] * m[1] * m[11] + m[12] * m[3] * m[9],
        m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5],
        -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5],
        -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9],
        m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9],
        -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5],
        m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5],
    };
    // Row 0 of m against column 0 of the adjugate.
    const double det = m[0] * c[0] + m[4] * c[1] + m[8] * c[2] + m[12] * c[3];
    // With a determinant of 0 the result is the adjugate times the fixed factor: it avoids the
    // division but is not an inverse. An all-zero matrix, for instance, gives all zeros. A NaN
    // determinant compares unequal to 0 and so spreads NaN to the result.
    const double f = det != 0 ? 1.0 / det : 100000.0;
    // Rounding to float32 happens here, once per element, after all the float64 work.
    for (int k = 0; k < 16; ++k)
        out->vals[k] = float(c[k] * f);
}

// A shortcut valid when the upper 3x3 part is a pure rotation, whose inverse is its transpose. The
// new translation is the old one turned by that transpose and negated: with no rotation, a
// translation of (5, 0, 0) becomes (-5, 0, 0). Under a scale of 2 the diagonal would stay 2
// instead of becoming 0.5. Elements 3, 7, 11 and 15 are copied unchanged, which is right for a
// last row of 0, 0, 0, 1.
VXL_API void vxl_mat4_get_inverse_rot_trans(vxl_mat4 *out, const vxl_mat4 *mat)
{
    const float *m = mat->vals;
    *out = vxl_mat4{{m[0], m[4], m[8], m[3], m[1], m[5], m[9], m[7], m[2], m[6], m[10], m[11],
                     -(m[0] * m[12] + m[1] * m[13] + m[2] * m[14]), -(m[4] * m[12] + m[5] * m[13] + m[6] * m[14]),
                     -(m[8] * m[12] + m[9] * m[13] + m[10] * m[14]), m[15]}};
}

VXL_API void vxl_mat4_identity(vxl_mat4 *m)
{
    *m = vxl_mat4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

// The vector is a column to the right of the matrix, so each output is a row of the matrix, read 3
// apart, times v. The braces build the whole result before it is assigned, so out may be v.
VXL_API void vxl_mat3_mult_vec3(vxl_vec3 *out, const vxl_mat3 *mat, const vxl_vec3 *v)
{
    const float *m = mat->vals;
    *out = {m[0] * v->x + m[3] * v->y + m[6] * v->z, m[1] * v->x + m[4] * v->y + m[7] * v->z,
            m[2] * v->x + m[5] * v->y + m[8] * v->z};
}

// The vector is a row to the left, so each output uses a contiguous column. This equals
// multiplying by the transpose, and for a pure rotation it undoes vxl_mat3_mult_vec3.
VXL_API void vxl_vec3_mult_mat3(vxl_vec3 *out, const vxl_vec3 *v, const vxl_mat3 *mat)
{
    const float *m = mat->vals;
    *out = {m[0] * v->x + m[1] * v->y + m[2] * v->z, m[3] * v->x + m[4] * v->y + m[5] * v->z,
            m[6] * v->x + m[7] * v->y + m[8] * v->z};
}

// The translation in m[12] to m[14] is weighted by w: 1 applies it in full, 0 leaves it out.
VXL_API void vxl_mat4_mult_vec4(vxl_vec4 *out, const vxl_mat4 *mat, const vxl_vec4 *v)
{
    const float *m = mat->vals;
    *out = {m[0] * v->x + m[4] * v->y + m[8] * v->z + m[12] * v->w,
            m[1] * v->x + m[5] * v->y + m[9] * v->z + m[13] * v->w,
            m[2] * v->x + m[6] * v->y + m[10] * v->z + m[14] * v->w,
            m[3] * v->x + m[7] * v->y + m[11] * v->z + m[15] * v->w};
}

// With the vector on the left, elements 3, 7 and 11 are the ones weighted by w, in place of 12, 13
// and 14.
VXL_API void vxl_vec4_mult_mat4(vxl_vec4 *out, const vxl_vec4 *v, const vxl_mat4 *mat)
{
    const float *m = mat->vals;
    *out = {m[0] * v->x + m[1] * v->y + m[2] * v->z + m[3] * v->w,
            m[4] * v->x + m[5] * v->y + m[6] * v->z + m[7] * v->w,
            m[8] * v->x + m[9] * v->y + m[10] * v->z + m[11] * v->w,
            m[12] * v->x + m[13] * v->y + m[14] * v->z + m[15] * v->w};
}

// Uses the upper 3x3 part alone, as if v had w = 0, so translation does not affect a direction.
VXL_API void vxl_mat4_mult_vec3_dir(vxl_vec3 *out, const vxl_mat4 *mat, const vxl_vec3 *v)
{
    const float *m = mat->vals;
    *out = {m[0] * v->x + m[4] * v->y + m[8] * v->z, m[1] * v->x + m[5] * v->y + m[9] * v->z,
            m[2] * v->x + m[6] * v->y + m[10] * v->z};
}

// The row-vector form of the direction transform, equal to applying the transpose of the upper 3x3
// part.
VXL_API void vxl_vec3_mult_mat4_dir(vxl_vec3 *out, const vxl_vec3 *v, const vxl_mat4 *mat)
{
    const float *m = mat->vals;
    *out = {m[0] * v->x + m[1] * v->y + m[2] * v->z, m[4] * v->x + m[5] * v->y + m[6] * v->z,
            m[8] * v->x + m[9] * v->y + m[10] * v->z};
}

VXL_API void vxl_mat4_mult_vec3(vxl_vec3 *out, const vxl_mat4 *m, const vxl_vec3 *v)
{
    // The linear part goes first because it assigns all of out; the translation is then added, as
    // for a point with w = 1. The last row of the matrix is not used, so there is no perspective
    // here.
    vxl_mat4_mult_vec3_dir(out, m, v);
    out->x += m->vals[12];
    out->y += m->vals[13];
    out->z += m->vals[14];
}

VXL_API void vxl_vec3_mult_mat4(vxl_vec3 *out, const vxl_vec3 *v, const vxl_mat4 *m)
{
    // Same two steps as vxl_mat4_mult_vec3, but a row vector takes its translation from the last
    // row: elements 3, 7 and 11.
    vxl_vec3_mult_mat4_dir(out, v, m);
    out->x += m->vals[3];
    out->y += m->vals[7];
    out->z += m->vals[11];
}

} // extern "C"

namespace {

// Perspective division, skipped for a w too close to 0 to divide by.
void divide_by(vxl_vec3 *p, float w)
{
    // The bounds themselves are divided by, and so is a negative w beyond them, which flips the
    // signs of the point. Within them the point stays undivided and the caller is not told. A NaN
    // w fails both comparisons and is divided by, making the point NaN.
    if (w > -1e-5f && w < 1e-5f)
        return;
    p->x /= w;
    p->y /= w;
    p->z /= w;
}

} // namespace

extern "C" {

VXL_API void vxl_mat4_mult_vec3_pos(vxl_vec3 *out, const vxl_mat4 *mat, const vxl_vec3 *v)
{
    const float *m = mat->vals;
    // Computed before the transform, because out may be v and the call below overwrites it. With
    // m[3] = m[7] = m[15] = 0 and m[11] = -1, a point at z = -4 gets w = 4 and is scaled by a
    // quarter.
    const float w = m[3] * v->x + m[7] * v->y + m[11] * v->z + m[15];
    vxl_mat4_mult_vec3(out, mat, v);
    // For an affine matrix, whose last row is 0, 0, 0, 1, w is 1 and the division changes nothing.
    divide_by(out, w);
}

VXL_API void vxl_vec3_mult_mat4_pos(vxl_vec3 *out, const vxl_vec3 *v, const vxl_mat4 *mat)
{
    const float *m = mat->vals;
    // For a row vector w comes from the last column, m[12] to m[15], and again has to be read from
    // v before out is written.
    const float w = m[12] * v->x + m[13] * v->y + m[14] * v->z + m[15];
    vxl_vec3_mult_mat4(out, v, mat);
    divide_by(out, w);
}

} // extern "C"
