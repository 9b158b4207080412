// The operator registry and the operator object "vxl_op": which kernel each
// name gives each type, and "matrix_calc" with its checks, extents,
// broadcasting, plane lists, one kernel call per row, and split bands that
// equal the single path.
#include "matrix/op.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns an integer into the pointer-sized argument that the object calls in these tests pass
// numbers in.
void *as_arg(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// Splits on white space, so operator names such as | or !/ need no quoting, and an empty text
// gives an empty list. The tests compare the resulting symbols by pointer.
std::vector<qor_symbol *> words(const std::string &text)
{
    std::vector<qor_symbol *> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(gensym(w.c_str()));
    return out;
}

// Settings of the parallel calculation, restored after each test.
class Op : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initialize(); }
    // The order here, switch, thread count, threshold, is the one TearDown indexes by; change both
    // together.
    void SetUp() override { saved_ = {_vxl_parallel, _vxl_parallelthreads, _vxl_parallelthresh}; }
    void TearDown() override
    {
        // The thread count goes back through its setter, the same way parallel() changes it, while
        // the two other settings are plain assignments.
        _vxl_parallel = saved_[0];
        _vxl_parallelthresh = saved_[2];
        vxl_parallel_setthreadcount(long(saved_[1]));
        // Objects are freed here and not in the test bodies, so a test that leaves early through
        // an ASSERT does not leak them.
        for (void *o : made_)
            vxl_object_free(o);
    }

    // Split whenever the calculation is large enough, into four bands.
    static void parallel(bool on)
    {
        // Threshold and thread count are set even when on is false, so the single and the split
        // runs differ in the switch alone.
        _vxl_parallel = on;
        _vxl_parallelthresh = 10000;
        vxl_parallel_setthreadcount(4);
    }

    // Hands the object to the fixture and returns it, so a creation can be wrapped in place. An
    // object kept here must not be freed by the test as well, or TearDown would free it twice.
    void *keep(void *o)
    {
        made_.push_back(o);
        return o;
    }

    // Starts from the library's defaults and overrides what a test cares about. The extents are
    // copied without a check, so dims must not hold more than VXL_MATRIX_MAX_DIMCOUNT entries.
    static vxl_matrix_info record(qor_symbol *type, int64_t planes, std::vector<int64_t> dims, uint64_t flags = 0)
    {
        vxl_matrix_info i;
        vxl_matrix_info_default(&i);
        i.type = type;
        i.planecount = planes;
        i.dimcount = int64_t(dims.size());
        std::copy(dims.begin(), dims.end(), i.dim);
        i.flags = flags;
        return i;
    }

    void *matrix(const vxl_matrix_info &i) { return keep(vxl_matrix_new(&i)); }
    void *matrix(qor_symbol *type, int64_t planes, std::vector<int64_t> dims)
    {
        return matrix(record(type, planes, std::move(dims)));
    }

    // A matrix over exactly the bytes of its tightly packed layout, so that a
    // read past them shows under AddressSanitizer.
    void *exact(qor_symbol *type, int64_t planes, std::vector<int64_t> dims, std::vector<unsigned char> &bytes)
    {
        // The reference flag makes the matrix use storage it is given. The caller's vector owns
        // that storage and must not be resized while the matrix is in use.
        vxl_matrix_info i = record(type, planes, dims, VXL_MATRIX_DATA_REFERENCE | VXL_MATRIX_DATA_FLAGS_USE);
        int64_t stride = planes * vxl_matrix_info_typesize(&i);
        // Each stride is the previous one times the previous extent, with no padding between rows.
        // For 4 planes of char and extents 200 by 1 the strides are 4 and 800, and the total is
        // 800 bytes. Unused dimensions get stride 0 and leave the total alone.
        for (int64_t d = 0; d < VXL_MATRIX_MAX_DIMCOUNT; ++d) {
            i.dimstride[d] = d < i.dimcount ? stride : 0;
            stride *= d < i.dimcount ? i.dim[d] : 1;
        }
        i.size = stride;
        bytes.assign(size_t(stride), 0);
        void *m = matrix(i);
        // The storage is attached after creation; until this message the matrix has no data.
        vxl_object_method(m, _vxl_sym_data, bytes.data());
        return m;
    }

    // Creates an operator and sets its list through the attribute, as a user would. An empty text
    // sets a list of length 0, which is a case of its own below.
    vxl_op *op(const std::string &names)
    {
        auto *x = static_cast<vxl_op *>(keep(vxl_object_new(gensym("vxl_op"))));
        const std::vector<qor_symbol *> list = words(names);
        vxl_attr_setsym_array(x, gensym("op"), long(list.size()), list.data());
        return x;
    }

    // Sends one calculation with the inputs in a list. A null in1 is still appended, so the object
    // meets a null entry, while a null in2 leaves the list one entry long; the failure tests
    // depend on that difference.
    static vxl_err calc(vxl_op *x, void *in1, void *in2, void *out)
    {
        qor_linklist *inputs = vxl_linklist_new();
        vxl_linklist_append(inputs, in1);
        if (in2)
            vxl_linklist_append(inputs, in2);
        // The method's result comes back as a pointer that carries the error code, hence the cast
        // through intptr_t.
        auto err = vxl_err(intptr_t(vxl_object_method(x, _vxl_sym_matrix_calc, inputs, out)));
        // Disposes of the list itself. The matrices in it still belong to the fixture, which frees
        // them in TearDown.
        vxl_linklist_chuck(inputs);
        return err;
    }

