// The in-process engine: patcher files and their errors, the properties a
// patcher reports, edits, and kernels against a plain reference.
#include "support/matrix.hpp"
#include "tests/gl/materials/zeg_engine_fixture.hpp"

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using namespace zegtest;

// Patcher text goes in through load(), and the tests judge what comes out: console errors and the
// notifications the listener heard, the dictionary filled by "getproperties", or the cells written
// by a kernel built with kernel(). For the cells, fill makes repeatable input, read_cell and
// reference work out the expected value in plain C++, and written turns it into the bytes the
// output should hold. The listener's record grows with each notification, so tests clear it before
// a step whose notifications they check. A kernel reflects the program parsed last, so edits are
// parsed before it is built.
class ZegEngine : public engine_fixture {};

// The depth counts pairs of parentheses: nested(2) is "((x))".
std::string nested(int depth)
{
    return std::string(size_t(depth), '(') + "x" + std::string(size_t(depth), ')');
}

// Each number brings its own leading space, so the result can follow a word directly:
// many_values(3) is " 0 1 2".
std::string many_values(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s.append(1, ' ').append(std::to_string(i));
    return s;
}

TEST_F(ZegEngine, BadFilesSayWhereAndKeepTheLastGoodProgram)
{
    struct bad {
        const char *what, *text, *line;
    };
    // These strings are named because the cases keep only their c_str() pointers, which must stay
    // valid through the loop. 33 is one value past the limit of 32, and 300 is past the nesting
    // limit of 256.
    const std::string values33 = "zegpat 1\nparam a" + many_values(33) + "\nout o = a\n";
    const std::string min33 = "zegpat 1\nparam a 1 min" + many_values(33) + "\nout o = a\n";
    const std::string deep = "zegpat 1\nin x\nout o = " + nested(300) + "\n";
    const bad cases[] = {
        {"no header", "in x\nout o = x\n", "bad.zegpat:1: expected \"zegpat 1\" first"},
        {"empty file", "# nothing\n\n", "bad.zegpat:2: expected \"zegpat 1\" first"},
        {"other version", "zegpat 2\n", "bad.zegpat:1: expected \"zegpat 1\" first"},
        {"unknown word", "zegpat 1\nin x\ninput y\n", "bad.zegpat:3: unknown word \"input\""},
        {"duplicate input", "zegpat 1\nin x\nin x\n", "bad.zegpat:3: duplicate name \"x\""},
        {"output named like a parameter", "zegpat 1\nparam a 1\nout a = 1\n", "bad.zegpat:3: duplicate name \"a\""},
        {"reserved name", "zegpat 1\nin normx\n", "bad.zegpat:2: \"normx\" cannot be a name"},
        {"undefined name", "zegpat 1\nin x\n\nout o = x + y\n", "bad.zegpat:4: undefined name \"y\""},
        {"33 values", values33.c_str(), "bad.zegpat:2: more than 32 value values"},
        {"33 minimum values", min33.c_str(), "bad.zegpat:2: more than 32 min values"},
        {"not a number", "zegpat 1\nparam a 1 x\n", "bad.zegpat:2: \"x\" is not a number"},
        {"nesting 300", deep.c_str(), "bad.zegpat:3: expression nested deeper than 256"},
        {"no =", "zegpat 1\nin x\nout o x\n", "bad.zegpat:3: no \"=\" after the output name"},
        {"unclosed call", "zegpat 1\nin x\nout o = min(x, 1\n", "bad.zegpat:3: expected \")\" at the end"},
        {"stray character", "zegpat 1\nin x\nout o = x $ 1\n", "bad.zegpat:3: unexpected \"$\""},
        {"no output", "zegpat 1\nin x\n", "bad.zegpat:2: no output"},
        {"17 inputs",
         "zegpat 1\nin a\nin b\nin c\nin d\nin e\nin f\nin g\nin h\nin i\nin j\nin k\nin l\nin m\nin n\nin o\nin "
         "p\nin q\n",
         "bad.zegpat:18: more than 16 inputs"},
    };
    // This good program, with its single output, is the one that has to survive every failed load
    // below.
    void *p = load("bad", "zegpat 1\nin x\nout good = x\n");
    ASSERT_EQ(*listener->heard, std::vector<std::string>{"parsed"});
    for (const bad &c : cases) {
        SCOPED_TRACE(c.what);
        console.lines.clear();
        // Both records are emptied so that what follows can only come from this load.
        listener->heard->clear();
        folder.write("bad.zegpat", c.text);
        object_method(p, S("load"));
        // Comparing the whole list also proves that one mistake gives one message, with no
        // follow-up errors.
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR), std::vector<std::string>{c.line});
        EXPECT_TRUE(listener->heard->empty());
        // A new dictionary per case keeps an output count from an earlier case from being read
        // again.
        qor_dictionary *d = dictionary_new();
        object_method(p, S("getproperties"), d);
        qor_atom_long nout = 0;
        EXPECT_EQ(dictionary_getlong(d, S("nout"), &nout), QOR_ERR_NONE);
        EXPECT_EQ(nout, 1);
        object_free(d);
    }
    // Nesting up to the bound is read.
    folder.write("bad.zegpat", "zegpat 1\nin x\nout o = " + nested(250) + "\n");
    object_method(p, S("load"));
    // The last bad case left the record empty, so this "parsed" belongs to the file nested 250
    // deep.
    EXPECT_EQ(*listener->heard, std::vector<std::string>{"parsed"});
}

