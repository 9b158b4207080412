// Cells, planes and fills of a matrix: the element types, "clear",
// "clear_custom", "setcell" and its rewriting forms, "setall", "fillplane"
// and "getcell".
#include "matrix/matrix.hpp"
#include "vexil/memory.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstring>

namespace vxl {

namespace {

// ---- element types: one conversion pair per C type, one table ----

template <class T> T from_atom(const qor_atom *a);
template <> uint8_t from_atom(const qor_atom *a) { return uint8_t(vxl_atom_getcharfix(a)); }
// Saturated into 32 bits, as "frommatrix" converts: the atom reads as 64 bits,
// NaN as 0.
template <> int32_t from_atom(const qor_atom *a)
{
    // The clamp has to come before the cast: 3000000000 is stored as 2147483647, while the cast
    // alone would keep the low 32 bits and give -1294967296.
    return int32_t(std::clamp<qor_atom_long>(vxl_atom_getlong(a), INT32_MIN, INT32_MAX));
}
template <> float from_atom(const qor_atom *a) { return float(vxl_atom_getfloat(a)); }
template <> double from_atom(const qor_atom *a) { return vxl_atom_getfloat(a); }
template <> qor_symbol *from_atom(const qor_atom *a) { return vxl_atom_getsym(a); }
template <> void *from_atom(const qor_atom *a) { return vxl_atom_getobj(a); }

// The overloads let read_element pick the atom kind from the element's C type: both integer types
// answer as long atoms, both floating types as float atoms.
void to_atom(qor_atom *a, uint8_t v) { vxl_atom_setlong(a, v); }
void to_atom(qor_atom *a, int32_t v) { vxl_atom_setlong(a, v); }
void to_atom(qor_atom *a, float v) { vxl_atom_setfloat(a, v); }
void to_atom(qor_atom *a, double v) { vxl_atom_setfloat(a, v); }
// Fresh storage is zeroed: a cell never written holds no symbol.
void to_atom(qor_atom *a, qor_symbol *v) { vxl_atom_setsym(a, v ? v : _vxl_sym_nothing); }
void to_atom(qor_atom *a, void *v) { vxl_atom_setobj(a, v); }

template <class T> void write_element(char *e, const qor_atom *a)
{
    // The element is copied bytewise, so `e` needs no alignment for T. It must have room for
    // sizeof(T) bytes, which is the `size` that element() records for the same type.
    T v = from_atom<T>(a);
    std::memcpy(e, &v, sizeof v);
}

template <class T> void read_element(const char *e, qor_atom *a)
{
    T v;
    std::memcpy(&v, e, sizeof v);
    to_atom(a, v);
}

// Builds a table row from one C type, so that the size and the two conversions cannot disagree. A
// null `pass` leaves the type readable and writable by cell but makes fill() skip it.
template <class T> constexpr element_ops element(qor_symbol *const *type, vxl_op_kernel pass)
{
    return {type, sizeof(T), write_element<T>, read_element<T>, pass};
}

// Only the four numeric types are filled; "pointer" cells only get storage.
constexpr element_ops elements[] = {
    element<uint8_t>(&_vxl_sym_char, vxl_op_vector_pass_char),
    element<int32_t>(&_vxl_sym_long, vxl_op_vector_pass_long),
    element<float>(&_vxl_sym_float32, vxl_op_vector_pass_float32),
    element<double>(&_vxl_sym_float64, vxl_op_vector_pass_float64),
    element<qor_symbol *>(&_vxl_sym_symbol, nullptr),
    element<void *>(&_vxl_sym_object, nullptr),
    {&_vxl_sym_pointer, 8, nullptr, nullptr, nullptr},
};

constexpr long max_coords = VXL_MATRIX_MAX_DIMCOUNT;
// Room for one cell of the widest kind: 8 bytes is the largest element size in the table. The
// stack buffers of the fills rely on this bound.
constexpr int64_t max_cell_bytes = VXL_MATRIX_MAX_PLANECOUNT * 8;

// The type tag is tested first because a_w is only a symbol when the tag says so. Symbols are
// compared by address, not by text.
bool is_symbol(const qor_atom &a, qor_symbol *s)
{
    return a.a_type == QOR_A_SYM && a.a_w.w_sym == s;
}

// The first byte of the cell, or null when the matrix has no data or a
// coordinate lies outside it. Call under the lock.
char *cell_at(const matrix *m, const int64_t *coord)
{
    if (!m->data)
        return nullptr;
    const vxl_matrix_info &i = m->info;
    char *cell = m->data;
    // Only the first dimcount coordinates are looked at; later ones are ignored. With strides 4
    // and 640, coordinates 2 and 3 give the offset 2 * 4 + 3 * 640 = 1928. `coord` must hold at
    // least dimcount entries.
    for (int64_t d = 0; d < i.dimcount; ++d) {
        if (coord[d] < 0 || coord[d] >= i.dim[d])
            return nullptr;
        cell += coord[d] * i.dimstride[d];
    }
    return cell;
}

// Calls row(start) for every row, the highest dimension outermost; one
// dimension is one row.
template <class Row> void for_each_row(const vxl_matrix_info &i, int64_t dims, char *data, Row &&row)
{
    // Each level peels off the highest dimension and offsets `data` by its stride, until two or
    // fewer remain. A 3-dimensional matrix with dim[2] = 5 thus visits five planes of dim[1] rows
    // each.
    if (dims >= 3) {
        for (int64_t k = 0; k < i.dim[dims - 1]; ++k)
            for_each_row(i, dims - 1, data + k * i.dimstride[dims - 1], row);
        return;
    }
    // With one dimension j stays 0, so whatever dimstride[1] holds has no effect on the address.
    const int64_t rows = dims == 2 ? i.dim[1] : 1;
    for (int64_t j = 0; j < rows; ++j)
        row(data + j * i.dimstride[1]);
}

// Whole cells repeated: rows are filled from it a block at a time, so a fill
// stores as wide as memcpy does whatever the cell size.
constexpr int64_t block_bytes = 2048;
struct cell_block {
    alignas(64) unsigned char pattern[block_bytes + max_cell_bytes];
    alignas(64) unsigned char keep[block_bytes + max_cell_bytes]; // 0xFF: a byte the fill leaves
    int64_t bytes;
};

void make_block(cell_block &b, const char *cell, int64_t cell_bytes, int64_t first, int64_t last, int64_t size)
{
    // A block is always a whole number of cells, so that repeating it along a row keeps the planes
    // in step. Three float32 planes make 12-byte cells: 170 of them fit, and the block is 2040
    // bytes rather than 2048.
    const int64_t cells = std::max<int64_t>(1, block_bytes / cell_bytes);
    b.bytes = cells * cell_bytes;
    for (int64_t c = 0; c < cells; ++c)
        for (int64_t k = 0; k < cell_bytes; ++k) {
            // For plane 1 of a float32 matrix (first 1, last 2, size 4), bytes 4 to 7 of each cell
            // are marked as written and the others as kept.
            const bool written = k >= first * size && k < last * size;
            b.pattern[c * cell_bytes + k] = written ? uint8_t(cell[k]) : 0;
            b.keep[c * cell_bytes + k] = written ? 0 : 0xFF;
        }
}

// One row of packed cells. When every plane is written the row is plain
// stores; else each byte keeps what the block's mask says.
void fill_row(char *row, int64_t n, const cell_block &b, bool every_plane)
{
    auto *d = reinterpret_cast<unsigned char *>(row);
    for (int64_t at = 0; at < n; at += b.bytes) {
        // The last piece may be shorter than the block: 5000 bytes with a 2048-byte block go as
        // 2048, 2048 and 904. Both the row and the block hold whole cells, so the cut falls
        // between cells.
        const int64_t len = std::min(b.bytes, n - at);
        if (every_plane)
            std::memcpy(d + at, b.pattern, size_t(len));
        else
            for (int64_t k = 0; k < len; ++k)
                d[at + k] = uint8_t((d[at + k] & b.keep[k]) | b.pattern[k]);
    }
}

// Writes planes [first, last) of every cell from the cell-sized buffer. Packed
// cells are filled from a block of whole cells; cells spaced wider than their
// planes are written one at a time.
vxl_err fill(matrix *m, const element_ops *e, const char *cell, int64_t first, int64_t last)
{
    // The lock comes before the test of m->data and lasts until the last write, so that handle
    // data stays pinned while its address is in use.
    data_lock lock(m);
    if (!m->data)
        return VXL_ERR_OUT_OF_BOUNDS;
    const vxl_matrix_info &i = m->info;
    // Types without a kernel, such as symbol and object, are left unchanged and this counts as
    // success. A matrix without data has already been answered with an error, whatever its type.
    if (!e || !e->pass || i.dimcount < 1)
        return VXL_ERR_NONE;
    const int64_t cell_bytes = i.planecount * e->size;
    // With a single cell per row the stride between cells is never used, so the row counts as
    // packed whatever the stride says.
    if (i.dim[0] == 1 || i.dimstride[0] == cell_bytes) {
        cell_block b;
        make_block(b, cell, cell_bytes, first, last, e->size);
        const bool every_plane = first == 0 && last == i.planecount;
        // The length passed is that of the cells, not the row stride, so padding between rows is
        // not overwritten.
        for_each_row(i, i.dimcount, m->data,
                     [&](char *row) { fill_row(row, i.dim[0] * cell_bytes, b, every_plane); });
        return VXL_ERR_NONE;
    }
    // For plane 2 of a float32 matrix, `from` is 8 and `bytes` is 4. Only these bytes of each cell
    // change; the gap after its planes is left alone.
    const int64_t from = first * e->size, bytes = (last - first) * e->size;
    for_each_row(i, i.dimcount, m->data, [&](char *row) {
        for (int64_t x = 0; x < i.dim[0]; ++x)
            std::memcpy(row + x * i.dimstride[0] + from, cell + from, size_t(bytes));
    });
    return VXL_ERR_NONE;
}

// ---- handlers ----

vxl_err clear_custom(matrix *m, uintptr_t value)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    data_lock lock(m);
    if (!m->data)
        return VXL_ERR_GENERIC;
    const auto pattern = uint32_t(value);
    // The bytes are taken from the high end by shifts, so the layout in memory does not depend on
    // the machine: 0x11223344 is stored as 11 22 33 44.
    const unsigned char bytes[4] = {uint8_t(pattern >> 24), uint8_t(pattern >> 16), uint8_t(pattern >> 8),
                                    uint8_t(pattern)};
    // A negative size would turn into a huge count in the conversion to size_t below. The pattern
    // runs over the whole size, padding included, not cell by cell.
    const int64_t size = std::max<int64_t>(m->info.size, 0);
    const int64_t words = size / 4;
    for (int64_t w = 0; w < words; ++w)
        std::memcpy(m->data + 4 * w, bytes, 4);
    std::memset(m->data + 4 * words, bytes[0], size_t(size - 4 * words));
    return VXL_ERR_NONE;
}

vxl_err setcell(matrix *m, qor_symbol *, long argc, qor_atom *argv)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    if (argc <= 0 || !argv)
        return VXL_ERR_NONE;
    // Coordinates that are not given stay 0, so "5 val 1" on a two-dimensional matrix addresses
    // the cell (5, 0).
    int64_t coord[max_coords] = {};
    long k = 0;
    for (; k < argc; ++k) {
        if (is_symbol(argv[k], _vxl_sym_val) || is_symbol(argv[k], _vxl_sym_plane))
            break;
        // Tested after the keywords and before the store: a keyword may follow a full set of
        // coordinates, but one more number would run past the array.
        if (k == max_coords)
            return VXL_ERR_OUT_OF_BOUNDS;
        coord[k] = vxl_atom_getlong(argv + k);
    }
    if (k == argc)
        return VXL_ERR_OUT_OF_BOUNDS;
    const bool plane_form = is_symbol(argv[k], _vxl_sym_plane);
    int64_t plane = 0;
    long values = k + 1;
    if (plane_form) {
        plane = k + 1 < argc ? vxl_atom_getlong(argv + k + 1) : 0;
        // The count is checked before argv[k + 2] is read. In "3 plane 1 val 9", k is 1, the plane
        // is argv[2], "val" is argv[3] and the value starts at argv[4]. A plane out of range is
        // refused here, where fillplane clamps it.
        if (plane < 0 || plane >= m->info.planecount || k + 2 >= argc || !is_symbol(argv[k + 2], _vxl_sym_val))
            return VXL_ERR_OUT_OF_BOUNDS;
        values = k + 3;
    }
    data_lock lock(m);
    char *cell = cell_at(m, coord);
    if (!cell)
        return VXL_ERR_OUT_OF_BOUNDS;
    const element_ops *e = element_of(m->info.type);
    if (!e || !e->write)
        return VXL_ERR_NONE;
    if (plane_form) {
        // Without a value after "val" the plane keeps its content, unlike the form below, which
        // zeroes planes that have no value.
        if (values < argc)
            e->write(cell + plane * e->size, argv + values);
        return VXL_ERR_NONE;
    }
    for (int64_t p = 0; p < m->info.planecount; ++p) {
        // "val 1 2" on a four-plane matrix stores 1 2 0 0; values beyond the last plane are
        // ignored.
        if (values + p < argc)
            e->write(cell + p * e->size, argv + values + p);
        else
            std::memset(cell + p * e->size, 0, size_t(e->size));
    }
    return VXL_ERR_NONE;
}