private:
    // Switch, thread count and threshold as SetUp found them.
    std::array<int64_t, 3> saved_{};
    std::vector<void *> made_;
};

vxl_matrix_info info_of(void *m)
{
    vxl_matrix_info i;
    vxl_object_method(m, _vxl_sym_getinfo, &i);
    return i;
}

// The pointer starts as null, so a matrix without data yields null, which the failure test uses to
// skip filling and reading it.
unsigned char *bytes_of(void *m)
{
    void *p = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &p);
    return static_cast<unsigned char *>(p);
}

// A matrix's record and data, read once: byte addresses of its cells'
// planes, coordinates beyond its own dimensions taken as 0.
struct view {
    vxl_matrix_info i;
    unsigned char *data;
    explicit view(void *m) : i(info_of(m)), data(bytes_of(m)) {}
    // Strides are in bytes, so a cell is found by summing coordinate times stride and adding the
    // plane's offset: plane 2 of cell (3, 1) in a 4-plane char matrix is at 2 + 3 * 4 + the row
    // stride. Coordinates are not checked against the extents.
    unsigned char *at(const std::vector<int64_t> &cell, int64_t plane) const
    {
        unsigned char *p = data + plane * vxl_matrix_info_typesize(&i);
        for (size_t d = 0; d < cell.size() && int64_t(d) < i.dimcount; ++d)
            p += cell[d] * i.dimstride[d];
        return p;
    }
};

// Every cell of extents, dimension 0 fastest.
void each_cell(const std::vector<int64_t> &dims, const std::function<void(const std::vector<int64_t> &)> &f)
{
    // The body runs before the first test of the coordinates, so each extent must be at least 1.
    // An empty list of extents gives a single call with an empty cell.
    std::vector<int64_t> c(dims.size(), 0);
    for (;;) {
        f(c);
        size_t d = 0;
        // Counts like an odometer: a coordinate that reaches its extent returns to 0 and carries
        // into the next. For 2 by 2 the order is (0,0), (1,0), (0,1), (1,1). When the carry passes
        // the last dimension all cells have been visited.
        while (d < dims.size() && ++c[d] == dims[d])
            c[d++] = 0;
        if (d == dims.size())
            return;
    }
}