TEST_F(ZegEngine, FilesAreFoundByPlainNameOnTheSearchPath)
{
    // The file does exist in the subfolder, so "sub/hidden" fails because of the path in its name
    // and not because nothing is there.
    folder.write("sub/hidden.zegpat", "zegpat 1\nout o = 1\n");
    for (const char *name : {"missing", "sub/hidden", "../hidden"}) {
        SCOPED_TRACE(name);
        console.lines.clear();
        object_method(patcher(name), S("load"));
        // Only the number of errors is checked, which leaves the wording free.
        EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR).size(), 1u);
        EXPECT_TRUE(listener->heard->empty());
    }
}

TEST_F(ZegEngine, PropertiesListInputsOutputsAndParametersWithTheirBounds)
{
    // A comment may stand before the header. The gain has two values, one min and two max values,
    // so each list has to keep its own length.
    void *p = load("props", "# a comment\nzegpat 1\nin a\nin b\nparam gain 0.5 2 min 0 max 4 8\n"
                            "param bias 1\nout o = a * gain + b + bias\nout o2 = -a\n");
    qor_dictionary *d = dictionary_new();
    object_method(p, S("getproperties"), d);
    qor_atom_long nin = 0, nout = 0;
    dictionary_getlong(d, S("nin"), &nin);
    dictionary_getlong(d, S("nout"), &nout);
    EXPECT_EQ(nin, 2);
    EXPECT_EQ(nout, 2);
    qor_dictionary *params = nullptr, *gain = nullptr, *bias = nullptr;
    // The inner dictionaries are reached through d, so all reading is done before d is freed.
    ASSERT_EQ(dictionary_getdictionary(d, S("params"), &params), QOR_ERR_NONE);
    ASSERT_EQ(dictionary_getdictionary(params, S("gain"), &gain), QOR_ERR_NONE);
    ASSERT_EQ(dictionary_getdictionary(params, S("bias"), &bias), QOR_ERR_NONE);
    // A missing key gives an empty list, which fails the comparison instead of reading through a
    // null pointer.
    auto list = [](qor_dictionary *q, const char *key) {
        long n = 0;
        qor_atom *a = nullptr;
        std::vector<double> v;
        if (dictionary_getatoms(q, gensym(key), &n, &a) == QOR_ERR_NONE)
            for (long i = 0; i < n; ++i)
                v.push_back(atom_getfloat(&a[i]));
        return v;
    };
    EXPECT_EQ(list(gain, "value"), (std::vector<double>{0.5, 2}));
    // The single min is reported as written and is not stretched to the two values of gain.
    EXPECT_EQ(list(gain, "min"), (std::vector<double>{0}));
    EXPECT_EQ(list(gain, "max"), (std::vector<double>{4, 8}));
    EXPECT_EQ(list(bias, "value"), (std::vector<double>{1}));
    // A bound the file does not give has no entry at all, so a reader can tell "no bound" from a
    // bound of 0.
    EXPECT_FALSE(dictionary_hasentry(bias, S("min")));
    EXPECT_FALSE(dictionary_hasentry(bias, S("max")));
    object_free(d);
}

