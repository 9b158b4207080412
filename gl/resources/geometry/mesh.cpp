// The mesh: a 3D object that keeps a private copy of the last matrix given
// to each of its ten inputs, fills one geometry cache per input from it
// before the next draw, and draws the caches by one of its drawing paths.
#include "gl/resources/geometry/mesh.hpp"

#include "core/class_spec.hpp"
#include "gl/context/gl_headers.hpp"
#include "gl/resources/buffers/vbo.hpp"
#include "matrix/matrix.hpp"
#include "vexil/gl.h"
#include "vexil/matrix.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>

namespace {

// Null until vxl_gl_mesh_init has made the class. mesh_new allocates from it, and init also uses
// it as its test for having already run.
qor_class *mesh_class = nullptr;

#define MESH_SYMBOLS(S, T) S(vxl_matrix) S(vxl_gl_vbo) S(is_valid)
VXL_SYMBOLS(syms, MESH_SYMBOLS);

using vxl::mesh::cache;

vxl_gl_mesh *as_mesh(void *o)
{
    return static_cast<vxl_gl_mesh *>(o);
}

// Compares text, not symbol pointers, so the tables below can hold plain strings. A null symbol or
// one without a name matches no word.
bool named(const qor_symbol *s, std::string_view word)
{
    return s && s->s_name && word == s->s_name;
}

// ---- the tables ----

struct draw_mode_row {
    const char *word;
    uint32_t primitive;
    // True when the matrix is a surface whose neighbouring rows are joined into strips; fill_cache
    // then writes each row paired with the one below it.
    bool grid;
};
const draw_mode_row draw_modes[] = {
    {"tri_grid", GL_TRIANGLE_STRIP, true},
    {"quad_grid", GL_QUAD_STRIP, true},
    {"points", GL_POINTS, false},
    {"lines", GL_LINES, false},
    {"line_strip", GL_LINE_STRIP, false},
    {"line_loop", GL_LINE_LOOP, false},
    {"triangles", GL_TRIANGLES, false},
    {"tri_strip", GL_TRIANGLE_STRIP, false},
    {"tri_fan", GL_TRIANGLE_FAN, false},
    {"quads", GL_QUADS, false},
    {"quad_strip", GL_QUAD_STRIP, false},
    {"polygon", GL_POLYGON, false},
    {"lines_adjacency", GL_LINES_ADJACENCY, false},
    {"line_strip_adjacency", GL_LINE_STRIP_ADJACENCY, false},
    {"triangles_adjacency", GL_TRIANGLES_ADJACENCY, false},
    {"triangle_strip_adjacency", GL_TRIANGLE_STRIP_ADJACENCY, false},
};

// An unknown or null word gives GL_LINES without the grid layout. The fallback row is static
// because the function returns a reference, which must outlive the call.
const draw_mode_row &draw_mode_of(const qor_symbol *s)
{
    static constexpr draw_mode_row other = {"", GL_LINES, false};
    for (const draw_mode_row &r : draw_modes)
        if (named(s, r.word))
            return r;
    return other;
}

struct word_row {
    const char *word;
    long value;
};
// Several words share one value: "none" and "var" both select vertex arrays. A word missing here
// becomes VXL_GL_MESH_MODE_CHOOSE in set_cache_mode.
const word_row cache_modes[] = {
    {"auto", VXL_GL_MESH_MODE_CHOOSE},         {"none", VXL_GL_MESH_MODE_VERTEXARRAY},
    {"vertexarray", VXL_GL_MESH_MODE_VERTEXARRAY}, {"var", VXL_GL_MESH_MODE_VERTEXARRAY},
    {"displaylist", VXL_GL_MESH_MODE_DISPLAYLIST}, {"dl", VXL_GL_MESH_MODE_DISPLAYLIST},
    {"vertexbuffer", VXL_GL_MESH_MODE_VERTEXBUFFER}, {"vbo", VXL_GL_MESH_MODE_VERTEXBUFFER},
};

// The first matching row wins. The caller picks the fallback: -1 serves both as "no such cache"
// for cache names and as current_input for matrix messages.
long word_value(std::span<const word_row> rows, const qor_symbol *s, long other)
{
    for (const word_row &r : rows)
        if (named(s, r.word))
            return r.value;
    return other;
}

// The names "get_cache" and "reset_cache" know.
const word_row cache_names[] = {
    {"vertex", VXL_GL_MESH_VERTEX},       {"position", VXL_GL_MESH_VERTEX},
    {"POSITION", VXL_GL_MESH_VERTEX},     {"texcoord", VXL_GL_MESH_TEXCOORD},
    {"TEXCOORD", VXL_GL_MESH_TEXCOORD},   {"normal", VXL_GL_MESH_NORMAL},
    {"NORMAL", VXL_GL_MESH_NORMAL},       {"color", VXL_GL_MESH_COLOR},
    {"tangent", VXL_GL_MESH_TANGENT},     {"TANGENT", VXL_GL_MESH_TANGENT},
    {"bitangent", VXL_GL_MESH_BITANGENT}, {"BITANGENT", VXL_GL_MESH_BITANGENT},
    {"edgeflag", VXL_GL_MESH_EDGEFLAG},   {"vertex_attr_matrix", VXL_GL_MESH_VERTEX_ATTR},
    {"VERTEX_ATTR", VXL_GL_MESH_VERTEX_ATTR},
};

// The matrix messages and the input each fills; "vxl_matrix" fills input_type's.
constexpr long current_input = -1;
const word_row matrix_messages[] = {
    {"vxl_matrix", current_input},
    {"index_matrix", VXL_GL_MESH_INDEX},
    {"vertex_matrix", VXL_GL_MESH_VERTEX},
    {"normal_matrix", VXL_GL_MESH_NORMAL},
    {"texcoord_matrix", VXL_GL_MESH_TEXCOORD},
    {"color_matrix", VXL_GL_MESH_COLOR},
    {"specular_matrix", VXL_GL_MESH_SPECULAR},
    {"edgeflag_matrix", VXL_GL_MESH_EDGEFLAG},
    {"tangent_matrix", VXL_GL_MESH_TANGENT},
    {"bitangent_matrix", VXL_GL_MESH_BITANGENT},
    {"vertex_attr_matrix", VXL_GL_MESH_VERTEX_ATTR},
};

// How a matrix is taken in at each input: per matrix type ("char", "long",
// "float32", "float64") the cache's data type and the type the private copy
// is made in (null: the matrix's own), and the range its planes are forced into.
struct conforming {
    long datatype[4];
    const char *copy[4];
    // The plane count is clamped, not rejected: a 1-plane vertex matrix is copied with 2 planes,
    // and a 6-plane texcoord matrix with 4.
    long least, most;
    // Set for an input that accepts no matrix; take_matrix reports it and returns an error before
    // any private copy is made.
    bool refused;
};
constexpr long edgeflag = VXL_GL_CACHE_EDGEFLAG;
// Indexed directly by input number, so the rows must stay in the order of the VXL_GL_MESH_ input
// constants, and the four columns in the order of type_index. For example, a float32 index matrix
// takes column 2: it is copied as "long" and its cache is GL_UNSIGNED_INT.
const conforming conform_table[VXL_GL_MESH_INPUTS] = {
    /* vertex */ {{GL_INT, GL_INT, GL_FLOAT, GL_DOUBLE}, {"long", nullptr, nullptr, nullptr}, 2, 3, false},
    /* texcoord */ {{GL_INT, GL_INT, GL_FLOAT, GL_DOUBLE}, {"long", nullptr, nullptr, nullptr}, 1, 4, false},
    /* normal */ {{GL_INT, GL_INT, GL_FLOAT, GL_DOUBLE}, {"long", nullptr, nullptr, nullptr}, 3, 3, false},
    /* color */ {{GL_UNSIGNED_BYTE, GL_INT, GL_FLOAT, GL_DOUBLE}, {}, 3, 4, false},
    /* specular */ {{}, {}, 0, 0, true},
    /* edgeflag */ {{edgeflag, edgeflag, edgeflag, edgeflag}, {"long", "long", "long", "long"}, 1, 1, false},
    /* tangent */ {{GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_DOUBLE}, {"float32", "float32", nullptr, nullptr}, 3, 3, false},
    /* bitangent */ {{GL_FLOAT, GL_FLOAT, GL_FLOAT, GL_DOUBLE}, {"float32", "float32", nullptr, nullptr}, 3, 3, false},
    /* index */ {{GL_UNSIGNED_BYTE, GL_UNSIGNED_INT, GL_UNSIGNED_INT, GL_UNSIGNED_INT}, {nullptr, nullptr, "long", "long"},
                 1, 1, false},
    /* vertex_attr */ {{GL_UNSIGNED_BYTE, GL_INT, GL_FLOAT, GL_DOUBLE}, {}, 1, VXL_MATRIX_MAX_PLANECOUNT, false},
};

// The four matrix types by index, -1 for any other.
int type_index(const qor_symbol *type)
{
    // This order is relied on elsewhere: it selects the columns of conform_table, the cases in
    // convertible and the float test in write_value.
    const qor_symbol *types[] = {_vxl_sym_char, _vxl_sym_long, _vxl_sym_float32, _vxl_sym_float64};
    for (int i = 0; i < 4; ++i)
        if (type == types[i])
            return i;
    return -1;
}

// The planes of a float32 geometry matrix that fill each cache: from the
// plane count `from` on, `planes` planes from `first`.
struct layout_row {
    int input;
    long first, planes, from;
};
// A 12-plane matrix fills vertex from planes 0 to 2, texcoord from 3 and 4, normal from 5 to 7 and
// color from 8 to 11; the edge flag needs a 13th plane. The vertex row must stay first, because
// fill_cache sizes the other caches by the vertex count.
const layout_row geometry_layout[] = {
    {VXL_GL_MESH_VERTEX, 0, 3, 4},   {VXL_GL_MESH_TEXCOORD, 3, 2, 5}, {VXL_GL_MESH_NORMAL, 5, 3, 8},
    {VXL_GL_MESH_COLOR, 8, 4, 12},   {VXL_GL_MESH_EDGEFLAG, 12, 1, 13},
};
constexpr long geometry_planes_max = 16;

// Three planes or fewer are plain positions for the vertex cache alone; from four planes on, the
// matrix is interleaved and is split by geometry_layout.
bool is_geometry(int input, const vxl_matrix_info &info)
{
    return input == VXL_GL_MESH_VERTEX && info.planecount >= 4;
}

// ---- filling a cache ----

// One value of a cell into the cache's type: the same bits, or an edge flag.
bool convertible(const qor_symbol *type, long datatype)
{
    // Only pairs that need no numeric conversion pass, since take_matrix has already had the
    // private copy made in a suitable type. The edge flag is the exception: it is accepted from
    // long matrices and from the float32 plane of a geometry matrix, and write_value reduces it to
    // one byte.
    switch (type_index(type)) {
    case 0: return datatype == GL_UNSIGNED_BYTE;
    case 1: return datatype == GL_INT || datatype == GL_UNSIGNED_INT || datatype == edgeflag;
    case 2: return datatype == GL_FLOAT || datatype == edgeflag;
    case 3: return datatype == GL_DOUBLE;
    default: return false;
    }
}

// An edge flag is 1 for any value above zero and 0 otherwise, so 0.5 gives 1 and -1 gives 0.
// Reading 4 bytes is enough there, because convertible admits only long and float32 as its
// sources. For the other data types, size must be the width of both the source and the cache
// value.
void write_value(char *dst, const char *src, int type, long datatype, int64_t size)
{
    if (datatype != edgeflag) {
        std::memcpy(dst, src, size_t(size));
        return;
    }
    float f = 0;
    int32_t l = 0;
    if (type == 2)
        std::memcpy(&f, src, 4);
    else
        std::memcpy(&l, src, 4);
    *dst = (type == 2 ? f > 0 : l > 0) ? 1 : 0;
}

// How the cells are visited: rows is the number of batches and columns the number of cells read in
// each, while the strides are byte steps through the matrix data.
struct walk {
    int64_t rows, columns;
    int64_t column_stride, row_stride;
};

// Fills one cache with planes first up to, but not including, end of the matrix. The caller must
// have set the cache's datatype; a positive plane count already there is kept, otherwise the
// matrix's own is taken. Geometry matrices depend on that to get 3 position planes instead of all
// 12 or 13.
vxl_err fill_cache(vxl_gl_mesh *x, int input, const vxl_matrix_info &info, const char *data, long first, long end)
{
    vxl_gl_cache *c = cache(x, input);
    if (c->planes <= 0)
        c->planes = info.planecount;
    // Cleared before anything can fail and set again only at the end, so every early return leaves
    // the cache marked as holding nothing to draw.
    c->count = c->valid = 0;
    c->target = input == VXL_GL_MESH_INDEX ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
    if (c->datatype == -1) {
        vxl_gl_object_error(x, "vxl.gl.mesh: incorrect datatype for cache!");
        return VXL_ERR_GENERIC;
    }
    c->datasize = vxl_gl_cache_datasize_from_datatype(long(c->datatype));
    vxl_gl_cache_clear(c);

    const int64_t width = info.dim[0], height = info.dimcount > 1 ? info.dim[1] : 1;
    // Every bound array holds as many elements as the vertices, zero past its data.
    const vxl_gl_cache *vertex = cache(x, VXL_GL_MESH_VERTEX);
    // The vertex cache has to be filled before the others for this count to be current. With 100
    // vertices and a 40-cell texcoord matrix of 2 planes, room is made for 100 elements, or 200
    // values, and the last 60 elements stay zero.
    const int64_t least = input == VXL_GL_MESH_VERTEX ? 0 : vertex->count;
    int64_t cells = 0, total = 0, bytes = 0;
    // Each product is checked before the next uses it. A grid needs up to twice the cells, since
    // inner rows are written twice: a 20 by 10 grid with 3 planes of 4-byte values reserves 400
    // elements, 1200 values and 4800 bytes, of which 360 elements are then used.
    if (__builtin_mul_overflow(width, height, &cells) || __builtin_mul_overflow(cells, x->grid ? 2 : 1, &cells) ||
        __builtin_mul_overflow(std::max(cells, least), c->planes, &total) ||
        __builtin_mul_overflow(total, c->datasize, &bytes) || bytes > std::numeric_limits<long>::max()) {
        vxl_gl_object_error(x, "vxl.gl.mesh: unable to initialize cache -- out of memory!");
        return VXL_ERR_INVALID_PTR;
    }
    // Reached when there are neither cells nor vertices to cover, or when the data type has no
    // size.
    if (bytes <= 0) {
        vxl_gl_object_error(x, "vxl.gl.mesh: unable to fill geometry cache -- out of memory!");
        return VXL_ERR_INVALID_PTR;
    }
    c->data = vxl_getbytes(long(bytes));
    if (!c->data) {
        vxl_gl_object_error(x, "vxl.gl.mesh: unable to initialize cache -- out of memory!");
        return VXL_ERR_INVALID_PTR;
    }
    c->total = total;
    c->bytesize = bytes;
    c->owned = 1;
    std::memset(c->data, 0, size_t(bytes));

    walk w{height, width, info.dimstride[0], info.dimstride[1]};
    if (x->grid) {
        // A grid joins each row to the next, so 10 rows give 9 strips. A single cell is an error;
        // a single row of several columns gives no strips, and the cache ends with count 0 and not
        // valid.
        if (width <= 1 && height < 2)
            return VXL_ERR_GENERIC;
        w.rows = height - 1;
    } else if (width <= 1 && height > width) {
        // A matrix one cell wide and many high is read down its second dimension as a single
        // batch. Without this, 1 by 50 points would become 50 batches of one vertex, and no line
        // or triangle could join them.
        w = {1, height, info.dimstride[1], 0};
    }
    // Batches times batchsize equals the number of elements appended below: for a 20 by 10 grid, 9
    // batches of 40 make 360.
    c->batches = w.rows;
    c->batchsize = w.columns * (x->grid ? 2 : 1);

    // Keeps the range inside the matrix's planes and end no lower than first, so planes_read is
    // never negative and no read runs past a cell.
    first = std::clamp<long>(first, 0, long(info.planecount));
    end = std::clamp<long>(end, first, long(info.planecount));
    if (!convertible(info.type, long(c->datatype))) {
        vxl_gl_object_error(x, "vxl.gl.mesh: unable to fill cache -- cannot convert data!");
        return VXL_ERR_GENERIC;
    }
    // Each element is exactly the cache's planes: those past the matrix's stay 0.
    const int type = type_index(info.type);
    const int64_t in_size = vxl::element_of(info.type)->size, out_size = vxl::mesh::value_bytes(c);
    const int64_t planes_read = std::min<int64_t>(end - first, c->planes);
    char *out = static_cast<char *>(c->data);
    int64_t n = 0;
    // Writes one element at the next free place. The step is the cache's plane count, not the
    // number of planes read, so elements keep their spacing when the matrix has fewer planes.
    auto append = [&](const char *cell) {
        char *element = out + n * c->planes * out_size;
        for (int64_t p = 0; p < planes_read; ++p)
            write_value(element + p * out_size, cell + (first + p) * in_size, type, long(c->datatype), out_size);
        ++n;
    };
    // In a grid each cell is followed by the one below it, giving (0,0), (0,1), (1,0), (1,1) in
    // column, row order, the zigzag a strip expects. The walk stops one row early, so the cell
    // below always lies inside the matrix.
    for (int64_t r = 0; r < w.rows; ++r)
        for (int64_t col = 0; col < w.columns; ++col) {
            const char *cell = data + r * w.row_stride + col * w.column_stride;
            append(cell);
            if (x->grid)
                append(cell + w.row_stride);
        }
    c->count = n;
    c->valid = n >= 1;
    return VXL_ERR_NONE;
}

// The caches a float32 geometry matrix fills, each reset first.
vxl_err fill_geometry(vxl_gl_mesh *x, const vxl_matrix_info &info, const char *data)
{
    // A matrix with more planes than the layout covers leaves the caches as they are and reports
    // no error.
    if (info.planecount > geometry_planes_max)
        return VXL_ERR_NONE;
    for (const layout_row &r : geometry_layout) {
        if (info.planecount < r.from)
            continue;
        vxl_gl_cache *c = cache(x, r.input);
        vxl_gl_cache_reset(c);
        c->input = r.input;
        // Must be set before fill_cache, which would otherwise take the plane count of the whole
        // matrix.
        c->planes = r.planes;
        c->datatype = r.input == VXL_GL_MESH_EDGEFLAG ? edgeflag : GL_FLOAT;
        // The first failure ends the split; caches filled by earlier rows keep their new data.
        if (vxl_err err = fill_cache(x, r.input, info, data, r.first, r.first + r.planes))
            return err;
    }
    return VXL_ERR_NONE;
}

// An index past the elements of any array the draw binds would have GL read
// past that array: such an index draw is refused.
void check_indices(vxl_gl_mesh *x)
{
    // Cleared at each check, so a corrected index matrix lifts an earlier refusal at the next
    // rebuild.
    x->index_refused = 0;
    const vxl_gl_cache *index = cache(x, VXL_GL_MESH_INDEX);
    if (!vxl::mesh::has_data(index))
        return;
    // The shortest valid array decides. If it holds 100 elements, index 99 passes and index 100
    // refuses the draw. With no valid array the limit stays at the maximum.
    int64_t limit = std::numeric_limits<int64_t>::max();
    for (int input : {VXL_GL_MESH_VERTEX, VXL_GL_MESH_TEXCOORD, VXL_GL_MESH_NORMAL, VXL_GL_MESH_COLOR,
                      VXL_GL_MESH_EDGEFLAG})
        if (const vxl_gl_cache *c = cache(x, input); c->valid)
            limit = std::min(limit, vxl::mesh::elements_held(c));
    // Count is held to what the data really has room for, so the scan itself cannot run past the
    // index array.
    const int64_t n = std::min(index->count, vxl::mesh::elements_held(index));
    const bool bytes = index->datatype == GL_UNSIGNED_BYTE;
    for (int64_t i = 0; i < n; ++i) {
        uint32_t v = 0;
        if (bytes)
            v = static_cast<const uint8_t *>(index->data)[i];
        else
            std::memcpy(&v, static_cast<const char *>(index->data) + i * 4, 4);
        if (int64_t(v) >= limit) {
            vxl_gl_object_error(x, "vxl.gl.mesh: index %u lies past the %lld vertices drawn: index draw refused",
                                unsigned(v), static_cast<long long>(limit));
            x->index_refused = 1;
            return;
        }
    }
}

// ---- matrix input and rebuild ----

class matrix_lock {
public:
    // Locks the matrix for the life of the object and then puts back the state the lock call
    // returned, instead of simply unlocking, so a lock already held by a caller survives. The
    // destructor also covers the early error returns in rebuild. Copying is deleted because a
    // second destructor would restore the state twice.
    explicit matrix_lock(void *m) : m_(m), previous_(lock(m, 1)) {}
    ~matrix_lock() { lock(m_, previous_); }
    matrix_lock(const matrix_lock &) = delete;
    matrix_lock &operator=(const matrix_lock &) = delete;

private:
    static long lock(void *m, long state)
    {
        return long(intptr_t(vxl_object_method(m, _vxl_sym_lock, vxl::as_arg(state))));
    }
    void *m_;
    long previous_;
};

// Refills the caches from the private matrices in input order, which puts the vertex input first,
// as fill_cache needs. It then checks the indices and runs the automatic generators. An error
// returns before the rebuild flag is cleared, so a pending rebuild is tried again at the next
// draw.
vxl_err rebuild(vxl_gl_mesh *x)
{
    for (int input = 0; input < VXL_GL_MESH_INPUTS; ++input) {
        void *m = x->matrices[input];
        if (!m)
            continue;
        // The "rebuild" message comes here without passing through recalculate, so the primitive
        // is refreshed here too.
        x->primitive = draw_mode_of(x->draw_mode).primitive;
        matrix_lock locked(m);
        vxl_matrix_info info{};
        char *data = nullptr;
        vxl_object_method(m, _vxl_sym_getinfo, &info);
        vxl_object_method(m, _vxl_sym_getdata, &data);
        if (!data || !vxl::sound_record(info))
            return VXL_ERR_INVALID_PTR;
        vxl_err err = VXL_ERR_NONE;
        // The private copy keeps the plane count of a geometry matrix, so the same test that chose
        // its path in take_matrix chooses it again here. A plain matrix is used only while its
        // cache is marked valid, which take_matrix does once the copy has succeeded.
        if (is_geometry(input, info))
            err = fill_geometry(x, info, data);
        else if (cache(x, input)->valid)
            err = fill_cache(x, input, info, data, 0, long(info.planecount));
        if (err)
            return err;
    }
    check_indices(x);
    // A generator that fails is reported but does not fail the rebuild: the mesh is still drawn
    // with the arrays it has. One call to generate_tangents serves both the tangent and bitangent
    // flags.
    if (vxl::mesh::has_data(cache(x, VXL_GL_MESH_VERTEX))) {
        if (x->auto_normals && vxl::mesh::generate_normals(x))
            vxl_gl_object_error(x, "vxl.gl.mesh: failed to auto generate normals!");
        if ((x->auto_tangents || x->auto_bitangents) && vxl::mesh::generate_tangents(x))
            vxl_gl_object_error(x, "vxl.gl.mesh: failed to auto generate tangents!");
        if (x->auto_colors && vxl::mesh::generate_colors(x))
            vxl_gl_object_error(x, "vxl.gl.mesh: failed to auto generate colors!");
    }
    x->rebuild = 0;
    // Comes after the generators, so turning use_color off drops generated colors as well as those
    // from a matrix.
    if (!x->use_color)
        vxl_gl_cache_reset(cache(x, VXL_GL_MESH_COLOR));
    return VXL_ERR_NONE;
}

vxl_err recalculate(vxl_gl_mesh *x)
{
    // Needed when the mesh holds no matrix yet: the loop in rebuild then never reaches its own
    // assignment, and a new draw mode would leave the old primitive.
    x->primitive = draw_mode_of(x->draw_mode).primitive;
    if (vxl_err err = rebuild(x))
        return err;
    x->rebuild = 0;
    return VXL_ERR_NONE;
}

// The matrix an atom names or holds, with a sound record of one of the four
// types; null when there is none.
void *matrix_of(const qor_atom *a, vxl_matrix_info &info, bool &null_object)
{
    void *m = nullptr;
    if (a && a->a_type == QOR_A_OBJ) {
        m = atom_getobj(a);
        null_object = !m;
    } else if (a && a->a_type == QOR_A_SYM && atom_getsym(a) && atom_getsym(a) != _vxl_sym_nothing) {
        m = vxl_object_findregistered(atom_getsym(a));
    }
    if (!m)
        return nullptr;
    info = vxl_matrix_info{};
    vxl_object_method(m, _vxl_sym_getinfo, &info);
    return vxl::sound_record(info) && type_index(info.type) >= 0 ? m : nullptr;
}

// Copies the sender's matrix into the input's private one and only marks the mesh for rebuild. The
// caches are filled later, so several matrices sent between two draws cost one rebuild.
vxl_err take_matrix(vxl_gl_mesh *x, qor_symbol *msg, long argc, qor_atom *argv)
{
    const long message_input = word_value(matrix_messages, msg, current_input);
    // The choice sticks: after "normal_matrix", a plain "vxl_matrix" message also fills the
    // normals, until another message or the input_type attribute changes it.
    if (message_input != current_input)
        x->input_type = message_input;
    const qor_atom *a = argc > 0 && argv ? argv : nullptr;
    // Skips a leading "vxl_matrix" word, so the atom after it is used as the matrix name. With a
    // single atom nothing is skipped, and the word itself is looked up as a name.
    if (a && argc > 1 && a->a_type == QOR_A_SYM && atom_getsym(a) == syms().vxl_matrix)
        ++a;
    vxl_matrix_info info{};
    bool null_object = false;
    void *m = matrix_of(a, info, null_object);
    // A null object is quietly ignored and the matrix taken earlier stays in use.
    if (null_object)
        return VXL_ERR_NONE;
    if (!m) {
        vxl_gl_object_error(x, "vxl.gl.mesh: couldn't get matrix object!");
        return VXL_ERR_GENERIC;
    }
    // input_type can also be set as an attribute, so it is checked before it indexes matrices,
    // caches and conform_table.
    if (x->input_type < 0 || x->input_type >= VXL_GL_MESH_INPUTS) {
        vxl_gl_object_error(x, "vxl.gl.mesh: no cache associated with given input type!");
        return VXL_ERR_INVALID_PTR;
    }
    const int input = int(x->input_type);
    vxl_matrix_info copy = info;
    copy.flags = 0;
    const bool geometry = is_geometry(input, info);
    // The split in fill_geometry reads every plane as float32, so the copy is made in that type
    // whatever the source is. The caches are not touched here; fill_geometry resets each one it
    // fills.
    if (geometry) {
        copy.type = _vxl_sym_float32;
    } else {
        vxl_gl_cache *c = cache(x, input);
        vxl_gl_cache_reset(c);
        const conforming &rule = conform_table[input];
        if (rule.refused) {
            vxl_gl_object_error(x, "vxl.gl.mesh: specular matrix currently unsupported");
            return VXL_ERR_GENERIC;
        }
        const int t = type_index(info.type);
        c->datatype = rule.datatype[t];
        c->datasize = vxl_gl_cache_datasize_from_datatype(long(c->datatype));
        c->input = input;
        if (rule.copy[t])
            copy.type = gensym(rule.copy[t]);
        copy.planecount = std::clamp<int64_t>(info.planecount, rule.least, rule.most);
    }
    copy.dimcount = std::min<int64_t>(copy.dimcount, 2);
    // Created once per input and reused: later matrices only change its type, planes and size
    // through setinfo.
    if (!x->matrices[input])
        x->matrices[input] = vxl_matrix_new(&copy);
    if (!x->matrices[input])
        return VXL_ERR_INVALID_PTR;
    vxl_object_method(x->matrices[input], _vxl_sym_setinfo, &copy);
    // From here on the mesh reads only its own matrix and keeps no pointer to the sender's.
    if (vxl_err err = vxl_err(intptr_t(vxl_object_method(x->matrices[input], _vxl_sym_frommatrix, m, nullptr))))
        return err;
    // Set only once the copy has succeeded, since this mark lets rebuild fill a plain cache.
    // Geometry needs no mark, because rebuild recognises it by its plane count.
    if (!geometry)
        cache(x, input)->valid = 1;
    x->rebuild = 1;
    return VXL_ERR_NONE;
}

// ---- messages ----

void *m_register(void *o, qor_symbol *name)
{
    return vxl_object_register(o, name);
}

// Starting from 1 keeps a usable answer if the query fails, as OpenGL then leaves the variable
// unchanged.
long max_texture_coords()
{
    GLint n = 1;
    glGetIntegerv(GL_MAX_TEXTURE_COORDS, &n);
    return std::max<long>(n, 1);
}

// Rebuilds first if anything has changed, even when nothing will be drawn, and returns the error
// if that fails. Bounds are recalculated only after a rebuild, from the new vertex cache, and only
// when the 3D object asks for them.
void *m_draw(void *o)
{
    vxl_gl_mesh *x = as_mesh(o);
    t_ob3d *r = x->ob3d;
    const long textures = r ? ob3d_texture_count(r) : 0;
    if (x->rebuild) {
        if (vxl_err err = recalculate(x))
            return vxl::as_arg(err);
        if (r && r->boundcalc)
            vxl_object_method(o, _vxl_sym_calcbounds, nullptr, cache(x, VXL_GL_MESH_VERTEX));
    }
    // Coordinates go to the context's coordinate sets only: one line says so.
    const long wanted = std::max({long(x->texunits), textures, 1L}), sets = max_texture_coords();
    x->units = std::min(wanted, sets);
    // Reports once per excess amount, not at each draw. With 10 textures and 8 sets, units becomes
    // 8 and one line is posted; units_held then holds 10 and keeps later draws quiet. Going to 12
    // reports again, and fitting within 8 clears the memory.
    if (wanted > sets && wanted != x->units_held)
        vxl_gl_object_error(o, "vxl.gl.mesh: %ld texture units, held to the context's %ld coordinate sets", wanted,
                            sets);
    x->units_held = wanted > sets ? wanted : 0;
    void *view = r ? vxl_object_findregistered(r->drawto) : nullptr;
    // The order matters: without a 3D object the view is null, so the test ends before r is used.
    // Without a valid view or vertices, or while output goes to a matrix, drawing is skipped
    // without an error.
    if (!view || !vxl_object_method(view, syms().is_valid) || r->matrixoutput || !cache(x, VXL_GL_MESH_VERTEX)->valid)
        return nullptr;
    const vxl_err err = vxl::mesh::draw(x);
    vxl_gl_object_report_error(o, "vxl.gl.mesh: drawing geometry");
    return vxl::as_arg(err);
}

// Only raises the flag; the caches are refilled from the private matrices at the next draw.
void *m_dest_changed(void *o)
{
    as_mesh(o)->rebuild = 1;
    return nullptr;
}

// Gives up the buffers that belong to the closing destination, those of the caches before the
// mesh's own. The private matrices stay, so the caches can be filled again for a new destination.
void *m_dest_closing(void *o)
{
    vxl_gl_mesh *x = as_mesh(o);
    for (vxl_gl_cache *c : x->caches)
        if (vxl_err err = vxl_gl_cache_buffer_destroy(c))
            return vxl::as_arg(err);
    for (vxl_gl_vbo *b : x->buffers)
        if (b)
            vxl::vbo::destroy(b);
    return nullptr;
}

void *m_matrix(void *o, qor_symbol *msg, long argc, qor_atom *argv)
{
    return vxl::as_arg(take_matrix(as_mesh(o), msg, argc, argv));
}

void *m_reset(void *)
{
    return nullptr;
}

void *m_bind(void *o)
{
    return vxl::as_arg(vxl::mesh::bind(as_mesh(o)));
}

void *m_unbind(void *o)
{
    return vxl::as_arg(vxl::mesh::unbind(as_mesh(o)));
}

// Code calls it with the name in place of the count (as the 3D-object base
// does); a typed call gives it as the first atom.
void *m_get_cache(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    qor_symbol *name = argv ? (argc > 0 && argv->a_type == QOR_A_SYM ? atom_getsym(argv) : nullptr)
                            : reinterpret_cast<qor_symbol *>(argc);
    const long input = word_value(cache_names, name, -1);
    // Hands out the mesh's own cache, not a copy; it remains the mesh's to free. A name missing
    // from cache_names, such as "index", gives null.
    return input < 0 ? nullptr : cache(as_mesh(o), int(input));
}

void *m_rebuild(void *o)
{
    return vxl::as_arg(rebuild(as_mesh(o)));
}

void *m_reset_cache(void *o, qor_symbol *name)
{
    if (const long input = word_value(cache_names, name, -1); input >= 0)
        vxl_gl_cache_reset(cache(as_mesh(o), int(input)));
    return nullptr;
}

// ---- attributes ----

qor_symbol *first_symbol(long argc, const qor_atom *argv)
{
    return argc > 0 && argv && argv->a_type == QOR_A_SYM ? atom_getsym(argv) : nullptr;
}

// Applies a changed word at once instead of waiting for the next draw. If the rebuild fails, the
// new word stays stored and the error goes back to the caller.
vxl_err store_and_recalculate(vxl_gl_mesh *x, qor_symbol **field, qor_symbol *v)
{
    if (v == *field)
        return VXL_ERR_NONE;
    *field = v;
    return recalculate(x);
}

vxl_err set_cache_mode(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_mesh *x = as_mesh(o);
    qor_symbol *v = first_symbol(argc, argv);
    if (!v || v == x->cache_mode)
        return VXL_ERR_NONE;
    // An unknown word selects VXL_GL_MESH_MODE_CHOOSE, yet the word itself is stored as given.
    x->mode = word_value(cache_modes, v, VXL_GL_MESH_MODE_CHOOSE);
    return store_and_recalculate(x, &x->cache_mode, v);
}

vxl_err set_draw_mode(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_mesh *x = as_mesh(o);
    qor_symbol *v = first_symbol(argc, argv);
    if (!v || v == x->draw_mode)
        return VXL_ERR_NONE;
    // Must be set before the recalculation, because fill_cache sizes and orders elements by it:
    // going from "tri_grid" to "triangles" turns a 20 by 10 matrix from 360 elements into 200.
    x->grid = draw_mode_of(v).grid ? 1 : 0;
    return store_and_recalculate(x, &x->draw_mode, v);
}

constexpr const char *color_mode_words[] = {"vertex", "position", "texcoord", "normal", "tangent", "bitangent",
                                            "edgeflag"};

// Unlike the other two word setters, it refuses a word outside its list: the refusal is reported,
// the old mode stays and no error is returned.
vxl_err set_color_mode(void *o, void *, long argc, qor_atom *argv)
{
    vxl_gl_mesh *x = as_mesh(o);
    qor_symbol *v = first_symbol(argc, argv);
    if (std::none_of(std::begin(color_mode_words), std::end(color_mode_words),
                     [&](const char *w) { return named(v, w); })) {
        vxl_gl_object_error(x, "vxl.gl.mesh: invalid color mode: '%s'",
                            v && v->s_name && *v->s_name ? v->s_name : "<null>");
        return VXL_ERR_NONE;
    }
    return store_and_recalculate(x, &x->color_mode, v);
}

// One setter for the four automatic flags: the attribute's own name picks the field. The names and
// fields arrays must therefore keep the same order. Any nonzero number is stored as 1, and an
// unchanged flag causes no rebuild.
vxl_err set_flag(void *o, void *attr, long argc, qor_atom *argv)
{
    vxl_gl_mesh *x = as_mesh(o);
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *name = static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname));
    int64_t *fields[] = {&x->auto_normals, &x->auto_colors, &x->auto_tangents, &x->auto_bitangents};
    const char *names[] = {"auto_normals", "auto_colors", "auto_tangents", "auto_bitangents"};
    const int64_t v = atom_getlong(argv) != 0 ? 1 : 0;
    for (size_t i = 0; i < std::size(fields); ++i)
        if (named(name, names[i]) && *fields[i] != v) {
            *fields[i] = v;
            return recalculate(x);
        }
    return VXL_ERR_NONE;
}