// "setcell1d" to "setplane3d": the coordinates as longs, then "val" and the
// values, or "plane", the plane, "val" and the rest.
template <long Coords, bool Plane> vxl_err setcell_rewritten(matrix *m, qor_symbol *s, long argc, qor_atom *argv)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    constexpr long max_taken = 100;
    constexpr long head = Coords + (Plane ? 1 : 0);
    const long n = argv ? std::min(argc, max_taken) : 0;
    if (n < head)
        return VXL_ERR_NONE;
    // At most max_taken arguments are copied and at most two keywords added, which is the size of
    // this array.
    qor_atom atoms[max_taken + 2];
    long c = 0;
    // Turning the coordinates into longs also keeps a symbol among them from being taken by
    // setcell for a keyword. For setplane2d, "3 4 1 255" becomes "3 4 plane 1 val 255".
    for (long k = 0; k < Coords; ++k)
        vxl_atom_setlong(atoms + c++, vxl_atom_getlong(argv + k));
    if (Plane) {
        vxl_atom_setsym(atoms + c++, _vxl_sym_plane);
        atoms[c++] = argv[Coords];
    }
    vxl_atom_setsym(atoms + c++, _vxl_sym_val);
    for (long k = head; k < n; ++k)
        atoms[c++] = argv[k];
    setcell(m, s, c, atoms);
    return VXL_ERR_NONE;
}