TEST_F(ZegEngine, AnEditReplacesTheFirstOutputOnTheNextParse)
{
    void *p = load("edit", "zegpat 1\nin a\nparam k 2\nout o = a\n");
    // Drops the "parsed" left by load, so the silence after the bad expression can be checked.
    listener->heard->clear();
    // The undefined name is refused when the edit arrives, before any parse, and the owner is not
    // told. The message has no line number because the text did not come from a line of the file.
    object_method(p, S("expr"), S("a * k + undefined_name"));
    EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR),
              std::vector<std::string>{"edit.zegpat: expr: undefined name \"undefined_name\""});
    EXPECT_TRUE(listener->heard->empty());
    object_method(p, S("expr"), S("a * k"));
    // An accepted edit only marks the patcher as changed; the "parse" below puts it into the
    // program.
    EXPECT_EQ(*listener->heard, std::vector<std::string>{"dirty"});
    object_method(p, S("parse"));
    EXPECT_EQ(listener->heard->back(), "parsed");

    auto in = test::make("float32", 1, {2, 1}), out = test::make("float32", 1, {2, 1});
    float *d = static_cast<float *>(data_of(in.get()));
    d[0] = 1.5f;
    d[1] = -3;
    // Built after the parse, so it computes a * k with k = 2: 1.5 gives 3 and -3 gives -6, both
    // exact in float32.
    vxl_zeg_compiled_kernel *k = kernel(p, "float32");
    ASSERT_TRUE(k);
    ASSERT_EQ(k->perform(k, in.get(), out.get()), VXL_ERR_NONE);
    const float *o = static_cast<const float *>(data_of(out.get()));
    EXPECT_EQ(o[0], 3.0f);
    EXPECT_EQ(o[1], -6.0f);
}

TEST_F(ZegEngine, TheCompilerRefusesWhatItCannotBuild)
{
    void *p = load("refuse", "zegpat 1\nout o = 1\n");
    // Each case takes a setup that would compile and changes one setting.
    struct refusal {
        const char *what;
        std::function<void(void *clang, qor_dictionary *data)> spoil;
    };
    const refusal cases[] = {
        {"not set up for C++", [](void *clang, qor_dictionary *) { object_attr_setlong(clang, S("cpp"), 0); }},
        {"precision not a word it knows",
         [](void *, qor_dictionary *data) { dictionary_appendsym(data, S("precision"), S("half")); }},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.what);
        // The steps of kernel() are repeated here because spoil has to act between the setup and
        // the compile.
        void *clang = keep(object_new(S("nobox"), S("clang"), S("k")));
        object_attr_setlong(clang, S("cpp"), 1);
        qor_dictionary *data = dictionary_new();
        keep(data);
        dictionary_appendsym(data, S("precision"), S("auto"));
        // Runs after the valid settings are in, so the spoiled value is the one in force.
        c.spoil(clang, data);
        call_engine("compile_multigraph",
                    {test::O(p), test::O(clang), test::O(graph_of(p)), test::S("k"), test::O(data)});
        object_method(clang, S("jit"));
        // Zeroed first, so a "getfunction" that stores nothing also reads as no function.
        qor_atom fn{};
        object_method(clang, S("getfunction"), S("create"), &fn);
        EXPECT_EQ(atom_getobj(&fn), nullptr);
    }
    // A compile handed no compiler object is a script error on the console.
    console.lines.clear();
    // The number 1 stands where the compiler object belongs.
    EXPECT_NE(call_engine("compile_multigraph", {test::O(p), test::L(1), test::O(graph_of(p))}), QOR_ERR_NONE);
    // An assertion, because the next line reads element 0.
    ASSERT_EQ(console.texts(QOR_CONSOLE_ERROR).size(), 1u);
    EXPECT_NE(console.texts(QOR_CONSOLE_ERROR)[0].find("compile_multigraph: no compiler object"), std::string::npos);
}

// ---- kernels against a plain reference ----