using vxl::attr_deferred;
using vxl::attr_user_hidden;
// The address of the symbol variable, not its value, so the attribute table does not depend on the
// symbol being set when the table is built.
qor_symbol *const *const sym_t = &_vxl_sym_symbol;
qor_symbol *const *const long_t = &_vxl_sym_long;

// The last three rows name no setter, so they do not go through recalculate: input_type is read at
// the next matrix, texunits at each draw and use_color at the end of a rebuild.
const vxl::attr_row attrs[] = {
    {.name = "cache_mode", .type = sym_t, .flags = attr_deferred, .offset = offsetof(vxl_gl_mesh, cache_mode),
     .set = QOR_METHOD(set_cache_mode),
     .ui = {.label = "Cache Mode", .style = "enum", .enumvals = "auto vertexarray vertexbuffer displaylist none"}},
    {.name = "draw_mode", .type = sym_t, .flags = attr_deferred, .offset = offsetof(vxl_gl_mesh, draw_mode),
     .set = QOR_METHOD(set_draw_mode),
     .ui = {.label = "Draw Mode",
            .style = "enum",
            .enumvals = "tri_grid quad_grid points lines line_strip line_loop triangles tri_fan tri_strip quads "
                        "quad_strip polygon lines_adjacency line_strip_adjacency triangles_adjacency "
                        "triangle_strip_adjacency",
            .basic = true}},
    {.name = "auto_normals", .type = long_t, .flags = attr_deferred, .offset = offsetof(vxl_gl_mesh, auto_normals),
     .set = QOR_METHOD(set_flag), .ui = {.label = "Auto Normals", .style = "onoff"}},
    {.name = "auto_colors", .type = long_t, .flags = attr_deferred, .offset = offsetof(vxl_gl_mesh, auto_colors),
     .set = QOR_METHOD(set_flag), .ui = {.label = "Auto Colors", .style = "onoff"}},
    {.name = "color_mode", .type = sym_t, .flags = attr_deferred, .offset = offsetof(vxl_gl_mesh, color_mode),
     .set = QOR_METHOD(set_color_mode),
     .ui = {.label = "Color Mode",
            .style = "enum",
            .enumvals = "vertex position texcoord normal tangent bitangent edgeflag"}},
    {.name = "auto_tangents", .type = long_t, .flags = attr_deferred, .offset = offsetof(vxl_gl_mesh, auto_tangents),
     .set = QOR_METHOD(set_flag), .ui = {.label = "Auto Tangents", .style = "onoff"}},
    {.name = "auto_bitangents", .type = long_t, .flags = attr_deferred,
     .offset = offsetof(vxl_gl_mesh, auto_bitangents), .set = QOR_METHOD(set_flag),
     .ui = {.label = "Auto Bitangents", .style = "onoff"}},
    {"input_type", long_t, attr_user_hidden, offsetof(vxl_gl_mesh, input_type)},
    {"texunits", long_t, attr_user_hidden, offsetof(vxl_gl_mesh, texunits)},
    {"use_color", long_t, attr_user_hidden, offsetof(vxl_gl_mesh, use_color)},
};