// The same seed gives the same contents for matrices of one type and shape. Writing goes through
// the strides, so any padding between rows is left alone.
void fill_random(void *m, unsigned seed)
{
    const view v(m);
    const vxl_matrix_info &i = v.i;
    std::mt19937 gen(seed);
    std::vector<int64_t> dims(i.dim, i.dim + i.dimcount);
    const int64_t esize = vxl_matrix_info_typesize(&i);
    each_cell(dims, [&](const std::vector<int64_t> &c) {
        for (int64_t p = 0; p < i.planecount; ++p) {
            unsigned char *e = v.at(c, p);
            if (i.type == _vxl_sym_float32) {
                // Floats stay between 0.125 and 4, which keeps zero divisors, negative bases and
                // NaN out of the calculations that are compared.
                float v = std::uniform_real_distribution<float>(0.125f, 4)(gen);
                std::memcpy(e, &v, 4);
            } else if (i.type == _vxl_sym_float64) {
                double v = std::uniform_real_distribution<double>(0.125, 4)(gen);
                std::memcpy(e, &v, 8);
            } else {
                // Other types are filled byte by byte, so a long can take any 32-bit pattern,
                // negative numbers and zero included.
                for (int64_t k = 0; k < esize; ++k)
                    e[k] = static_cast<unsigned char>(gen());
            }
        }
    });
}

// ---- the registry ----

TEST_F(Op, RegistryHoldsEveryNameAsItsOwnRecord)
{
    // The names whose record must report one operand; a name in the full list that is missing here
    // is expected to report two.
    const char *one_operand[] = {"pass", "abs", "bitnot", "~", "not", "!", "sin", "cos", "tan", "asin", "acos",
                                 "atan", "sinh", "cosh", "tanh", "asinh", "acosh", "atanh", "exp", "exp2",
                                 "ln", "log", "log2", "log10", "sqrt", "ceil", "floor", "round", "trunc"};
    const std::vector<qor_symbol *> all = words(
        "pass mult * div / add + addmod +m sub - submod -m mod % min max avg abs absdiff flippass !pass flipdiv "
        "!/ flipsub !- flipmod !% fold wrap bitand & bitor | bitxor ^ bitnot ~ rshift >> lshift << and && or || "
        "not ! gt > lt < gte >= lte <= eq == neq != gtp >p ltp <p gtep >=p ltep <=p eqp ==p neqp !=p sin cos tan "
        "asin acos atan atan2 sinh cosh tanh asinh acosh atanh exp exp2 ln log log2 log10 hypot pow sqrt ceil "
        "floor round trunc");
    // Guards the list itself: a name dropped or joined to its neighbour by a missing space between
    // the string pieces would change the count.
    ASSERT_EQ(all.size(), 98u);
    // Collects record addresses. If two names such as "*" and "mult" shared a record, the set
    // would end up smaller than the list.
    std::set<vxl_op_fn *> records;
    for (qor_symbol *name : all) {
        SCOPED_TRACE(name->s_name);
        vxl_op_fn *fn = vxl_op_fn_lookup(name);
        // Has to be an ASSERT, since the lines after it read through the pointer.
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn->name, name);
        const bool unary = std::count_if(std::begin(one_operand), std::end(one_operand),
                                         [&](const char *w) { return gensym(w) == name; });
        EXPECT_EQ(fn->operands, unary ? 1 : 2);
        records.insert(fn);
    }
    EXPECT_EQ(records.size(), all.size());
}

