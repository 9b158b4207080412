// The binary matrix file: the bytes written, round trips of every element
// type and layout, refused chunks, the header test and the byte-order helpers.
#include "support/temp_folder.hpp"
#include "support/matrix.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using test::info_of;
using test::lock;
using test::make;
using test::matrix_ptr;

int64_t element_size(qor_symbol *type)
{
    // Types other than char and float64 fall through to 4 bytes, which fits long and float32. The
    // symbol matrix built in the refusal test is not measured with this.
    return type == _vxl_sym_char ? 1 : type == _vxl_sym_float64 ? 8 : 4;
}

// Calls f(element address, index) for every element in file order: planes
// of a cell, cells of a row, rows, then the higher dimensions.
void each_element(void *m, const std::function<void(char *, int64_t)> &f)
{
    // The matrix is locked before its data pointer is fetched, and the state found here goes back
    // at the end, so a walk can run inside a region that is already locked.
    long previous = lock(m, 1);
    vxl_matrix_info i = info_of(m);
    void *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    const int64_t size = element_size(i.type), dims = std::max<int64_t>(i.dimcount, 1);
    std::vector<int64_t> at(size_t(dims), 0);
    for (int64_t index = 0;;) {
        char *cell = static_cast<char *>(d);
        // Addresses are built from the strides, so padding at the end of a row is stepped over and
        // f is not called for it.
        for (int64_t k = 0; k < i.dimcount; ++k)
            cell += at[size_t(k)] * i.dimstride[k];
        for (int64_t p = 0; p < i.planecount; ++p)
            f(cell + p * size, index++);
        // Counts like an odometer: a coordinate that reaches its extent returns to 0 and carries
        // into the next. With extents 3 and 2 the cell after (2,0) is (0,1), and after (2,1) both
        // wrap, k reaches 2 and the walk ends.
        int64_t k = 0;
        while (k < dims && ++at[size_t(k)] == i.dim[k])
            at[size_t(k++)] = 0;
        if (k == dims)
            break;
    }
    lock(m, previous);
}

// A distinct value for element `index` of each type, and its big-endian bytes.
double value(qor_symbol *type, int64_t index)
{
    // 7 shares no factor with 256, so 256 consecutive elements get different bytes. Index 36 gives
    // 252 and index 37 wraps to 3.
    if (type == _vxl_sym_char)
        return double(index * 7 % 256);
    // Starts at -70000 and turns positive after index 70, so a small matrix holds negative numbers
    // with several significant bytes.
    if (type == _vxl_sym_long)
        return double(index * 1000 - 70000);
    // Quarters are exact in float32 at these sizes, so the same value can be stored as either
    // float type without rounding.
    return double(index) * 0.25 - 3.0;
}

// Writes v in the byte order of the host. The multi-byte types go through memcpy, so p needs no
// alignment, which lets big_endian pass a plain char buffer.
void store(qor_symbol *type, char *p, double v)
{
    if (type == _vxl_sym_char) {
        *reinterpret_cast<unsigned char *>(p) = static_cast<unsigned char>(v);
    } else if (type == _vxl_sym_long) {
        int32_t x = int32_t(v);
        std::memcpy(p, &x, 4);
    } else if (type == _vxl_sym_float32) {
        float x = float(v);
        std::memcpy(p, &x, 4);
    } else {
        std::memcpy(p, &v, 8);
    }
}

std::string big_endian(qor_symbol *type, double v)
{
    char b[8];
    store(type, b, v);
    const int64_t n = element_size(type);
    // Reverses the first n host bytes, which yields big-endian on a little-endian host: a long of
    // 1 is held as 01 00 00 00 and comes out as 00 00 00 01.
    return std::string(std::make_reverse_iterator(b + n), std::make_reverse_iterator(b));
}

void fill(void *m)
{
    qor_symbol *type = info_of(m).type;
    each_element(m, [&](char *p, int64_t index) { store(type, p, value(type, index)); });
}