constexpr int deferred = QOR_A_DEFER_LOW;
// All matrix messages share m_matrix, which tells them apart by the message name. A new one needs
// a row in matrix_messages too, or it is treated like "vxl_matrix" and fills the current input.
const vxl::method_row methods[] = {
    {"register", QOR_METHOD(m_register)},
    {"ob3d_draw", QOR_METHOD(m_draw)},
    {"dest_changed", QOR_METHOD(m_dest_changed)},
    {"dest_closing", QOR_METHOD(m_dest_closing)},
    {"vxl_matrix", QOR_METHOD(m_matrix), QOR_A_GIMME},
    {"index_matrix", QOR_METHOD(m_matrix), QOR_A_GIMME},
    {"vertex_matrix", QOR_METHOD(m_matrix), QOR_A_GIMME},
    {"normal_matrix", QOR_METHOD(m_matrix), QOR_A_GIMME},
    {"texcoord_matrix", QOR_METHOD(m_matrix), QOR_A_GIMME},
    {"color_matrix", QOR_METHOD(m_matrix), QOR_A_GIMME},
    {"specular_matrix", QOR_METHOD(m_matrix), QOR_A_GIMME},
    {"edgeflag_matrix", QOR_METHOD(m_matrix), QOR_A_GIMME},
    {"tangent_matrix", QOR_METHOD(m_matrix), QOR_A_GIMME},
    {"bitangent_matrix", QOR_METHOD(m_matrix), QOR_A_GIMME},
    {"vertex_attr_matrix", QOR_METHOD(m_matrix), QOR_A_GIMME},
    {"reset", QOR_METHOD(m_reset), deferred},
    {"bind", QOR_METHOD(m_bind), deferred},
    {"unbind", QOR_METHOD(m_unbind), deferred},
    {"get_cache", QOR_METHOD(m_get_cache), deferred, vxl::method_undocumented},
    {"rebuild", QOR_METHOD(m_rebuild)},
    {"reset_cache", QOR_METHOD(m_reset_cache)},
};