double read_cell(void *m, int64_t x, int64_t y, int64_t p)
{
    vxl_matrix_info i = test::info_of(m);
    // A position past the edge takes the last column, row or plane. With a 4 x 2 input of one
    // plane, cell (8, 3) plane 2 reads column 3, row 1, plane 0. This is how a smaller input
    // covers a larger output.
    x = std::min(x, i.dim[0] - 1);
    // A matrix of one dimension has no dim[1] to read, so its row is 0.
    y = std::min(y, i.dimcount > 1 ? i.dim[1] - 1 : 0);
    p = std::min(p, i.planecount - 1);
    // Strides are in bytes, so the cell is found before the cast and the plane is counted in
    // elements after it.
    const char *at = static_cast<const char *>(data_of(m)) + x * i.dimstride[0] +
                     y * (i.dimcount > 1 ? i.dimstride[1] : 0);
    const std::string t = i.type->s_name;
    // Char cells stand for 0 to 1, so 255 reads as 1.0; the other types are read unscaled.
    if (t == "char")
        return double(reinterpret_cast<const uint8_t *>(at)[p]) / 255.0;
    if (t == "long")
        return reinterpret_cast<const int32_t *>(at)[p];
    if (t == "float32")
        return reinterpret_cast<const float *>(at)[p];
    return reinterpret_cast<const double *>(at)[p];
}

// The bytes one cell plane holds after a value is written.
std::vector<uint8_t> written(const std::string &type, double v)
{
    std::vector<uint8_t> b;
    auto put = [&](const auto &x) {
        // Sized from the value passed in, so the length of the result is also the element size of
        // the type.
        b.resize(sizeof x);
        std::memcpy(b.data(), &x, sizeof x);
    };
    if (type == "char") {
        // Rounds to the nearest step and limits to 0 to 255: 0.5 becomes 127.5 and is stored as
        // 128, while NaN and negatives become 0. The limits are tested before the cast because
        // converting an out-of-range double is undefined.
        const double s = v * 255;
        put(uint8_t(std::isnan(s) || s <= 0 ? 0 : s >= 255 ? 255 : uint8_t(std::floor(s + 0.5))));
    } else if (type == "long") {
        // Long values are cut toward zero, so -1.7 becomes -1. NaN gives 0 and the ends are
        // limited before the cast, for the same reason as with char.
        put(int32_t(std::isnan(v)        ? 0
                    : v >= 2147483647.0  ? 2147483647
                    : v <= -2147483648.0 ? INT32_MIN
                                         : int32_t(v)));
    } else if (type == "float32") {
        put(float(v));
    } else {
        put(v);
    }
    return b;
}

// Needs a matrix with at least two dimensions whose data can be reached, so handle data must be
// locked first. The same seed, type and shape give the same cells.
void fill(void *m, uint32_t seed)
{
    vxl_matrix_info i = test::info_of(m);
    auto *d = static_cast<uint8_t *>(data_of(m));
    const std::string t = i.type->s_name;
    const int64_t es = t == "char" ? 1 : t == "float64" ? 8 : 4;
    for (int64_t y = 0; y < i.dim[1]; ++y)
        for (int64_t x = 0; x < i.dim[0]; ++x)
            for (int64_t p = 0; p < i.planecount; ++p) {
                // Steps once per plane value; unsigned overflow wraps, which keeps the sequence
                // the same everywhere.
                seed = seed * 1664525u + 1013904223u;
                uint8_t *at = d + y * i.dimstride[1] + x * i.dimstride[0] + p * es;
                // The upper 24 bits become a fraction from 0 up to 1, then a value from -1.5 up to
                // 2.5, so negatives and values above 1 both occur. Long cells take it times 100,
                // from -150 to 249.
                const double v = double(seed >> 8) / double(1 << 24) * 4 - 1.5;
                if (t == "char")
                    *at = uint8_t(seed >> 24);
                else if (t == "long")
                    *reinterpret_cast<int32_t *>(at) = int32_t(v * 100);
                else if (t == "float32")
                    *reinterpret_cast<float *>(at) = float(v);
                else
                    *reinterpret_cast<double *>(at) = v;
            }
}

// Takes the whole block at the size the matrix reports, so two results can be compared bit for
// bit.
std::vector<uint8_t> bytes_of(void *m)
{
    vxl_matrix_info i = test::info_of(m);
    const auto *d = static_cast<const uint8_t *>(data_of(m));
    return std::vector<uint8_t>(d, d + i.size);
}

// out o = a * gain + b * 0.5 - normx * cellx + (a < b ? celly : 0), and the
// same in plain C++ in the precision the kernel picks.
template <class T> T reference(T a, T b, T gain, int64_t x, int64_t y, int64_t w)
{
    // A single column would divide by zero, so normx is 0 there; with w = 5 the last column gives
    // 4 / 4 = 1. The constants are made as T so that float arithmetic does not slip into double.
    const T normx = w > 1 ? T(x) / T(w - 1) : T(0);
    return a * gain + b * T(0.5) - normx * T(x) + (a < b ? T(y) : T(0));
}