// The cells as the file holds them.
std::string expected_cells(void *m)
{
    qor_symbol *type = info_of(m).type;
    std::string out;
    // Computes the bytes from the element index and does not look at the stored cell, so the
    // result describes m only after fill has run on it.
    each_element(m, [&](char *, int64_t index) { out += big_endian(type, value(type, index)); });
    return out;
}

std::string elements_of(void *m)
{
    const int64_t size = element_size(info_of(m).type);
    std::string out;
    // Takes the raw host-order bytes without row padding, so two matrices with equal cells compare
    // equal even if their padding bytes differ.
    each_element(m, [&](char *p, int64_t) { out.append(p, size_t(size)); });
    return out;
}

std::string be32(uint32_t v)
{
    // The braces build the string from four chars and not from a C string, so zero bytes are kept:
    // 12 becomes 00 00 00 0C.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// One ".vxf" file in a fresh folder, open for reading and writing.
class vxf_file {
public:
    vxf_file() { open(); }
    // The destructor body runs before the members are destroyed, so the handle is closed while
    // dir_ still exists.
    ~vxf_file() { close(); }
    qor_filehandle f = nullptr;

    // Reads by name through the folder and not through f, so the position of the open handle stays
    // where it was.
    std::string bytes() const { return dir_.read(name_); }
    void replace(const std::string &contents)
    {
        // The old handle is closed before the contents are swapped under it, and f then refers to
        // a new handle on the new bytes.
        close();
        dir_.write(name_, contents);
        char file[QOR_MAX_FILENAME_CHARS];
        path_frompotentialpathname(dir_.file(name_).c_str(), &path_, file);
        path_opensysfile(name_.c_str(), path_, &f, QOR_RW_PERM);
    }
    // The whole-file order: header, chunk, the file cut there, header again.
    vxl_err save(void *m)
    {
        // This first header holds the place of the real one, because the length is not known until
        // the chunk has been written. A nonzero code from either step ends the save early.
        if (vxl_err e = vxl_bin_write_header(f, 0))
            return e;
        if (vxl_err e = vxl_bin_write_matrix(f, m))
            return e;
        // The position after the chunk is the length of the whole file. For 4 planes of char in 2
        // by 2 cells it is 24 for the header, 32 for the chunk header and 16 for the cells, 72 in
        // all.
        int64_t end = 0;
        sysfile_getpos(f, &end);
        sysfile_seteof(f, end);
        return vxl_bin_write_header(f, uint32_t(end));
    }
    vxl_err load(void *m)
    {
        uint32_t version = 0, length = 0;
        // Reading the header leaves the position at the chunk, where the matrix read has to begin.
        // The version and length are not checked here.
        if (vxl_err e = vxl_bin_read_header(f, &version, &length))
            return e;
        return vxl_bin_read_matrix(f, m);
    }
    vxl_err read_chunk_at_24(void *m)
    {
        // Steps over the six 4-byte fields of the header without parsing them, so a test sees the
        // result of the chunk reader alone.
        sysfile_setpos(f, QOR_SYSFILE_FROMSTART, 24);
        return vxl_bin_read_matrix(f, m);
    }

private:
    void open()
    {
        char file[QOR_MAX_FILENAME_CHARS];
        path_frompotentialpathname(dir_.file(name_).c_str(), &path_, file);
        path_createsysfile(name_.c_str(), path_, 0, &f);
    }
    void close()
    {
        // Clearing f after closing lets replace and the destructor both call this without closing
        // one handle twice.
        if (f)
            sysfile_close(f);
        f = nullptr;
    }
    test::temp_folder dir_;
    std::string name_ = "m.vxf";
    short path_ = 0;
};

// The header is split in two around the file length, the one field that differs between the
// expected files.
const std::string header_start = std::string("FORM");
const std::string header_rest = std::string("VXL!FVER") + be32(12) + be32(0x3C93DC80);

// ---- writing ----

TEST(VxfWrite, ExampleFilesByteForByte)
{
    struct example {
        const char *type;
        int64_t planes;
        std::vector<int64_t> dims;
        std::string chunk_header;
        size_t length;
    };
    // A chunk's size counts its own header, and the offset to the cells is 24 plus 4 for each
    // dimension. The second example has 3 dimensions, so 36, and 24 float32 cells take 96 bytes:
    // 132 for the chunk and 156 with the file header.
    const example examples[] = {
        {"char",
         4,
         {2, 2},
         "MTRX" + be32(48) + be32(32) + "CHAR" + be32(4) + be32(2) + be32(2) + be32(2),
         72},
        {"float32",
         1,
         {2, 3, 4},
         "MTRX" + be32(132) + be32(36) + "FL32" + be32(1) + be32(3) + be32(2) + be32(3) + be32(4),
         156},
    };
    for (const example &x : examples) {
        SCOPED_TRACE(x.type);
        matrix_ptr m = make(x.type, x.planes, x.dims);
        fill(m.get());
        vxf_file file;
        ASSERT_EQ(file.save(m.get()), VXL_ERR_NONE);
        std::string want =
            header_start + be32(uint32_t(x.length)) + header_rest + x.chunk_header + expected_cells(m.get());
        // Checks the hand-written length against the assembled bytes first, so a slip in the table
        // shows up apart from a slip in the writer.
        EXPECT_EQ(want.size(), x.length);
        EXPECT_EQ(file.bytes(), want);
    }
}

TEST(VxfWrite, ElementsAreBigEndian)
{
    struct element_case {
        const char *type;
        double v;
        std::string bytes;
    };
    // The lengths are given explicitly because these literals contain zero bytes, which would
    // otherwise end the string.
    const element_case cases[] = {
        {"long", 1, std::string("\x00\x00\x00\x01", 4)},
        {"long", -2, std::string("\xFF\xFF\xFF\xFE", 4)},
        {"float32", 1.0, std::string("\x3F\x80\x00\x00", 4)},
        {"float64", 1.0, std::string("\x3F\xF0\x00\x00\x00\x00\x00\x00", 8)},
        {"char", 255, std::string("\xFF", 1)},
    };
    for (const element_case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.v));
        matrix_ptr m = make(c.type, 1, {1, 1});
        each_element(m.get(), [&](char *p, int64_t) { store(gensym(c.type), p, c.v); });
        vxf_file file;
        ASSERT_EQ(file.save(m.get()), VXL_ERR_NONE);
        // The substring runs to the end of the file, so this also shows that nothing follows the
        // single element.
        EXPECT_EQ(file.bytes().substr(24 + 32), c.bytes); // after the header and a 2-dim chunk header
    }
}