// ---- the class ----

void mesh_free(vxl_gl_mesh *x)
{
    for (int i = 0; i < VXL_GL_MESH_INPUTS; ++i) {
        vxl_gl_cache_free(x->caches[i]);
        x->caches[i] = nullptr;
        vxl_object_free(x->matrices[i]);
        x->matrices[i] = nullptr;
        vxl_object_free(x->buffers[i]);
        x->buffers[i] = nullptr;
    }
    vxl_ob3d_free(x);
}

void *mesh_new(qor_symbol *context)
{
    auto *x = static_cast<vxl_gl_mesh *>(vxl_object_alloc(mesh_class));
    if (!x)
        return nullptr;
    vxl_ob3d_new(x, context ? context : _vxl_sym_nothing);
    x->input_type = 0;
    x->cache_mode = gensym("auto");
    x->draw_mode = gensym("tri_grid");
    x->color_mode = gensym("position");
    x->auto_normals = x->auto_colors = x->auto_tangents = x->auto_bitangents = 0;
    x->mode = VXL_GL_MESH_MODE_NONE;
    x->primitive = GL_TRIANGLE_STRIP;
    // The grid flag, the primitive and the "tri_grid" word must agree from the start, because
    // set_draw_mode does nothing when it is sent the word already stored.
    x->grid = x->rebuild = 1;
    x->texunits = x->units = x->use_color = 1;
    x->index_refused = x->units_held = 0;
    bool made = x->ob3d != nullptr;
    // Runs through every input even after a failure, so each slot holds either an object or null
    // when mesh_free goes over them.
    for (int i = 0; i < VXL_GL_MESH_INPUTS; ++i) {
        x->caches[i] = vxl_gl_cache_new(0, 0, 0);
        x->buffers[i] = static_cast<vxl_gl_vbo *>(vxl_object_new(syms().vxl_gl_vbo));
        x->matrices[i] = nullptr;
        made = made && x->caches[i] && x->buffers[i];
    }
    if (!made) {
        vxl_object_free(x);
        return nullptr;
    }
    return x;
}

} // namespace

// Calling it again does nothing once the class exists. It returns 0 even if the class could not be
// made; mesh_class then stays null and a later call tries again. Attributes and methods are added
// before the class is registered.
extern "C" VXL_API long vxl_gl_mesh_init(void)
{
    if (mesh_class)
        return 0;
    mesh_class = vxl_class_new("vxl_gl_mesh", QOR_METHOD(mesh_new), QOR_METHOD(mesh_free), sizeof(vxl_gl_mesh),
                               QOR_A_CANT, 0);
    if (!mesh_class)
        return 0;
    vxl_ob3d_setup(mesh_class, offsetof(vxl_gl_mesh, ob3d), 0);
    vxl::add_attrs(mesh_class, attrs);
    vxl::add_methods(mesh_class, methods);
    vxl_class_register(mesh_class);
    return 0;
}