vxl_err setall(matrix *m, qor_symbol *, long argc, qor_atom *argv)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    if (argc <= 0 || !argv)
        return VXL_ERR_NONE;
    const element_ops *e = element_of(m->info.type);
    alignas(8) char cell[max_cell_bytes] = {};
    const int64_t planes = m->info.planecount;
    const long given = std::min<long>(argc, VXL_MATRIX_MAX_PLANECOUNT);
    // One value goes to every plane, several go plane by plane and the rest stay 0: on four
    // planes, "7" gives 7 7 7 7 and "1 2" gives 1 2 0 0.
    if (e && e->pass)
        for (int64_t p = 0; p < planes; ++p)
            if (given == 1 || p < given)
                e->write(cell + p * e->size, argv + (given == 1 ? 0 : p));
    return fill(m, e, cell, 0, planes);
}

vxl_err fillplane(matrix *m, qor_symbol *, long argc, qor_atom *argv)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    if (argc <= 0 || !argv)
        return VXL_ERR_NONE;
    const element_ops *e = element_of(m->info.type);
    // A plane below 0 becomes the first and one too high becomes the last. The clamp needs
    // planecount to be at least 1, or its upper bound would lie below the lower.
    const int64_t plane = std::clamp<int64_t>(vxl_atom_getlong(argv), 0, m->info.planecount - 1);
    alignas(8) char cell[max_cell_bytes] = {};
    // With the plane alone and no value, the buffer stays zero and the plane is filled with zeros.
    if (e && e->pass && argc >= 2)
        e->write(cell + plane * e->size, argv + 1);
    return fill(m, e, cell, plane, plane + 1);
}

