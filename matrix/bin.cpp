// The binary matrix file: header, matrix chunk, the walk over the cells and
// the byte-order helpers.
#include "core/class_spec.hpp"
#include "vexil/bin.h"
#include "vexil/matrix.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Takes an array of exactly five chars, so a literal of any length but four fails to compile. The
// first character lands in the top byte: "FORM" gives 0x464F524D, the number get32 makes of the
// same four bytes in a file.
constexpr uint32_t fourcc(const char (&s)[5])
{
    // Each char goes through uint8_t first: where char is signed, a value above 127 would
    // otherwise spread its sign bit over the bytes above it.
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

constexpr uint32_t id_form = fourcc("FORM"), id_vxl = fourcc("VXL!"), id_fver = fourcc("FVER"),
                   id_mtrx = fourcc("MTRX");
// Counts the whole version chunk: id, this size and the version number, four bytes each.
constexpr uint32_t version_chunk_size = 12;
constexpr int64_t max_dims = VXL_MATRIX_MAX_DIMCOUNT, max_planes = VXL_MATRIX_MAX_PLANECOUNT;

// Big-endian, put together byte by byte, so neither the alignment of p nor the host's byte order
// matters: 00 00 01 02 gives 258.
uint32_t get32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void put32(unsigned char *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Reverses without asking for the host's byte order. The row functions use it to turn big-endian
// file elements into native ones, which holds on a little-endian host.
template <int Size> void reverse_in_place(void *p)
{
    auto *b = static_cast<unsigned char *>(p);
    std::reverse(b, b + Size);
}

// The two ranges must not overlap; for one and the same place use reverse_in_place.
template <int Size> void reverse_copy(const void *src, void *dst)
{
    auto *s = static_cast<const unsigned char *>(src);
    std::reverse_copy(s, s + Size, static_cast<unsigned char *>(dst));
}

template <class T> T reversed(T v)
{
    reverse_in_place<sizeof(T)>(&v);
    return v;
}

// Keeps the host's error number, so a caller can tell a host failure from the library's own codes.
vxl_err host(qor_err e)
{
    return vxl_err(e);
}

// A transfer that moves fewer bytes than asked fails even when the host
// reported nothing: a short file never passes for a whole one.
vxl_err read_exact(qor_filehandle f, void *buffer, int64_t bytes)
{
    // Goes in as the bytes wanted and comes back as the bytes moved, hence the comparison with the
    // untouched `bytes` below.
    int64_t count = bytes;
    if (qor_err e = sysfile_read(f, &count, buffer); e != QOR_ERR_NONE)
        return host(e);
    return count == bytes ? VXL_ERR_NONE : VXL_ERR_GENERIC;
}

vxl_err write_exact(qor_filehandle f, const void *buffer, int64_t bytes)
{
    int64_t count = bytes;
    if (qor_err e = sysfile_write(f, &count, buffer); e != QOR_ERR_NONE)
        return host(e);
    return count == bytes ? VXL_ERR_NONE : VXL_ERR_GENERIC;
}

// ---- rows ----

// The rows of one two-dimensional slice: each row holds `values` elements
// in the file, without the matrix's padding. Wider elements are reversed in
// place after reading and through the buffer when writing, so writing never
// changes the matrix.
struct slice_rows {
    qor_filehandle f;
    char *data;
    // rowstride is in bytes and steps through memory; values counts single elements, not cells: 4
    // planes by 320 cells make 1280.
    int64_t rows, rowstride, values;
    char *buffer; // one row, for writing elements wider than a byte
};

// Reads straight into the matrix and leaves the padding behind each row as it was. After an error
// the rows already read stay changed.
template <int Size> vxl_err read_rows(const slice_rows &s)
{
    const int64_t bytes = s.values * Size;
    for (int64_t j = 0; j < s.rows; ++j) {
        char *row = s.data + j * s.rowstride;
        if (vxl_err e = read_exact(s.f, row, bytes))
            return e;
        if constexpr (Size > 1)
            for (int64_t v = 0; v < s.values; ++v)
                reverse_in_place<Size>(row + v * Size);
    }
    return VXL_ERR_NONE;
}

// For elements wider than a byte, s.buffer must hold values * Size bytes; write_chunk allocates
// it. One-byte elements go out directly from the matrix and need no buffer.
template <int Size> vxl_err write_rows(const slice_rows &s)
{
    const int64_t bytes = s.values * Size;
    for (int64_t j = 0; j < s.rows; ++j) {
        const char *row = s.data + j * s.rowstride;
        if constexpr (Size > 1) {
            for (int64_t v = 0; v < s.values; ++v)
                reverse_copy<Size>(row + v * Size, s.buffer + v * Size);
            row = s.buffer;
        }
        if (vxl_err e = write_exact(s.f, row, bytes))
            return e;
    }
    return VXL_ERR_NONE;
}

using rows_fn = vxl_err (*)(const slice_rows &);

struct element {
    const char code[5];
    // The address of the symbol variable, not its value: the table can be built before the
    // variable is set, and a lookup sees what it holds then.
    qor_symbol *const *type;
    int size;
    rows_fn read, write;
};

template <int Size> constexpr element element_of(const char (&code)[5], qor_symbol *const *type)
{
    // An array member cannot be initialised from an array parameter, so the characters are copied
    // singly. The closing 0 keeps the code a five-char array that fourcc accepts.
    return {{code[0], code[1], code[2], code[3], 0}, type, Size, read_rows<Size>, write_rows<Size>};
}

const element elements[] = {
    element_of<1>("CHAR", &_vxl_sym_char),
    element_of<4>("LONG", &_vxl_sym_long),
    element_of<4>("FL32", &_vxl_sym_float32),
    element_of<8>("FL64", &_vxl_sym_float64),
};

const element *by_code(uint32_t code)
{
    for (const element &e : elements)
        if (fourcc(e.code) == code)
            return &e;
    return nullptr;
}

// The test for a null type keeps it from matching a symbol variable that is itself null.
const element *by_type(qor_symbol *type)
{
    for (const element &e : elements)
        if (type && *e.type == type)
            return &e;
    return nullptr;
}

// ---- the walk over the cells ----

struct walk_io {
    qor_filehandle f;
    // A reference: the record has to outlive the walk.
    const vxl_matrix_info &info;
    rows_fn rows;
    char *buffer;
};

// Highest dimension outermost; a one-dimensional matrix is one row.
vxl_err walk(const walk_io &io, int64_t n, char *data)
{
    const vxl_matrix_info &i = io.info;
    if (n < 1)
        return VXL_ERR_NONE;
    // With n == 1 the stride of dimension 1 is passed along but has no effect, because the single
    // row is row 0.
    if (n <= 2) {
        const int64_t rows = n == 1 ? 1 : i.dim[1];
        if (rows < 1)
            return VXL_ERR_NONE;
        return io.rows({io.f, data, rows, i.dimstride[1], i.planecount * i.dim[0], io.buffer});
    }
    // The file holds the slices back to back while memory is stepped by stride. A 4 x 3 x 2 matrix
    // gives two slices of three rows of four cells. The first error ends the whole walk.
    for (int64_t k = 0; k < i.dim[n - 1]; ++k)
        if (vxl_err e = walk(io, n - 1, data + k * i.dimstride[n - 1]))
            return e;
    return VXL_ERR_NONE;
}

// The bytes of the cells in the file, or -1 for a layout the format cannot
// describe: every extent at least 1, no product past 64 bits.
int64_t cell_bytes(const vxl_matrix_info &i, int size)
{
    // Both callers have passed in_format by now, so this first product is small and needs no
    // overflow check. One-byte cells of 4 planes, 320 x 240: 4, then 1280, then 307200.
    int64_t bytes = i.planecount * size;
    for (int64_t d = 0; d < i.dimcount; ++d)
        if (i.dim[d] < 1 || __builtin_mul_overflow(bytes, i.dim[d], &bytes))
            return -1;
    return bytes;
}

// Has to come before anything that loops over dim or sizes a read by dimcount.
bool in_format(const vxl_matrix_info &i)
{
    return i.dimcount >= 1 && i.dimcount <= max_dims && i.planecount >= 1 && i.planecount <= max_planes;
}

// Strides are left out, since the file knows nothing of the matrix's padding. The dimension counts
// are compared before the extents, so std::equal stays within both records.
bool same_layout(const vxl_matrix_info &a, const vxl_matrix_info &b)
{
    return a.type == b.type && a.planecount == b.planecount && a.dimcount == b.dimcount &&
           std::equal(a.dim, a.dim + a.dimcount, b.dim);
}

// "lock" 1 for the life of the guard, the previous state given back after.
class matrix_lock {
public:
    // The state is kept as the method returned it, so a matrix that was locked before the guard
    // stays locked after it.
    explicit matrix_lock(void *m)
        : m_(m), previous_(vxl_object_method(m, _vxl_sym_lock, vxl::as_arg(1)))
    {}
    ~matrix_lock() { vxl_object_method(m_, _vxl_sym_lock, previous_); }
    // A copy would give the previous state back a second time, possibly while the other guard is
    // still in use.
    matrix_lock(const matrix_lock &) = delete;
    matrix_lock &operator=(const matrix_lock &) = delete;

private:
    void *m_;
    void *previous_;
};

struct matrix_view {
    vxl_matrix_info info{};
    char *data = nullptr;
};

// Callers hold a matrix_lock around this call and for as long as they use the data pointer. Both
// fields start out cleared, so an object that writes no answer yields null data and an empty
// record.
matrix_view view_of(void *m)
{
    matrix_view v;
    void *data = nullptr;
    vxl_object_method(m, _vxl_sym_getinfo, &v.info);
    vxl_object_method(m, _vxl_sym_getdata, &data);
    v.data = static_cast<char *>(data);
    return v;
}

// The matrix chunk's header as read: checked before anything is changed.
vxl_err read_chunk_header(qor_filehandle f, vxl_matrix_info &want, const element *&el)
{
    unsigned char h[VXL_BIN_MATRIX_HEADER_SIZE];
    if (vxl_err e = read_exact(f, h, sizeof h))
        return e;
    // Offsets in the chunk: id 0, chunk size 4, header size 8, type 12, planes 16, dimensions 20.
    // The two sizes take no part here; the extents decide how much is read.
    el = by_code(get32(h + 12));
    if (get32(h) != id_mtrx || !el)
        return VXL_ERR_GENERIC;
    // Fills the fields the file does not give, among them the extents past dimcount; the lines
    // below overwrite the rest.
    vxl_matrix_info_default(&want);
    want.type = *el->type;
    // Through a signed type, so that 0xFFFFFFFF becomes -1 and in_format refuses it.
    want.planecount = int32_t(get32(h + 16));
    want.dimcount = int32_t(get32(h + 20));
    if (!in_format(want))
        return VXL_ERR_GENERIC;
    // Room for the largest count allowed; the check above is what keeps the read below inside it.
    unsigned char dims[4 * max_dims];
    if (vxl_err e = read_exact(f, dims, 4 * want.dimcount))
        return e;
    for (int64_t d = 0; d < want.dimcount; ++d)
        want.dim[d] = int32_t(get32(dims + 4 * d));
    return VXL_ERR_NONE;
}

// Refuses cells the file cannot hold: extents the matrix would raise, sizes
// that overflow, and a file shorter than its cells.
vxl_err check_cells(qor_filehandle f, const vxl_matrix_info &want, const element &el)
{
    const int64_t bytes = cell_bytes(want, el.size);
    if (bytes < 0)
        return VXL_ERR_GENERIC;
    // The mark now stands on the first cell. With the mark at 56 and 307200 bytes of cells, a file
    // end of 307256 passes and 307255 fails; more data after the cells is allowed.
    int64_t position = 0, end = 0;
    if (qor_err e = sysfile_getpos(f, &position); e != QOR_ERR_NONE)
        return host(e);
    if (qor_err e = sysfile_geteof(f, &end); e != QOR_ERR_NONE)
        return host(e);
    return end - position < bytes ? VXL_ERR_GENERIC : VXL_ERR_NONE;
}

vxl_err write_chunk(qor_filehandle f, const matrix_view &v)
{
    const vxl_matrix_info &i = v.info;
    const element *el = by_type(i.type);
    if (!v.data || !el || !in_format(i))
        return VXL_ERR_GENERIC;
    const int64_t header = VXL_BIN_MATRIX_HEADER_SIZE + 4 * i.dimcount;
    // Can come close to the 64-bit limit, so the test below takes the headers off the limit
    // instead of adding them to this number.
    const int64_t bytes = cell_bytes(i, el->size);
    // The chunk and the file length are 32-bit fields, extents signed 32-bit.
    if (bytes < 0 || bytes > int64_t(UINT32_MAX) - VXL_BIN_HEADER_SIZE - header ||
        std::any_of(i.dim, i.dim + i.dimcount, [](int64_t d) { return d > INT32_MAX; }))
        return VXL_ERR_GENERIC;
    unsigned char h[VXL_BIN_MATRIX_HEADER_SIZE + 4 * max_dims];
    put32(h, id_mtrx);
    // The chunk size includes the header; the next field is the distance from the chunk's start to
    // its cells.
    put32(h + 4, uint32_t(bytes + header));
    put32(h + 8, uint32_t(header));
    put32(h + 12, fourcc(el->code));
    put32(h + 16, uint32_t(i.planecount));
    put32(h + 20, uint32_t(i.dimcount));
    for (int64_t d = 0; d < i.dimcount; ++d)
        put32(h + VXL_BIN_MATRIX_HEADER_SIZE + 4 * d, uint32_t(i.dim[d]));
    if (vxl_err e = write_exact(f, h, header))
        return e;
    long row_bytes = 0;
    char *buffer = nullptr;
    if (el->size > 1) {
        // One row without padding: 4 planes of float32 at 640 cells are 4 * 4 * 640 = 10240 bytes.
        if (__builtin_mul_overflow(i.planecount * el->size, i.dim[0], &row_bytes) ||
            !(buffer = static_cast<char *>(vxl_getbytes(row_bytes))))
            return VXL_ERR_OUT_OF_MEM; // never a file with cells missing
    }
    // The error is held until the buffer is freed, with the same size it was requested with.
    vxl_err e = walk({f, i, el->write, buffer}, i.dimcount, v.data);
    if (buffer)
        vxl_freebytes(buffer, row_bytes);
    return e;
}

} // namespace

extern "C" {

// Clears the results before checking the arguments, so a failed call leaves zeros. On success the
// mark stands right behind the header.
VXL_API vxl_err vxl_bin_read_header(qor_filehandle f, uint32_t *version, uint32_t *filelength)
{
    if (version)
        *version = 0;
    if (filelength)
        *filelength = 0;
    if (!f || !version || !filelength)
        return VXL_ERR_INVALID_PTR;
    if (qor_err e = sysfile_setpos(f, QOR_SYSFILE_FROMSTART, 0); e != QOR_ERR_NONE)
        return host(e);
    unsigned char h[VXL_BIN_HEADER_SIZE];
    if (vxl_err e = read_exact(f, h, sizeof h))
        return e;
    // Either half of each pair identifies the file.
    bool form = get32(h) == id_form || get32(h + 8) == id_vxl;
    bool fver = get32(h + 12) == id_fver || get32(h + 16) == version_chunk_size;
    if (!form || !fver)
        return VXL_ERR_GENERIC;
    *filelength = get32(h + 4);
    *version = get32(h + 20);
    return VXL_ERR_NONE;
}

// A look ahead: the mark returns to the chunk's start, where vxl_bin_read_matrix expects it. To
// pass over a chunk the caller moves the mark itself.
VXL_API vxl_err vxl_bin_read_chunk_info(qor_filehandle f, uint32_t *id, uint32_t *size)
{
    if (id)
        *id = 0;
    if (size)
        *size = 0;
    if (!f || !id || !size)
        return VXL_ERR_INVALID_PTR;
    unsigned char h[8];
    int64_t count = sizeof h;
    qor_err e = sysfile_read(f, &count, h);
    // Back to where the chunk starts, whatever came.
    if (count > 0)
        sysfile_setpos(f, QOR_SYSFILE_FROMMARK, -count);
    // Tested only after the mark is moved back. A read that got 5 of the 8 bytes goes back by 5
    // and then fails on the count.
    if (e != QOR_ERR_NONE)
        return host(e);
    if (count != int64_t(sizeof h))
        return VXL_ERR_GENERIC;
    *id = get32(h);
    *size = get32(h + 4);
    return VXL_ERR_NONE;
}

// Goes to the start of the file by itself, so it can be called again once the final length is
// known; the mark then stands behind the header, not at the file's end.
VXL_API vxl_err vxl_bin_write_header(qor_filehandle f, uint32_t filelength)
{
    if (!f)
        return VXL_ERR_INVALID_PTR;
    if (qor_err e = sysfile_setpos(f, QOR_SYSFILE_FROMSTART, 0); e != QOR_ERR_NONE)
        return host(e);
    unsigned char h[VXL_BIN_HEADER_SIZE];
    put32(h, id_form);
    put32(h + 4, filelength);
    put32(h + 8, id_vxl);
    put32(h + 12, id_fver);
    put32(h + 16, version_chunk_size);
    put32(h + 20, VXL_BIN_VERSION);
    return write_exact(f, h, sizeof h);
}

// Expects the mark at the start of a matrix chunk. A refusal by the first two checks leaves the
// matrix as it was; a later failure can leave it reshaped or partly filled.
VXL_API vxl_err vxl_bin_read_matrix(qor_filehandle f, void *matrix)
{
    if (!f || !matrix)
        return VXL_ERR_INVALID_PTR;
    vxl_matrix_info want;
    const element *el = nullptr;
    if (vxl_err e = read_chunk_header(f, want, el))
        return e;
    if (vxl_err e = check_cells(f, want, *el))
        return e;
    if (auto e = vxl_err(vxl_object_method(matrix, _vxl_sym_setinfo, &want)))
        return e;
    matrix_lock lock(matrix);
    // Taken after "setinfo" because the new layout can bring other strides and another data
    // pointer. The walk uses this record, not `want`, for its strides.
    const matrix_view v = view_of(matrix);
    // The walk trusts the record: it must be the file's layout with data.
    if (!v.data || v.info.size <= 0 || !same_layout(v.info, want))
        return VXL_ERR_GENERIC;
    return walk({f, v.info, el->read, nullptr}, v.info.dimcount, v.data);
}

// Writes the chunk at the current mark, without a file header. The guard outlives the return
// expression, so the matrix stays locked until the last row is out.
VXL_API vxl_err vxl_bin_write_matrix(qor_filehandle f, void *matrix)
{
    if (!f || !matrix)
        return VXL_ERR_INVALID_PTR;
    matrix_lock lock(matrix);
    return write_chunk(f, view_of(matrix));
}

// The result is a carrier of bytes, not a usable number: 1.0 (0x3F800000) comes back as
// 0x0000803F. A second swap restores it.
VXL_API float swapf32(float f)
{
    return reversed(f);
}

VXL_API double swapf64(double f)
{
    return reversed(f);
}

VXL_API void swap_pointer_16(void *p)
{
    reverse_in_place<2>(p);
}

VXL_API void swap_pointer_32(void *p)
{
    reverse_in_place<4>(p);
}

VXL_API void swap_pointer_64(void *p)
{
    reverse_in_place<8>(p);
}

// Leaves src unchanged. Works on bytes, so neither pointer needs to be aligned.
VXL_API void swap_pointer_16_copy(const void *src, void *dst)
{
    reverse_copy<2>(src, dst);
}

VXL_API void swap_pointer_32_copy(const void *src, void *dst)
{
    reverse_copy<4>(src, dst);
}

VXL_API void swap_pointer_64_copy(const void *src, void *dst)
{
    reverse_copy<8>(src, dst);
}

// Reads a big-endian float from any position in a buffer: on a little-endian host 3F 80 00 00
// gives 1.0.
VXL_API float swap_pointer_32_to_float32(const void *p)
{
    float f;
    reverse_copy<4>(p, &f);
    return f;
}

VXL_API double swap_pointer_64_to_float64(const void *p)
{
    double d;
    reverse_copy<8>(p, &d);
    return d;
}

} // extern "C"