TEST_F(Op, NamesSelectTheKernelOfEachType)
{
    struct row {
        const char *name, *type;
        vxl_op_kernel kernel;
    };
    // The same name can mean different arithmetic by type: "+" saturates for char but is the plain
    // sum for long, and "+m" is the char sum that wraps. Where an operator has no meaning for a
    // type, as with "sin" on char or "&" on float32, the kernel is the pass kernel. An unknown
    // name or type gives the ignore kernel.
    const row rows[] = {
        {"+", "char", vxl_op_vector_adds_char},       {"add", "long", vxl_op_vector_add_long},
        {"+m", "char", vxl_op_vector_add_char},       {"-", "char", vxl_op_vector_subs_char},
        {"-", "float32", vxl_op_vector_sub_float32},  {"-m", "char", vxl_op_vector_sub_char},
        {"*", "float64", vxl_op_vector_mult_float64}, {"abs", "char", vxl_op_vector_pass_char},
        {"abs", "long", vxl_op_vector_abs_long},      {"!-", "char", vxl_op_vector_flipsub_char},
        {"!pass", "long", vxl_op_vector_flippass_long}, {"fold", "long", vxl_op_vector_pass_long},
        {"wrap", "float64", vxl_op_vector_wrap_float64}, {"&", "float32", vxl_op_vector_pass_float32},
        {"<<", "long", vxl_op_vector_lshift_long},    {">=p", "char", vxl_op_vector_gtep_char},
        {"sin", "char", vxl_op_vector_pass_char},     {"sin", "float32", vxl_op_vector_sin_float32},
        {"ln", "float64", vxl_op_vector_log_float64}, {"log", "float32", vxl_op_vector_log_float32},
        {"pow", "long", vxl_op_vector_pass_long},     {"nosuch", "char", vxl_op_vector_ignore},
        {"+", "int8", vxl_op_vector_ignore},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + r.type);
        EXPECT_EQ(vxl_op_sym2fn(gensym(r.name), gensym(r.type)), r.kernel);
    }
    // A null name or type also gives the ignore kernel rather than a null pointer, so the result
    // can be called as it is.
    EXPECT_EQ(vxl_op_sym2fn(gensym("+"), nullptr), vxl_op_vector_ignore);
    EXPECT_EQ(vxl_op_sym2fn(nullptr, _vxl_sym_char), vxl_op_vector_ignore);
}

TEST_F(Op, StoreRefusesANameAlreadyStored)
{
    vxl_op_fn *plus = vxl_op_fn_lookup(gensym("+"));
    // Built with a name that is taken, to show that creating a record does not register it; that
    // is left to the store call below.
    auto *fresh = static_cast<vxl_op_fn *>(vxl_object_new(gensym("vxl_op_fn"), gensym("+"), as_arg(2)));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->operands, 2);
    // A new record holds the ignore kernel in its slots, so a type nobody fills in computes
    // nothing.
    EXPECT_EQ(fresh->char_fn, vxl_op_vector_ignore);
    EXPECT_EQ(fresh->float64_fn, vxl_op_vector_ignore);
    EXPECT_EQ(vxl_op_fn_store(gensym("+"), fresh), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_op_fn_lookup(gensym("+")), plus);
    vxl_op_vector_init(); // a second filling changes nothing
    EXPECT_EQ(vxl_op_fn_lookup(gensym("+")), plus);
    // The refused record was not taken over by the registry, so it still belongs to this test.
    vxl_object_free(fresh);
}

// ---- the operator object ----

TEST_F(Op, NewObjectPassesAndItsListReadsBack)
{
    auto *x = static_cast<vxl_op *>(keep(vxl_object_new(gensym("vxl_op"))));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->opcount, 1);
    // The whole array is checked, beyond opcount, so the unused entries must hold the pass symbol
    // too.
    for (qor_symbol *s : x->op)
        EXPECT_EQ(s, gensym("pass"));
    auto *mop = static_cast<vxl_mop *>(vxl_class_adornment_get(vxl_object_class(x), _vxl_sym_vxl_mop));
    ASSERT_NE(mop, nullptr);
    EXPECT_EQ(mop->inputcount, 2);
    EXPECT_EQ(mop->outputcount, 1);

    qor_symbol *list[] = {gensym("+"), gensym("-")};
    ASSERT_EQ(vxl_attr_setsym_array(x, gensym("op"), 2, list), VXL_ERR_NONE);
    // Offers room for four although two were set, so the returned 2 is the length of the list and
    // not the capacity passed in.
    qor_symbol *got[4] = {};
    EXPECT_EQ(vxl_attr_getsym_array(x, gensym("op"), 4, got), 2);
    EXPECT_EQ(got[0], list[0]);
    EXPECT_EQ(got[1], list[1]);
}