TEST_F(ZegEngine, KernelsMatchAPlainReferenceOverTypesPlanesAndInputSizes)
{
    void *p = load("ref", "zegpat 1\nin a\nin b\nparam gain 1.5 -0.5 0.25\n"
                          "out o = a * gain + b * 0.5 - normx * cellx + (a < b ? celly : 0)\n");
    // Repeats the values of gain in the patcher text, and the two must change together.
    const float gains[] = {1.5f, -0.5f, 0.25f};
    struct shape {
        int64_t planes, w, h;
        int64_t b_planes, b_w, b_h; // the second input: other sizes and planes
        uint64_t flags;             // of the first input and the output
    };
    const uint64_t handle = VXL_MATRIX_DATA_HANDLE | VXL_MATRIX_DATA_FLAGS_USE; // data only while locked
    // In turn: equal sizes, a smaller second input with one plane, a larger one whose extra cells
    // are ignored, and a single cell spread over the whole output. The last also uses handle data
    // for the first input and the output.
    const shape shapes[] = {
        {1, 7, 5, 1, 7, 5, 0}, {3, 9, 4, 1, 4, 2, 0}, {4, 6, 6, 4, 11, 9, 0}, {4, 5, 3, 3, 1, 1, handle}};
    for (const char *type : {"char", "long", "float32", "float64"})
        for (const shape &s : shapes) {
            SCOPED_TRACE(std::string(type) + " planes " + std::to_string(s.planes));
            auto a = test::make(type, s.planes, {s.w, s.h}, s.flags),
                 b = test::make(type, s.b_planes, {s.b_w, s.b_h});
            auto out = test::make(type, s.planes, {s.w, s.h}, s.flags);
            // Handle data is filled and read while pinned, and handed over unpinned.
            auto pin = [&](long state) {
                test::lock(a.get(), state);
                test::lock(out.get(), state);
            };
            pin(1);
            fill(a.get(), 1);
            // A different seed from the first input, so that a < b is true in some cells and false
            // in others.
            fill(b.get(), 2);
            // The kernel gets the matrices unlocked and has to lock handle data itself.
            pin(0);
            qor_linklist *list = vxl_linklist_new();
            vxl_linklist_append(list, a.get());
            vxl_linklist_append(list, b.get());
            vxl_zeg_compiled_kernel *k = kernel(p);
            ASSERT_TRUE(k);
            ASSERT_EQ(k->perform(k, list, out.get()), VXL_ERR_NONE);
            vxl_linklist_chuck(list);
            // Locked again before the data pointer is fetched below, since handle data can be
            // reached only while locked.
            pin(1);
            // Under "auto" the matrices decide: float64 ones mean double arithmetic, and the other
            // three types, long included, are computed in float.
            const bool wide = std::string(type) == "float64";
            const vxl_matrix_info oi = test::info_of(out.get());
            const auto *od = static_cast<const uint8_t *>(data_of(out.get()));
            const size_t es = written(type, 0).size();
            for (int64_t y = 0; y < s.h; ++y)
                for (int64_t x = 0; x < s.w; ++x)
                    for (int64_t pl = 0; pl < s.planes; ++pl) {
                        const double av = read_cell(a.get(), x, y, pl), bv = read_cell(b.get(), x, y, pl);
                        // Plane 3 has no gain of its own and uses the third value, 0.25.
                        const float g = gains[std::min<int64_t>(pl, 2)];
                        const double v = wide ? reference<double>(av, bv, g, x, y, s.w)
                                              : double(reference<float>(float(av), float(bv), g, x, y, s.w));
                        const std::vector<uint8_t> want = written(type, v);
                        const uint8_t *at = od + y * oi.dimstride[1] + x * oi.dimstride[0] + pl * int64_t(es);
                        // The bytes must match exactly, so reference has to keep the kernel's
                        // precision and order of operations.
                        ASSERT_EQ(std::vector<uint8_t>(at, at + es), want)
                            << "cell " << x << "," << y << " plane " << pl;
                    }
        }
}