vxl_err getcell(matrix *m, qor_symbol *, long argc, qor_atom *argv, long *count_out, qor_atom **atoms_out)
{
    // The outputs are cleared before any test, so that a failed call leaves 0 and null. On success
    // the caller owns the atoms and frees them with vxl_freebytes, passing the same byte count.
    if (count_out)
        *count_out = 0;
    if (atoms_out)
        *atoms_out = nullptr;
    if (!m || !count_out || !atoms_out)
        return VXL_ERR_INVALID_PTR;
    if (argc <= 0 || !argv)
        return VXL_ERR_NONE;
    int64_t coord[max_coords] = {};
    const long given = std::min(argc, max_coords);
    for (long k = 0; k < given; ++k)
        coord[k] = vxl_atom_getlong(argv + k);
    data_lock lock(m);
    const char *cell = cell_at(m, coord);
    if (!cell)
        return VXL_ERR_OUT_OF_BOUNDS;
    const vxl_matrix_info &i = m->info;
    // Two dimensions and four planes give 7 atoms: the coordinates at 0 and 1, "val" at 2 and the
    // planes at 3 to 6.
    const long count = long(i.dimcount + i.planecount + 1);
    auto *out = static_cast<qor_atom *>(vxl_getbytes(count * long(sizeof(qor_atom))));
    if (!out)
        return VXL_ERR_OUT_OF_BOUNDS;
    for (int64_t d = 0; d < i.dimcount; ++d)
        vxl_atom_setlong(out + d, coord[d]);
    vxl_atom_setsym(out + i.dimcount, _vxl_sym_val);
    const element_ops *e = element_of(i.type);
    qor_atom *values = out + i.dimcount + 1;
    for (int64_t p = 0; p < i.planecount; ++p) {
        // Types that are not read still answer defined atoms.
        if (e && e->read)
            e->read(cell + p * e->size, values + p);
        else
            vxl_atom_setlong(values + p, 0);
    }
    *count_out = count;
    *atoms_out = out;
    return VXL_ERR_NONE;
}

} // namespace