TEST_F(Op, AnEmptyListPassesAtTheNextCalculation)
{
    vxl_op *x = op("");
    EXPECT_EQ(x->opcount, 0);
    // The second input is given but left unfilled, because passing the first operand through does
    // not depend on it.
    void *a = matrix(_vxl_sym_char, 4, {5, 3}), *b = matrix(_vxl_sym_char, 4, {5, 3}),
         *o = matrix(_vxl_sym_char, 4, {5, 3});
    fill_random(a, 1);
    EXPECT_EQ(calc(x, a, b, o), VXL_ERR_NONE);
    EXPECT_EQ(std::memcmp(bytes_of(a), bytes_of(o), size_t(info_of(o).size)), 0);
    qor_symbol *got[2] = {};
    // The list was of length 0 before the calculation; reading one entry now shows that the
    // calculation wrote the default into the object and did not merely act as if it were there.
    EXPECT_EQ(vxl_attr_getsym_array(x, gensym("op"), 2, got), 1);
    EXPECT_EQ(got[0], gensym("pass"));
}

// Every failure leaves the output alone and the lock states as they were;
// the success path locks matrices whose data lives in a handle.
TEST_F(Op, FailuresComputeNothingAndRestoreLocks)
{
    // Both are valid ways to describe a matrix, but the reference kind gets no storage in this
    // test, so its data pointer stays null.
    const uint64_t handle = VXL_MATRIX_DATA_HANDLE | VXL_MATRIX_DATA_FLAGS_USE;
    const uint64_t nodata = VXL_MATRIX_DATA_REFERENCE | VXL_MATRIX_DATA_FLAGS_USE;
    struct row {
        const char *what;
        // Types are names here because the table is built from literals; gensym turns them into
        // symbols inside the loop.
        const char *in1_type, *in2_type, *out_type;
        uint64_t in1_flags, out_flags;
        bool second_input;
        vxl_err expected;
    };
    const row rows[] = {
        {"computes", "char", "char", "char", handle, handle, true, VXL_ERR_NONE},
        {"second input missing", "char", "char", "char", handle, handle, false, VXL_ERR_INVALID_PTR},
        {"first input without data", "char", "char", "char", nodata, handle, true, VXL_ERR_INVALID_INPUT},
        {"output without data", "char", "char", "char", handle, nodata, true, VXL_ERR_INVALID_OUTPUT},
        {"inputs of two types", "char", "long", "char", handle, handle, true, VXL_ERR_MISMATCH_TYPE},
        {"float32 into char", "float32", "float32", "char", handle, handle, true, VXL_ERR_MISMATCH_TYPE},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        void *a = matrix(record(gensym(r.in1_type), 4, {6, 2}, r.in1_flags));
        // Created for each row, even where it is not passed on, so the lock check below covers the
        // same three matrices each time.
        void *b = matrix(record(gensym(r.in2_type), 4, {6, 2}, handle));
        void *o = matrix(record(gensym(r.out_type), 4, {6, 2}, r.out_flags));
        for (void *m : {a, b, o}) {
            // Data in a handle must be locked before its address is used, and it is unlocked again
            // so that the calculation starts from unlocked matrices.
            vxl_object_method(m, _vxl_sym_lock, as_arg(1));
            if (unsigned char *p = bytes_of(m))
                std::memset(p, 100, size_t(info_of(m).size));
            vxl_object_method(m, _vxl_sym_lock, as_arg(0));
        }
        EXPECT_EQ(calc(op("+"), a, r.second_input ? b : nullptr, o), r.expected);
        // Locking returns the previous state, so a null result means the calculation left the
        // matrix unlocked. The lock taken here also covers the read of the output that follows.
        for (void *m : {a, b, o})
            EXPECT_EQ(vxl_object_method(m, _vxl_sym_lock, as_arg(1)), nullptr) << "left locked";
        if (unsigned char *p = bytes_of(o)) {
            EXPECT_EQ(p[0], r.expected == VXL_ERR_NONE ? 200 : 100);
        }
    }
    // All pointers null: the input list holds one null entry and the output is null.
    EXPECT_EQ(calc(op("+"), nullptr, nullptr, nullptr), VXL_ERR_INVALID_PTR);
}