TEST_F(ZegEngine, PrecisionDecidesTheArithmetic)
{
    // One third has no exact binary form, so its last digits show which arithmetic produced it.
    void *p = load("prec", "zegpat 1\nin a\nout o = a / 3\n");
    auto in = test::make("float32", 1, {1, 1}), in64 = test::make("float64", 1, {1, 1});
    auto out = test::make("float64", 1, {1, 1}), out32 = test::make("float32", 1, {1, 1});
    *static_cast<float *>(data_of(in.get())) = 1;
    *static_cast<double *>(data_of(in64.get())) = 1;
    // Builds a kernel for each precision and reads the cell by the output's own type, so a float32
    // result is widened without changing its value.
    auto result = [&](const char *prec, void *input, void *output) {
        vxl_zeg_compiled_kernel *k = kernel(p, prec);
        EXPECT_EQ(k->perform(k, input, output), VXL_ERR_NONE);
        return test::info_of(output).type == _vxl_sym_float64
                   ? *static_cast<double *>(data_of(output))
                   : double(*static_cast<float *>(data_of(output)));
    };
    // The float64 output could hold more digits, but the asked precision wins and the float
    // rounding stays visible.
    EXPECT_EQ(result("float32", in.get(), out.get()), double(1.0f / 3.0f));
    EXPECT_EQ(result("float64", in.get(), out.get()), 1.0 / 3.0);
    EXPECT_EQ(result("auto", in.get(), out.get()), 1.0 / 3.0); // a float64 matrix takes part
    EXPECT_EQ(result("auto", in.get(), out32.get()), double(1.0f / 3.0f));
    // The float64 input makes the division a double one; it is rounded to float once, on writing.
    EXPECT_EQ(result("auto", in64.get(), out32.get()), double(float(1.0 / 3.0)));
    // In steps of 1/65536, 1 is 65536, and a third of it, 21845.33, is cut to 21845.
    EXPECT_EQ(result("fixed", in.get(), out.get()), 21845.0 / 65536.0);
}

TEST_F(ZegEngine, ASplitRunGivesTheBitsOfASingleOne)
{
    void *p =
        load("split", "zegpat 1\nin a\nparam k 0.3 0.7\nout o = sin(a * k + normy) * cos(cellx * 0.1) + celly\n");
    // These settings are global to the process, so they are put back at the end for the tests that
    // follow.
    const int64_t saved[] = {_vxl_parallel, _vxl_parallelthresh};
    for (const char *type : {"char", "float32", "float64"}) {
        SCOPED_TRACE(type);
        // 97 and 61 are both prime, so neither side divides evenly into bands. The expression uses
        // normy, cellx and celly, so a band that counted cells from its own start would give other
        // values.
        auto a = test::make(type, 4, {97, 61});
        fill(a.get(), 7);
        auto single = test::make(type, 4, {97, 61}), split = test::make(type, 4, {97, 61});
        // One kernel does both runs, which leaves the split as the only difference.
        vxl_zeg_compiled_kernel *k = kernel(p);
        _vxl_parallel = 0;
        ASSERT_EQ(k->perform(k, a.get(), single.get()), VXL_ERR_NONE);
        _vxl_parallel = 1;
        // A threshold this low lets a matrix of this small size be split.
        _vxl_parallelthresh = 2;
        ASSERT_EQ(k->perform(k, a.get(), split.get()), VXL_ERR_NONE);
        EXPECT_EQ(bytes_of(single.get()), bytes_of(split.get()));
    }
    _vxl_parallel = saved[0];
    _vxl_parallelthresh = saved[1];
}

