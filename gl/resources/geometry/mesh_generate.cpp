// The mesh's generated caches: normals from the positions, tangents and
// bitangents from positions and texture coordinates, colours from the cache
// the colour mode names. Positions are read as three values and texture
// coordinates as two, a plane the cache lacks as 0; only GL_FLOAT and
// GL_DOUBLE positions are computed.
#include "gl/resources/geometry/mesh.hpp"

#include "core/boundary.hpp"
#include "gl/context/gl_headers.hpp"
#include "matrix/matrix.hpp"
#include "vexil/gl.h"
#include "vexil/math.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using vxl::mesh::cache;
using vxl::mesh::has_data;

// A new vector is zero, which the sums and the missing grid facets rely on. Operand order in cross
// decides the side a normal faces: (1,0,0) cross (0,1,0) gives (0,0,1), and the reverse gives
// (0,0,-1).
template <class T> struct vec3 {
    T x = 0, y = 0, z = 0;
    vec3 operator+(vec3 b) const { return {x + b.x, y + b.y, z + b.z}; }
    vec3 operator-(vec3 b) const { return {x - b.x, y - b.y, z - b.z}; }
    vec3 operator*(T s) const { return {x * s, y * s, z * s}; }
    vec3 &operator+=(vec3 b) { return *this = *this + b; }
    T dot(vec3 b) const { return x * b.x + y * b.y + z * b.z; }
    vec3 cross(vec3 b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
    template <class U> vec3<U> as() const { return {U(x), U(y), U(z)}; }
};

// Used twice by unit_or_tiny: as the limit on the squared length and as each component of the
// replacement vector.
constexpr float tiny = 1e-5f;

// Divided by its length, or the tiny vector when its square is at most 1e-5.
template <class T> vec3<T> unit_or_tiny(vec3<T> v)
{
    const T sq = v.dot(v);
    // The limit applies to the square, so a length of 0.003 (square 9e-6) is replaced while 0.004
    // (square 1.6e-5) is scaled to 1. The replacement is not of unit length, but it is not zero
    // either.
    if (sq <= T(tiny))
        return {T(tiny), T(tiny), T(tiny)};
    return v * T(1 / vxl_math_sqrt(double(sq)));
}

// Divided by its length when that is above 0.
template <class T> vec3<T> unit_or_same(vec3<T> v)
{
    // Unlike unit_or_tiny, a zero vector stays zero here, so a degenerate facet adds nothing when
    // grid normals are summed.
    const T len = T(vxl_math_sqrt(double(v.dot(v))));
    return len > 0 ? v * (T(1) / len) : v;
}

// Value p of element k of a float or double cache, 0 past its planes or its block.
template <class T> T value(const vxl_gl_cache *c, int64_t k, int64_t p)
{
    // Both tests guard the read below: a two-plane position gets z = 0, and an element that count
    // promises but the block does not hold reads as 0.
    if (p >= c->planes || k >= vxl::mesh::elements_held(c))
        return 0;
    // Elements are taken as packed: with 3 planes, value 1 of element 4 is at 4 * 3 + 1 = 13.
    // Whatever is not GL_DOUBLE is read as float, so callers check computed() before they get
    // here.
    const int64_t i = k * c->planes + p;
    if (c->datatype == GL_DOUBLE)
        return T(static_cast<const double *>(c->data)[i]);
    return T(static_cast<const float *>(c->data)[i]);
}

template <class T> vec3<T> position(const vxl_gl_cache *c, int64_t k)
{
    return {value<T>(c, k, 0), value<T>(c, k, 1), value<T>(c, k, 2)};
}

// Writes without any range or type check. k must lie inside the cache, and T must match its
// datatype with 3 planes per element, which is the layout make_output sets up.
template <class T> void store(vxl_gl_cache *c, int64_t k, vec3<T> v)
{
    T *out = static_cast<T *>(c->data) + k * 3;
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Reads back what store wrote, so the output cache itself holds the running sums and no scratch
// array is needed. It has the same preconditions as store.
template <class T> vec3<T> load(const vxl_gl_cache *c, int64_t k)
{
    const T *in = static_cast<const T *>(c->data) + k * 3;
    return {in[0], in[1], in[2]};
}

// The gate for value(), which treats each type except GL_DOUBLE as float.
bool computed(const vxl_gl_cache *c)
{
    return c->datatype == GL_FLOAT || c->datatype == GL_DOUBLE;
}

// The index values, whatever their width; empty without valid index data.
std::vector<uint32_t> indices_of(vxl_gl_mesh *x)
{
    const vxl_gl_cache *c = cache(x, VXL_GL_MESH_INDEX);
    std::vector<uint32_t> out;
    // Callers take an empty result to mean that the vertices are not indexed, and work from vertex
    // order instead.
    if (!has_data(c) || (c->datatype != GL_UNSIGNED_INT && c->datatype != GL_UNSIGNED_BYTE))
        return out;
    // count may exceed what the block holds, so the smaller of the two limits the reads.
    const int64_t n = std::min(c->count, vxl::mesh::elements_held(c));
    out.resize(size_t(n));
    for (int64_t i = 0; i < n; ++i)
        out[size_t(i)] = c->datatype == GL_UNSIGNED_BYTE ? static_cast<const uint8_t *>(c->data)[i]
                                                         : static_cast<const uint32_t *>(c->data)[i];
    return out;
}

// An output cache of one 3-value element per vertex, zeroed.
vxl_err make_output(vxl_gl_mesh *x, int input)
{
    // The output takes the datatype of the positions. The generators choose T from that same
    // datatype, which is what makes the casts in store and load match.
    const vxl_gl_cache *v = cache(x, VXL_GL_MESH_VERTEX);
    vxl_gl_cache *c = cache(x, input);
    if (vxl_err err = vxl_gl_cache_reset(c))
        return err;
    if (vxl_err err = vxl_gl_cache_resize(c, long(v->count), 3, long(v->datatype), 0))
        return err;
    c->input = input;
    c->target = GL_ARRAY_BUFFER;
    // The indexed normals and the tangents add into this block, so it has to start at zero.
    std::memset(c->data, 0, size_t(c->bytesize));
    return VXL_ERR_NONE;
}

// ---- normals ----

template <class T> void indexed_normals(vxl_gl_mesh *x, const std::vector<uint32_t> &index)
{
    const vxl_gl_cache *v = cache(x, VXL_GL_MESH_VERTEX);
    vxl_gl_cache *n = cache(x, VXL_GL_MESH_NORMAL);
    for (size_t g = 0; g + 3 <= index.size(); g += 3) { // whole groups only
        const uint32_t a = index[g], b = index[g + 1], c = index[g + 2];
        // An index past the vertices would read and write outside the caches, so its whole
        // triangle is dropped.
        if (a >= v->count || b >= v->count || c >= v->count)
            continue;
        // The cross product is summed without being normalised. Its length is twice the triangle's
        // area, so larger triangles weigh more in the normal of a shared vertex.
        const vec3<T> pa = position<T>(v, a), face = (position<T>(v, b) - pa).cross(position<T>(v, c) - pa);
        for (uint32_t k : {a, b, c})
            store(n, k, load<T>(n, k) + face);
    }
    // Only now are the sums scaled to length 1. A vertex that no triangle used has a zero sum and
    // receives the tiny vector.
    for (int64_t k = 0; k < v->count; ++k)
        store(n, k, unit_or_tiny(load<T>(n, k)));
}

template <class T> void triangle_normals(vxl_gl_mesh *x)
{
    const vxl_gl_cache *v = cache(x, VXL_GL_MESH_VERTEX);
    vxl_gl_cache *n = cache(x, VXL_GL_MESH_NORMAL);
    // Each three vertices form their own triangle and share one flat normal. Leftovers are
    // ignored: 8 vertices make 2 triangles, and the last two keep the zero normal from
    // make_output.
    for (int64_t t = 0; t < v->count / 3; ++t) {
        const vec3<T> p0 = position<T>(v, 3 * t), p1 = position<T>(v, 3 * t + 1), p2 = position<T>(v, 3 * t + 2);
        // Edges are taken from p1: for (0,0,0), (1,0,0), (0,1,0) this is (-1,1,0) cross (-1,0,0) =
        // (0,0,1), the same side indexed_normals gives.
        const vec3<T> face = unit_or_same((p2 - p1).cross(p0 - p1));
        for (int64_t k = 0; k < 3; ++k)
            store(n, 3 * t + k, face);
    }
}

// Smooth normals of a grid of the vertex input's matrix, in the strip order
// of its vertices.
template <class T> vxl_err grid_normals(vxl_gl_mesh *x, const vxl_matrix_info &info, const char *data)
{
    const int64_t w = info.dim[0], h = info.dimcount > 1 ? info.dim[1] : 1;
    const int64_t size = vxl::element_of(info.type)->size;
    // Reads the position at column c and row r straight from the matrix using its byte strides, as
    // rows may be padded. The element size tells double from float.
    auto cell = [&](int64_t c, int64_t r) {
        vec3<T> p;
        T *out[3] = {&p.x, &p.y, &p.z};
        const char *at = data + r * info.dimstride[1] + c * info.dimstride[0];
        for (int64_t k = 0; k < std::min<int64_t>(info.planecount, 3); ++k) // a missing plane is 0
            *out[k] = size == 8 ? T(reinterpret_cast<const double *>(at)[k]) : T(reinterpret_cast<const float *>(at)[k]);
        return p;
    };
    std::vector<vec3<T>> facets, normals;
    // guarded returns false if the allocation fails, so the object can report which of the two
    // arrays was too large.
    if (!vxl::guarded([&] { facets.resize(size_t(w * h)); })) {
        vxl_gl_object_error(x, "vxl.gl.mesh: unable to generate grid facet normals: out of memory!");
        return VXL_ERR_GENERIC;
    }
    if (!vxl::guarded([&] { normals.resize(size_t(w * h)); })) {
        vxl_gl_object_error(x, "vxl.gl.mesh: unable to generate grid vertex normals: out of memory!");
        return VXL_ERR_GENERIC;
    }
    // A facet is stored under the index of its cell's first corner. The last row and column have
    // no cell, and their slots stay zero.
    for (int64_t r = 0; r + 1 < h; ++r)
        for (int64_t c = 0; c + 1 < w; ++c) {
            const vec3<T> p00 = cell(c, r), p10 = cell(c + 1, r), p01 = cell(c, r + 1), p11 = cell(c + 1, r + 1);
            // The four edges run around the cell, and the cross products at its corners are added,
            // so a cell that is not flat gets an averaged normal. A unit cell in the xy plane sums
            // to (0,0,-4), which scales to (0,0,-1).
            const vec3<T> A = p00 - p10, B = p01 - p00, C = p11 - p01, D = p10 - p11;
            facets[size_t(r * w + c)] = unit_or_same(A.cross(B) + B.cross(C) + C.cross(D) + D.cross(A));
        }
    auto facet = [&](int64_t c, int64_t r) {
        return c >= 0 && c + 1 < w && r >= 0 && r + 1 < h ? facets[size_t(r * w + c)].template as<float>()
                                                           : vec3<float>{};
    };
    for (int64_t r = 0; r < h; ++r)
        for (int64_t c = 0; c < w; ++c) {
            // A vertex adds up the cells around it: four inside the grid, two on an edge, one at a
            // corner. Cells outside the grid come back as zero vectors.
            vec3<float> sum = facet(c - 1, r - 1) + facet(c - 1, r) + facet(c, r - 1) + facet(c, r);
            // A surface closed at its seams gets the same normals on both sides.
            if (c == w - 1)
                sum += normals[size_t(r * w)].template as<float>();
            // The first row is complete by the time the last row is reached, and likewise the
            // first column within each row, so these reads rely on the loop order.
            if (r == h - 1)
                sum += normals[size_t(c)].template as<float>();
            normals[size_t(r * w + c)] = unit_or_same(sum).template as<T>();
        }
    vxl_gl_cache *n = cache(x, VXL_GL_MESH_NORMAL);
    const int64_t room = vxl::mesh::elements_held(n);
    int64_t k = 0;
    // Each pair of rows lists its vertices alternately, top then bottom, so w = 3 and h = 3 give 2
    // * 3 * 2 = 12 normals. The test on room keeps both stores of a pair inside the cache.
    for (int64_t r = 0; r + 1 < h; ++r)
        for (int64_t c = 0; c < w && k + 2 <= room; ++c) {
            store(n, k++, normals[size_t(r * w + c)]);
            store(n, k++, normals[size_t((r + 1) * w + c)]);
        }
    // The count becomes what was really written; a grid of one row writes nothing and ends at 0.
    n->count = k;
    return VXL_ERR_NONE;
}

// Usable indices win over the grid flag, and vertices with neither are treated as separate
// triangles.
template <class T> vxl_err normals_of(vxl_gl_mesh *x)
{
    const std::vector<uint32_t> index = indices_of(x);
    if (!index.empty()) {
        indexed_normals<T>(x, index);
        return VXL_ERR_NONE;
    }
    if (!x->grid) {
        triangle_normals<T>(x);
        return VXL_ERR_NONE;
    }
    void *m = x->matrices[VXL_GL_MESH_VERTEX];
    if (!m)
        return VXL_ERR_GENERIC;
    // The matrix is locked before its info and data are fetched, so both describe the same block
    // while it is read. The lock message returns the previous state, which is put back at the end
    // on success and failure alike.
    const long previous = long(intptr_t(vxl_object_method(m, _vxl_sym_lock, vxl::as_arg(1))));
    vxl_matrix_info info{};
    char *data = nullptr;
    vxl_object_method(m, _vxl_sym_getinfo, &info);
    vxl_object_method(m, _vxl_sym_getdata, &data);
    vxl_err err = VXL_ERR_GENERIC;
    // grid_normals reads float or double only and trusts the dimensions and strides it is given,
    // so the record is checked first.
    if (data && vxl::sound_record(info) && (info.type == _vxl_sym_float32 || info.type == _vxl_sym_float64))
        err = grid_normals<T>(x, info, data);
    vxl_object_method(m, _vxl_sym_lock, vxl::as_arg(previous));
    return err;
}

// ---- tangents ----

template <class T> void tangent_space(vxl_gl_mesh *x, bool tangents, bool bitangents)
{
    // An output that was not asked for is null and is skipped at each store, so tangents and
    // bitangents share one pass over the triangles.
    const vxl_gl_cache *v = cache(x, VXL_GL_MESH_VERTEX), *uv = cache(x, VXL_GL_MESH_TEXCOORD);
    vxl_gl_cache *out_t = tangents ? cache(x, VXL_GL_MESH_TANGENT) : nullptr;
    vxl_gl_cache *out_b = bitangents ? cache(x, VXL_GL_MESH_BITANGENT) : nullptr;
    const int64_t n = v->count;
    std::vector<uint32_t> index = indices_of(x);
    // With n = 5 the windows are 0 1 2, 1 2 3 and 2 3 4. Winding alternates along a strip, which
    // does no harm here: swapping two corners flips the sign of det and of both numerators,
    // leaving the result unchanged.
    if (index.empty())
        for (int64_t k = 0; k + 2 < n; ++k) // every window of three, as a strip lists them
            index.insert(index.end(), {uint32_t(k), uint32_t(k + 1), uint32_t(k + 2)});
    // Texture coordinates of another type are not read at all; the sums stay zero and the last
    // loop turns them into the tiny vector.
    if (computed(uv))
        for (size_t g = 0; g + 3 <= index.size(); g += 3) {
            const uint32_t a = index[g], b = index[g + 1], c = index[g + 2];
            if (a >= n || b >= n || c >= n)
                continue;
            const vec3<T> pa = position<T>(v, a), e1 = position<T>(v, b) - pa, e2 = position<T>(v, c) - pa;
            const T ua = value<T>(uv, a, 0), va = value<T>(uv, a, 1);
            const T s1 = value<T>(uv, b, 0) - ua, t1 = value<T>(uv, b, 1) - va;
            const T s2 = value<T>(uv, c, 0) - ua, t2 = value<T>(uv, c, 1) - va;
            // det is twice the signed area of the triangle in texture space. At 0 there is no
            // direction to solve for, and r = 0 avoids the division, so unit_or_tiny supplies its
            // replacement.
            const T det = s1 * t2 - t1 * s2;
            const T r = det == 0 ? T(0) : T(1) / det;
            // With edges (1,0,0) and (0,1,0), and texture edges (1,0) and (0,1), det is 1, the
            // tangent is (1,0,0) and the bitangent (0,1,0). Each is scaled before it is added, so
            // triangles count equally whatever their size.
            const vec3<T> t = unit_or_tiny((e1 * t2 - e2 * t1) * r), bt = unit_or_tiny((e2 * s1 - e1 * s2) * r);
            for (uint32_t k : {a, b, c}) {
                if (out_t)
                    store(out_t, k, load<T>(out_t, k) + t);
                if (out_b)
                    store(out_b, k, load<T>(out_b, k) + bt);
            }
        }
    for (int64_t k = 0; k < n; ++k)
        for (vxl_gl_cache *out : {out_t, out_b})
            if (out)
                store(out, k, unit_or_tiny(load<T>(out, k)));
}

// ---- colours ----

// Each colour value is half the source value plus the offset, which planes
// past the source's receive alone.
template <class T> void map_colors(vxl_gl_cache *color, const vxl_gl_cache *source, double offset)
{
    // The destination was sized from the source's count, so this minimum keeps both the reads and
    // the writes in range.
    const int64_t n = std::min(source->count, vxl::mesh::elements_held(source));
    T *out = static_cast<T *>(color->data);
    const T *in = static_cast<const T *>(source->data);
    const int64_t planes = std::min<int64_t>(source->planes, 3);
    color->count = 0;
    for (int64_t k = 0; k < n; ++k) {
        // For floats -1 becomes 0 and 1 becomes 1; for bytes 200 becomes 228, and 255 gives 255.5,
        // cut to 255. A two-plane source gets the offset alone as its third value.
        for (int64_t p = 0; p < 3; ++p)
            out[k * 3 + p] = T(p < planes ? double(in[k * source->planes + p]) * 0.5 + offset : offset);
        ++color->count;
    }
}

bool named(const qor_symbol *s, const char *word)
{
    return s && s->s_name && std::strcmp(s->s_name, word) == 0;
}

} // namespace

namespace vxl::mesh {

// The positions are checked before make_output clears the old normals, so a mesh without usable
// positions keeps what it had.
vxl_err generate_normals(vxl_gl_mesh *x)
{
    const vxl_gl_cache *v = cache(x, VXL_GL_MESH_VERTEX);
    if (!has_data(v) || !computed(v))
        return VXL_ERR_GENERIC;
    if (vxl_err err = make_output(x, VXL_GL_MESH_NORMAL))
        return err;
    // The index and facet vectors are allocated inside the guarded call.
    return guarded_err([&] { return v->datatype == GL_DOUBLE ? normals_of<double>(x) : normals_of<float>(x); });
}

vxl_err generate_tangents(vxl_gl_mesh *x)
{
    const vxl_gl_cache *v = cache(x, VXL_GL_MESH_VERTEX);
    if (!has_data(v) || !has_data(cache(x, VXL_GL_MESH_TEXCOORD)) || !computed(v))
        return VXL_ERR_GENERIC;
    const bool tangents = x->auto_tangents != 0, bitangents = x->auto_bitangents != 0;
    // Only the caches asked for are cleared and resized, before tangent_space starts adding into
    // them.
    for (auto [asked, input] : {std::pair{tangents, VXL_GL_MESH_TANGENT}, std::pair{bitangents, VXL_GL_MESH_BITANGENT}})
        if (asked)
            if (vxl_err err = make_output(x, input))
                return err;
    return guarded_err([&] {
        if (v->datatype == GL_DOUBLE)
            tangent_space<double>(x, tangents, bitangents);
        else
            tangent_space<float>(x, tangents, bitangents);
        return VXL_ERR_NONE;
    });
}

// The source must already be filled, so normals or tangents have to be generated before the
// colours that read them.
vxl_err generate_colors(vxl_gl_mesh *x)
{
    const qor_symbol *mode = x->color_mode;
    vxl_gl_cache *color = cache(x, VXL_GL_MESH_COLOR);
    if (named(mode, "none"))
        return vxl_gl_cache_reset(color);
    const std::pair<const char *, int> sources[] = {
        {"vertex", VXL_GL_MESH_VERTEX},     {"position", VXL_GL_MESH_VERTEX}, {"texcoord", VXL_GL_MESH_TEXCOORD},
        {"normal", VXL_GL_MESH_NORMAL},     {"tangent", VXL_GL_MESH_TANGENT}, {"bitangent", VXL_GL_MESH_BITANGENT},
    };
    const vxl_gl_cache *source = nullptr;
    // vertex and position name the same cache. A word outside the table leaves source null, which
    // has_data rejects below.
    for (auto [word, input] : sources)
        if (named(mode, word))
            source = cache(x, input);
    if (!has_data(source) || source->planes <= 0) {
        vxl_gl_object_error(x, "vxl.gl.mesh: source data does not exist: %s",
                            mode && mode->s_name && *mode->s_name ? mode->s_name : "<null>");
        return VXL_ERR_GENERIC;
    }
    // Reset only after the source has been accepted, so an unusable colour mode leaves the
    // previous colours alone. The colour cache is not in the table of sources, so this cannot
    // erase the source.
    if (vxl_err err = vxl_gl_cache_reset(color))
        return err;
    if (vxl_err err = vxl_gl_cache_resize(color, long(source->count), 3, long(source->datatype), 0))
        return err;
    color->input = VXL_GL_MESH_COLOR;
    color->target = GL_ARRAY_BUFFER;
    color->count = 0;
    // The colour cache was given the source's datatype, so a single T serves both sides in
    // map_colors. The offset is 0.5 for the floating types and 128 for the integer ones.
    switch (source->datatype) {
    case GL_FLOAT: map_colors<float>(color, source, 0.5); break;
    case GL_DOUBLE: map_colors<double>(color, source, 0.5); break;
    case GL_UNSIGNED_BYTE: map_colors<uint8_t>(color, source, 128); break;
    case GL_UNSIGNED_INT: map_colors<uint32_t>(color, source, 128); break;
    default:
        vxl_gl_object_error(x, "vxl.gl.mesh: invalid datatype for color data!");
        return VXL_ERR_MISMATCH_TYPE;
    }
    return VXL_ERR_NONE;
}

} // namespace vxl::mesh