// ---- one kernel call per row ----

struct call_count {
    // Atomic because a split calculation calls the kernel from several threads at once. expected_n
    // can be a plain number, as it is set before the calculation starts and just read while it
    // runs.
    std::atomic<int64_t> calls{0}, elements{0}, other_sizes{0};
    int64_t expected_n = 0;
};
// Global since a kernel is a bare function pointer, with no object of its own to count in; the
// template argument selects the entry.
call_count counts[2];

// Counts its calls, then computes char "*"; one instance per slot so that
// two of them make a list of different kernels.
template <int slot>
void counting_mult(int64_t n, void *aux, vxl_op_vecdata *in1, vxl_op_vecdata *in2, vxl_op_vecdata *out)
{
    call_count &c = counts[slot];
    c.calls.fetch_add(1);
    c.elements.fetch_add(n);
    // An unexpected length is counted here and judged after the calculation, back on the test's
    // own thread.
    if (n != c.expected_n)
        c.other_sizes.fetch_add(1);
    // Does the real work as well, so the same run can be checked for its results and not just for
    // its calls.
    vxl_op_vector_mult_char(n, aux, in1, in2, out);
}

// Stores the counting records once, under names no user list holds.
void store_counting_names()
{
    // The static is initialised once per process, which matters because the registry refuses a
    // name it already holds.
    static const bool stored = [] {
        vxl_op_kernel kernels[] = {counting_mult<0>, counting_mult<1>};
        const char *names[] = {"op_test.count0", "op_test.count1"};
        for (int k = 0; k < 2; ++k) {
            // Not passed to keep(): the registry holds on to the record after the test, so freeing
            // it in TearDown would leave a dead entry behind.
            auto *fn = static_cast<vxl_op_fn *>(vxl_object_new(gensym("vxl_op_fn"), gensym(names[k]), as_arg(2)));
            fn->char_fn = kernels[k];
            vxl_op_fn_store(gensym(names[k]), fn);
        }
        return true;
    }();
    (void)stored;
}

TEST_F(Op, OneKernelCallPerRowWhenPlanesFold)
{
    // Must come before op() builds its list, so that the names can be found when the calculation
    // looks up its kernels.
    store_counting_names();
    struct row {
        const char *names;
        int64_t calls, n; // per counting kernel
    };
    // One kernel for every plane: a row's 320 cells of 4 planes are one run.
    // Two kernels alternate by plane: one call per row and plane.
    const row rows[] = {{"op_test.count0", 240, 1280}, {"op_test.count0 op_test.count1", 480, 320}};
    // The counts are the same for both settings, which requires bands to be cut between rows and
    // not inside one.
    for (bool split : {false, true}) {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(r.names) + (split ? ", split" : ", single"));
            parallel(split);
            void *a = matrix(_vxl_sym_char, 4, {320, 240}), *b = matrix(_vxl_sym_char, 4, {320, 240}),
                 *o = matrix(_vxl_sym_char, 4, {320, 240});
            fill_random(a, 2);
            fill_random(b, 3);
            // The counters outlive a run, so they are cleared before each calculation, together
            // with the length this row expects.
            for (call_count &c : counts) {
                c.calls = c.elements = c.other_sizes = 0;
                c.expected_n = r.n;
            }
            ASSERT_EQ(calc(op(r.names), a, b, o), VXL_ERR_NONE);
            // A space in the names means two kernels are in the list; with one name the second
            // counter is not looked at.
            const int used = std::string(r.names).find(' ') == std::string::npos ? 1 : 2;
            for (int k = 0; k < used; ++k) {
                EXPECT_EQ(counts[k].calls.load(), r.calls);
                EXPECT_EQ(counts[k].other_sizes.load(), 0);
            }
            const view va(a), vb(b), vo(o);
            bool right = true;
            each_cell({320, 240}, [&](const std::vector<int64_t> &c) {
                for (int64_t p = 0; p < 4; ++p)
                    right = right && *vo.at(c, p) == ((*va.at(c, p) * *vb.at(c, p)) >> 8);
            });
            EXPECT_TRUE(right);
        }
    }
}