const element_ops *element_of(qor_symbol *type)
{
    // The table holds the addresses of the symbol variables, so the symbols are read at each call
    // and the table itself can be a constant. A null type matches no row.
    for (const element_ops &e : elements)
        if (type && *e.type == type)
            return &e;
    return nullptr;
}

vxl_err matrix_clear(matrix *m, qor_symbol *, long, qor_atom *)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    data_lock lock(m);
    if (!m->data)
        return VXL_ERR_GENERIC;
    // The whole block is zeroed without consulting the element table, so this works for types that
    // the fills skip. A size of 0 is a success, missing data an error.
    if (m->info.size > 0)
        std::memset(m->data, 0, size_t(m->info.size));
    return VXL_ERR_NONE;
}

void add_cell_messages(qor_class *c)
{
    // The template handlers need their extra parentheses: without them the comma between the
    // template arguments would split the argument of QOR_METHOD.
    const method_row cell_messages[] = {
        {"clear", QOR_METHOD(matrix_clear), QOR_A_DEFER_LOW},
        {"clear_custom", QOR_METHOD(clear_custom)},
        {"setcell", QOR_METHOD(setcell), QOR_A_DEFER_LOW},
        {"setall", QOR_METHOD(setall), QOR_A_DEFER_LOW},
        {"fillplane", QOR_METHOD(fillplane), QOR_A_DEFER_LOW},
        {"getcell", QOR_METHOD(getcell)},
        {"setcell1d", QOR_METHOD((setcell_rewritten<1, false>)), QOR_A_DEFER_LOW},
        {"setcell2d", QOR_METHOD((setcell_rewritten<2, false>)), QOR_A_DEFER_LOW},
        {"setcell3d", QOR_METHOD((setcell_rewritten<3, false>)), QOR_A_DEFER_LOW},
        {"setplane1d", QOR_METHOD((setcell_rewritten<1, true>)), QOR_A_DEFER_LOW},
        {"setplane2d", QOR_METHOD((setcell_rewritten<2, true>)), QOR_A_DEFER_LOW},
        {"setplane3d", QOR_METHOD((setcell_rewritten<3, true>)), QOR_A_DEFER_LOW},
    };
    add_methods(c, cell_messages);
}

} // namespace vxl

extern "C" VXL_API vxl_err vxl_matrix_getcell_typed(void *matrix, qor_symbol *s, long argc, qor_atom *argv,
                                                    qor_atom *rv)
{
    auto *m = static_cast<vxl::matrix *>(matrix);
    long count = 0;
    qor_atom *cell = nullptr;
    // Both tests are needed, since getcell answers VXL_ERR_NONE with no atoms when it is called
    // without arguments.
    if (vxl::getcell(m, s, argc, argv, &count, &cell) != VXL_ERR_NONE || !cell)
        return VXL_ERR_GENERIC;
    vxl_err result = VXL_ERR_GENERIC;
    if (rv) {
        // The plane values follow the coordinates and "val".
        const long values = long(m->info.planecount);
        const vxl::matrix_syms_t &syms = vxl::matrix_syms();
        void *array = object_new(syms.nobox, syms.atomarray, vxl::as_arg(values), cell + (count - values));
        if (array) {
            vxl_atom_setobj(rv, array);
            result = VXL_ERR_NONE;
        }
    }
    // Reached with a null rv and after a failed object_new too, so the atoms are freed on every
    // path once getcell has handed them over.
    vxl_freebytes(cell, count * long(sizeof(qor_atom)));
    return result;
}