TEST_F(ZegEngine, AKernelGivenFewerInputsThanItReadsLeavesItsOutputs)
{
    // Three inputs are declared, but the expression reads only the first two.
    void *p = load("two", "zegpat 1\nin a\nin b\nin unused\nout o = a + b\n");
    vxl_zeg_compiled_kernel *k = kernel(p);
    ASSERT_TRUE(k);
    // Read as generated code's callers read it: at the record's offsets.
    const auto *bytes = reinterpret_cast<const unsigned char *>(k);
    // Copies the bytes at an offset into a value of the type passed in. The argument matters only
    // for its type, since its content is overwritten.
    auto at = [&](size_t offset, auto value) {
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    };
    // The fixed offsets assume 8-byte pointers: the compiler pointer fills bytes 0 to 7, two
    // 32-bit counts follow at 8 and 12, and the name arrays start at 16. Reordering the record's
    // fields breaks these checks.
    EXPECT_EQ(at(0, static_cast<void *>(nullptr)), k->compiler);
    EXPECT_EQ(at(8, int32_t(0)), 3);
    EXPECT_EQ(at(12, int32_t(0)), 1);
    EXPECT_STREQ(at(16, static_cast<const char **>(nullptr))[1], "b");
    EXPECT_STREQ(at(24, static_cast<const char **>(nullptr))[0], "o");
    EXPECT_EQ(at(32, int32_t(-1)), 0);
    EXPECT_EQ(reinterpret_cast<void *>(at(48, vxl_zeg_perform_fn{})), reinterpret_cast<void *>(k->perform));
    EXPECT_TRUE(at(64, vxl_zeg_destroy_fn{}));
    EXPECT_TRUE(at(72, vxl_zeg_setparameter_fn{}));
    EXPECT_TRUE(at(80, vxl_zeg_getparameter_fn{}));
    auto a = test::make("float32", 1, {3, 3}), b = test::make("float32", 1, {3, 3});
    auto out = test::make("float32", 1, {3, 3});
    // Known content in the output shows whether a refused call wrote anything.
    fill(out.get(), 9);
    const std::vector<uint8_t> before = bytes_of(out.get());
    qor_linklist *one = vxl_linklist_new(), *two = vxl_linklist_new(), *with_bad = vxl_linklist_new();
    vxl_linklist_append(one, a.get());
    vxl_linklist_append(two, a.get());
    vxl_linklist_append(two, b.get());
    vxl_linklist_append(with_bad, a.get());
    vxl_linklist_append(with_bad, one); // a list where a matrix belongs
    // Too few matrices, a second entry that is not a matrix, and no inputs at all must be refused
    // alike.
    for (void *inputs : {static_cast<void *>(one), static_cast<void *>(with_bad), static_cast<void *>(nullptr)}) {
        EXPECT_EQ(k->perform(k, inputs, out.get()), VXL_ERR_GENERIC);
        EXPECT_EQ(bytes_of(out.get()), before);
    }
    // The inputs are enough here, so the missing output alone causes the refusal.
    EXPECT_EQ(k->perform(k, two, nullptr), VXL_ERR_GENERIC);
    EXPECT_EQ(k->perform(k, two, out.get()), VXL_ERR_NONE); // the unread third input is not needed
    vxl_linklist_chuck(one);
    vxl_linklist_chuck(two);
    vxl_linklist_chuck(with_bad);
}

TEST_F(ZegEngine, ParametersAreReadAndWrittenByIndex)
{
    // Three values with one min and one max, so the bounds have to be filled up for the other two.
    void *p = load("params", "zegpat 1\nparam k 1 2 3 min 0 max 9\nout o = k\n");
    vxl_zeg_compiled_kernel *k = kernel(p);
    ASSERT_TRUE(k);
    ASSERT_EQ(k->param_count, 1);
    const vxl_zeg_param &q = k->params[0];
    EXPECT_STREQ(q.name, "k");
    EXPECT_EQ(q.count, 3);
    EXPECT_EQ(q.has_minimum, 1);
    EXPECT_EQ(q.has_maximum, 1);
    EXPECT_EQ(q.maximum[0], 9);
    EXPECT_EQ(q.maximum[1], 1); // the default past the given bounds
    const float values[] = {4, 5, 6};
    k->setparameter(k, 0, values);
    // An index equal to the count is already out of range.
    k->setparameter(k, 1, values); // no such index: nothing
    float *now = nullptr;
    k->getparameter(k, 0, &now);
    ASSERT_TRUE(now);
    EXPECT_EQ(now[2], 6);
    // The pointer still holds the earlier answer, so null proves that a bad index clears it.
    k->getparameter(k, -1, &now);
    EXPECT_EQ(now, nullptr);
    // Three planes, so each plane takes one of the three values.
    auto out = test::make("float32", 3, {2, 2});
    // The program reads no input, so null is accepted here.
    ASSERT_EQ(k->perform(k, nullptr, out.get()), VXL_ERR_NONE);
    const float *o = static_cast<const float *>(data_of(out.get()));
    // The new values count without building the kernel again: planes 0 and 2 of the first cell
    // hold 4 and 6, not the 1 and 3 of the file.
    EXPECT_EQ(o[0], 4);
    EXPECT_EQ(o[2], 6);
}

} // namespace