// ---- extents, broadcasting and plane lists ----

// The char rule of each name used below; null leaves the plane unchanged.
using char_rule = int (*)(int a, int b);
// Plain restatements of the char kernels, written apart from them. "-" stops at 0 and "+" at 255,
// as those names select the saturating kernels.
const std::map<std::string, char_rule> &char_rules()
{
    static const std::map<std::string, char_rule> rules = {
        {"+", [](int a, int b) { return std::min(a + b, 255); }},
        {"-", [](int a, int b) { return std::max(a - b, 0); }},
        {"*", [](int a, int b) { return (a * b) >> 8; }},
        {"pass", [](int a, int) { return a; }},
        {"nosuch", nullptr},
    };
    return rules;
}

TEST_F(Op, ExtentsBroadcastAndPlaneListsFollowTheInputs)
{
    struct shape {
        int64_t planes;
        std::vector<int64_t> dims;
    };
    struct row {
        const char *what;
        const char *names;
        shape in1, in2, out;
        std::vector<int64_t> extents; // of the calculation
        bool exact_in1;              // the first input holds exactly its own bytes
        bool split;
    };
    // An extent of 1 in an input is repeated along that dimension; otherwise the smallest extent
    // limits the calculation, so 6 by 4 against 10 by 4 computes 6 by 4 and leaves four columns of
    // the output alone. Planes of an input with fewer planes are reused in turn.
    const row rows[] = {
        {"width-1 first input", "-", {4, {1, 5}}, {4, {10, 5}}, {4, {10, 5}}, {10, 5}, false, false},
        {"1-plane first input feeds every plane", "+", {1, {7, 3}}, {4, {7, 3}}, {4, {7, 3}}, {7, 3}, false, false},
        {"+ - alternates over 3 planes", "+ -", {3, {6, 2}}, {3, {6, 2}}, {3, {6, 2}}, {6, 2}, false, false},
        {"+ - alternates over 4 planes", "+ -", {4, {6, 2}}, {4, {6, 2}}, {4, {6, 2}}, {6, 2}, false, false},
        {"unknown name keeps its planes", "+ nosuch", {4, {6, 2}}, {4, {6, 2}}, {4, {6, 2}}, {6, 2}, false,
         false},
        {"narrower input limits the width", "*", {4, {6, 4}}, {4, {10, 4}}, {4, {10, 4}}, {6, 4}, false, false},
        {"three dimensions walk their slices", "*", {4, {4, 3, 2}}, {4, {4, 3, 2}}, {4, {4, 3, 2}}, {4, 3, 2},
         false, false},
        {"2-d input beside 3-d", "+", {4, {4, 3}}, {4, {4, 3, 2}}, {4, {4, 3, 2}}, {4, 3, 2}, false, false},
        {"single-row input repeats its row", "+", {4, {200, 1}}, {4, {200, 100}}, {4, {200, 100}}, {200, 100},
         true, false},
        {"single-row input, split", "+", {4, {200, 1}}, {4, {200, 100}}, {4, {200, 100}}, {200, 100}, true, true},
        {"single-slice input repeats its slice", "-", {4, {4, 3, 1}}, {4, {4, 3, 2}}, {4, {4, 3, 2}}, {4, 3, 2},
         true, false},
        {"one-dimensional", "-", {2, {9}}, {2, {9}}, {2, {9}}, {9}, false, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        parallel(r.split);
        // Declared before the matrix that may refer to it, and kept until the row's checks are
        // done.
        std::vector<unsigned char> own;
        void *a = r.exact_in1 ? exact(_vxl_sym_char, r.in1.planes, r.in1.dims, own)
                              : matrix(_vxl_sym_char, r.in1.planes, r.in1.dims);
        void *b = matrix(_vxl_sym_char, r.in2.planes, r.in2.dims);
        void *o = matrix(_vxl_sym_char, r.out.planes, r.out.dims);
        fill_random(a, 4);
        fill_random(b, 5);
        const vxl_matrix_info oi = info_of(o);
        // Fills the output with a known value, so cells outside the computed extents and planes
        // with an unknown operator can be checked for being left alone.
        std::memset(bytes_of(o), 77, size_t(oi.size));
        ASSERT_EQ(calc(op(r.names), a, b, o), VXL_ERR_NONE);

        const std::vector<qor_symbol *> names = words(r.names);
        const view va(a), vb(b), vo(o);
        int64_t wrong = 0;
        // Walks the whole output rather than the computed extents, so writes beyond them are
        // noticed too.
        each_cell(r.out.dims, [&](const std::vector<int64_t> &c) {
            // An input of extent 1 in a dimension gives its one cell there.
            auto from = [&](const shape &s) {
                // Maps an output cell to the input cell that feeds it. For an input of 1 by 5,
                // cell (7, 2) reads (0, 2); for a 2-d input beside a 3-d output the third
                // coordinate is set to 0, which repeats its one slice.
                std::vector<int64_t> k = c;
                for (size_t d = 0; d < k.size(); ++d)
                    if (d >= s.dims.size() || s.dims[d] == 1)
                        k[d] = 0;
                return k;
            };
            bool inside = true;
            // A cell is computed if each coordinate lies below the calculation's extent; one
            // coordinate outside is enough to expect 77.
            for (size_t d = 0; d < c.size(); ++d)
                inside = inside && c[d] < r.extents[d];
            for (int64_t p = 0; p < r.out.planes; ++p) {
                // The operator list repeats over the planes: "+ -" over 3 planes means +, -, +. A
                // name that has no entry in char_rules makes at() throw.
                const char_rule rule = char_rules().at(names[size_t(p) % names.size()]->s_name);
                const int want = inside && rule ? rule(*va.at(from(r.in1), p % r.in1.planes),
                                                       *vb.at(from(r.in2), p % r.in2.planes))
                                                : 77;
                // Mismatches are added up and reported once per row instead of once per cell.
                wrong += *vo.at(c, p) != want;
            }
        });
        EXPECT_EQ(wrong, 0);
    }
}

// ---- split bands ----

TEST_F(Op, SplitCalculationEqualsTheSinglePathBitForBit)
{
    // The second input and the output are 301 by 37 in each row; in1_dims varies so that a
    // repeated row or column also meets the band edges.
    struct row {
        const char *type, *names;
        std::vector<int64_t> in1_dims;
    };
    // 301 x 37 cells pass the threshold and give uneven bands.
    const row rows[] = {
        {"char", "+", {301, 37}},         {"char", "* absdiff", {301, 37}}, {"char", "-", {301, 1}},
        {"long", "/ %", {301, 37}},       {"long", "avg", {1, 37}},          {"float32", "sin", {301, 37}},
        {"float32", "pow", {301, 37}},    {"float32", "+ * - /", {301, 37}}, {"float64", "atan2", {301, 37}},
        {"float64", "fold", {301, 1}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + r.names);
        qor_symbol *type = gensym(r.type);
        void *a = matrix(type, 4, r.in1_dims), *b = matrix(type, 4, {301, 37});
        // Both paths read the same two inputs, filled once per row, so a difference in the results
        // can come just from the way the work was divided.
        fill_random(a, 6);
        fill_random(b, 7);
        std::vector<unsigned char> result[2];
        for (bool split : {false, true}) {
            parallel(split);
            // Each path writes to a matrix of its own, so the second run cannot look right merely
            // because the first one's results were still there.
            void *o = matrix(type, 4, {301, 37});
            ASSERT_EQ(calc(op(r.names), a, b, o), VXL_ERR_NONE);
            // The flag serves as the index, 0 for the single path and 1 for the split one. Bytes
            // are kept rather than numbers, so a last-bit difference in a float result counts.
            // This matters for "sin" and "pow", where a vector and a scalar version might round
            // differently at a band's end.
            result[split].assign(bytes_of(o), bytes_of(o) + info_of(o).size);
        }
        EXPECT_TRUE(result[0] == result[1]);
    }
}

} // namespace