TEST(VxfWrite, RefusesWhatTheFormatCannotHoldAndWritesNothing)
{
    matrix_ptr symbols = make("symbol", 1, {2, 2});
    matrix_ptr no_dims = make("char", 1, {});
    struct refusal {
        const char *what;
        void *m;
        vxl_err code;
    };
    const refusal cases[] = {
        {"a symbol matrix", symbols.get(), VXL_ERR_GENERIC},
        {"no dimensions", no_dims.get(), VXL_ERR_GENERIC},
        {"no matrix", nullptr, VXL_ERR_INVALID_PTR},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.what);
        vxf_file file;
        EXPECT_EQ(vxl_bin_write_matrix(file.f, c.m), c.code);
        // The file must still be empty, so a refusal has to come before the first byte of the
        // chunk is written.
        EXPECT_EQ(file.bytes(), "");
    }
}

// ---- reading ----

TEST(VxfRoundTrip, EveryTypeAndLayoutReadsBackCellForCell)
{
    struct layout {
        const char *what, *type;
        int64_t planes;
        std::vector<int64_t> dims;
        uint64_t flags;
    };
    const layout layouts[] = {
        {"padded char rows", "char", 1, {3, 2}, 0},
        {"long 3-d", "long", 2, {3, 1, 2}, 0},
        {"float32 4 blocks of 3 rows of 2", "float32", 2, {2, 3, 4}, 0},
        {"float64 one row", "float64", 3, {5}, 0},
        {"char 4-d", "char", 4, {2, 2, 2, 3}, 0},
        {"handle data", "long", 1, {4, 3}, VXL_MATRIX_DATA_HANDLE | VXL_MATRIX_DATA_FLAGS_USE},
    };
    for (const layout &l : layouts) {
        SCOPED_TRACE(l.what);
        matrix_ptr m = make(l.type, l.planes, l.dims, l.flags);
        fill(m.get());
        vxf_file file;
        ASSERT_EQ(file.save(m.get()), VXL_ERR_NONE);
        // Padding is never written: the chunk holds exactly the cells.
        const std::string cells = expected_cells(m.get());
        // For the first layout this is 24 + 24 + 8 + 6 = 62 bytes: file header, fixed part of the
        // chunk header, two extents and six one-byte cells.
        EXPECT_EQ(file.bytes().size(), 24 + 24 + 4 * l.dims.size() + cells.size());
        EXPECT_EQ(file.bytes().substr(file.bytes().size() - cells.size()), cells);

        // The target starts with another shape than the saved matrix, so the comparisons below
        // pass only if the read reshapes it. The storage flags are the same on both sides.
        matrix_ptr back = make("char", 4, {1, 1}, l.flags);
        ASSERT_EQ(file.load(back.get()), VXL_ERR_NONE);
        vxl_matrix_info a = info_of(m.get()), b = info_of(back.get());
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(b.planecount, a.planecount);
        EXPECT_EQ(std::vector<int64_t>(b.dim, b.dim + b.dimcount), l.dims);
        EXPECT_EQ(elements_of(back.get()), elements_of(m.get()));
        // Setting the lock returns the state before it, and 0 here means that the read did not
        // leave the matrix locked.
        EXPECT_EQ(lock(back.get(), 0), 0); // the lock state was given back
    }
}

TEST(VxfRead, BadChunksAreRefusedAndLeaveTheMatrixAsItWas)
{
    // A char matrix of 1 plane and 3 x 2 cells: chunk at 24, planecount at
    // 40, dimcount at 44, extents at 48 and 52, cells at 56 to 61.
    matrix_ptr source = make("char", 1, {3, 2});
    fill(source.get());
    std::string good;
    {
        vxf_file file;
        ASSERT_EQ(file.save(source.get()), VXL_ERR_NONE);
        good = file.bytes();
    }
    ASSERT_EQ(good.size(), 62u);
    // Overwrites bytes in place without changing the length, so the other field offsets stay
    // valid. Joined fields patch neighbours in one go, such as both extents from 48.
    auto with = [&](size_t at, const std::string &bytes) {
        std::string b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    const int64_t cut = int64_t(QOR_ERR_EOF);
    struct bad_chunk {
        const char *what;
        std::string file;
        vxl_err code;
    };
    // The oversized case asks for 32 planes of about 2^31 by 2^31 cells, about 2^67 bytes, which a
    // 64-bit product cannot hold. The 65536 by 65536 case asks for 2^32 bytes where six are
    // present. A cut inside the headers gives the end-of-file code, while a missing last cell
    // gives the generic one.
    const bad_chunk cases[] = {
        {"dimcount 40", with(44, be32(40)), VXL_ERR_GENERIC},
        {"dimcount 0", with(44, be32(0)), VXL_ERR_GENERIC},
        {"dimcount -1", with(44, be32(0xFFFFFFFF)), VXL_ERR_GENERIC},
        {"dim[0] 0", with(48, be32(0)), VXL_ERR_GENERIC},
        {"dim[1] 0", with(52, be32(0)), VXL_ERR_GENERIC},
        {"dim[1] negative", with(52, be32(0xFFFFFFFB)), VXL_ERR_GENERIC},
        {"planecount 0", with(40, be32(0)), VXL_ERR_GENERIC},
        {"planecount 33", with(40, be32(33)), VXL_ERR_GENERIC},
        {"unknown type", with(36, "INT8"), VXL_ERR_GENERIC},
        {"not a matrix chunk", with(24, "MTRY"), VXL_ERR_GENERIC},
        {"sizes past 64 bits", with(40, be32(32) + be32(2) + be32(0x7FFFFFFF) + be32(0x7FFFFFFF)),
         VXL_ERR_GENERIC},
        {"cells the file lacks", with(48, be32(65536) + be32(65536)), VXL_ERR_GENERIC},
        {"cut in the chunk header", good.substr(0, 30), cut},
        {"cut in the extents", good.substr(0, 50), cut},
        {"cut in the last row", good.substr(0, 61), VXL_ERR_GENERIC},
    };
    for (const bad_chunk &c : cases) {
        SCOPED_TRACE(c.what);
        // The target differs from the file in type, planes and extents, so a reader that reshaped
        // it before finding the error would be caught.
        matrix_ptr m = make("long", 2, {4, 4});
        fill(m.get());
        const vxl_matrix_info before = info_of(m.get());
        const std::string cells = elements_of(m.get());
        vxf_file file;
        file.replace(c.file);
        EXPECT_EQ(file.read_chunk_at_24(m.get()), c.code);
        const vxl_matrix_info after = info_of(m.get());
        // Comparing the whole record covers the strides, flags and size as well as the type and
        // extents.
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        EXPECT_EQ(elements_of(m.get()), cells);
    }
}

TEST(VxfRead, ReferencedDataAndNullPointersAreRefused)
{
    // A referenced-data matrix gets no storage from "setinfo": no cells are
    // written anywhere.
    matrix_ptr source = make("char", 1, {3, 2});
    vxf_file file;
    ASSERT_EQ(file.save(source.get()), VXL_ERR_NONE);
    matrix_ptr reference = make("char", 1, {3, 2}, VXL_MATRIX_DATA_REFERENCE | VXL_MATRIX_DATA_FLAGS_USE);
    EXPECT_EQ(file.load(reference.get()), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_bin_read_matrix(file.f, nullptr), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(vxl_bin_read_matrix(nullptr, source.get()), VXL_ERR_INVALID_PTR);
}

// ---- header and chunk info ----

TEST(VxfHeader, EitherHalfOfEachPairIdentifiesTheFile)
{
    const std::string version = be32(0x3C93DC80);
    struct header_case {
        const char *what;
        std::string bytes;
        vxl_err code;
        uint32_t length, version;
    };
    // FORM or VXL! is enough for the first pair, and FVER or the size 12 for the second. The
    // version is reported but not judged, so 7 passes. The short case has 16 of the 24 bytes.
    const header_case cases[] = {
        {"whole", "FORM" + be32(72) + "VXL!FVER" + be32(12) + version, VXL_ERR_NONE, 72, 0x3C93DC80},
        {"other form type", "FORM" + be32(9) + "AIFF" + "FVER" + be32(12) + be32(7), VXL_ERR_NONE, 9, 7},
        {"form type only", "RIFF" + be32(9) + "VXL!" + "FVER" + be32(12) + version, VXL_ERR_NONE, 9,
         0x3C93DC80},
        {"version size only", "FORM" + be32(9) + "VXL!" + "XXXX" + be32(12) + version, VXL_ERR_NONE, 9,
         0x3C93DC80},
        {"neither FORM nor VXL!", "RIFF" + be32(9) + "WAVE" + "FVER" + be32(12) + version, VXL_ERR_GENERIC, 0,
         0},
        {"neither FVER nor 12", "FORM" + be32(9) + "VXL!" + "XXXX" + be32(13) + version, VXL_ERR_GENERIC, 0,
         0},
        {"short", "FORM" + be32(9) + "VXL!FVER", int64_t(QOR_ERR_EOF), 0, 0},
    };
    for (const header_case &c : cases) {
        SCOPED_TRACE(c.what);
        vxf_file file;
        file.replace(c.bytes);
        // Both start at 1, so the zeros expected after a refusal show that the call cleared them.
        uint32_t length = 1, v = 1;
        EXPECT_EQ(vxl_bin_read_header(file.f, &v, &length), c.code);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(v, c.version);
    }
    uint32_t length = 1, v = 1;
    EXPECT_EQ(vxl_bin_read_header(nullptr, &v, &length), VXL_ERR_INVALID_PTR);
    EXPECT_EQ(length, 0u);
}

TEST(VxfHeader, ChunkInfoLeavesThePosition)
{
    vxf_file file;
    // The header fills bytes 0 to 23 and a complete chunk id and size fill 24 to 31. Only the two
    // letters at 32 follow, too few for the second query.
    file.replace("FORM" + be32(40) + "VXL!FVER" + be32(12) + be32(0x3C93DC80) + "MTRX" + be32(48) + "MT");
    sysfile_setpos(file.f, QOR_SYSFILE_FROMSTART, 24);
    uint32_t id = 0, size = 0;
    int64_t position = 0;
    EXPECT_EQ(vxl_bin_read_chunk_info(file.f, &id, &size), VXL_ERR_NONE);
    EXPECT_EQ(id, 0x4D545258u);
    EXPECT_EQ(size, 48u);
    sysfile_getpos(file.f, &position);
    EXPECT_EQ(position, 24);
    // Two bytes of a chunk: an error, and the position is back at the start.
    sysfile_setpos(file.f, QOR_SYSFILE_FROMSTART, 32);
    EXPECT_NE(vxl_bin_read_chunk_info(file.f, &id, &size), VXL_ERR_NONE);
    // id still held the MTRX code from the first query, so 0 means the failed call cleared it.
    EXPECT_EQ(id, 0u);
    sysfile_getpos(file.f, &position);
    EXPECT_EQ(position, 32);
}

// ---- byte order ----

TEST(ByteOrder, HelpersReverseBytes)
{
    const unsigned char one32[] = {0x3F, 0x80, 0x00, 0x00};
    const unsigned char one64[] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(swap_pointer_32_to_float32(one32), 1.0f);
    EXPECT_EQ(swap_pointer_64_to_float64(one64), 1.0);
    // The swapped 1.0f has the bit pattern 0x0000803F, a tiny number and not a NaN, so the two
    // results can be compared with ==.
    EXPECT_EQ(swapf32(swap_pointer_32_to_float32(one32)), swapf32(1.0f));
    EXPECT_EQ(swapf64(swapf64(-2.5)), -2.5);
    float f = swapf32(1.0f);
    EXPECT_EQ(std::memcmp(&f, one32, 4), 0);

    // The in-place swaps build on each other, so their order matters: 2 1 3 4 after the first
    // becomes 4 3 1 2 after the second, and the third reverses all eight. The copying forms then
    // read b without changing it.
    unsigned char b[8] = {1, 2, 3, 4, 5, 6, 7, 8}, c[8] = {};
    swap_pointer_16(b);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b), 8), std::string("\2\1\3\4\5\6\7\10", 8));
    swap_pointer_32(b);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b), 8), std::string("\4\3\1\2\5\6\7\10", 8));
    swap_pointer_64(b);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b), 8), std::string("\10\7\6\5\2\1\3\4", 8));
    swap_pointer_16_copy(b, c);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(c), 2), std::string("\7\10", 2));
    swap_pointer_32_copy(b, c);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(c), 4), std::string("\5\6\7\10", 4));
    swap_pointer_64_copy(b, c);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(c), 8), std::string("\4\3\1\2\5\6\7\10", 8));
}

} // namespace
