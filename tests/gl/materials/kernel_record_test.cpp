// The kernel parameter record's defaults and the matrix list and array
// helpers, with an object that answers the matrix messages without being a
// matrix and must never receive them.
#include "support/host_fixture.hpp"
#include "support/matrix.hpp"
#include "vexil/zeg.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using test::P;

// Answers "lock", "getinfo" and "getdata" as a matrix would, and counts them.
struct decoy {
    // Has to stay the first member, because the library handles the object through this header.
    qor_object ob;
    long calls;
};

void *decoy_answer(decoy *x, void *out)
{
    // Counted before anything else, so a single message sent to the decoy is enough to show in the
    // tests.
    ++x->calls;
    if (out)
        std::memset(out, 0x5a, sizeof(void *));
    return nullptr;
}

decoy *new_decoy()
{
    // The class is built on the first call and shared by later decoys. new_decoy does not set
    // calls, so the tests' expected count of 0 rests on object_alloc giving zeroed memory.
    static qor_class *c = [] {
        qor_class *k = class_new("kernel_record_test.decoy", nullptr, nullptr, sizeof(decoy), nullptr, 0);
        for (const char *m : {"lock", "getinfo", "getdata"})
            class_addmethod(k, QOR_METHOD(decoy_answer), m, QOR_A_CANT, 0);
        return k;
    }();
    return static_cast<decoy *>(object_alloc(c));
}

// The two matrices differ in type, planes and size, so a helper that mixes up entries gives a
// visibly wrong answer. They release themselves, while the decoy is a bare pointer and is freed in
// TearDown.
class KernelRecord : public test::host_fixture {
protected:
    // Handle data, whose lock state the matrix keeps.
    test::matrix_ptr a = test::make("char", 4, {3, 2}, VXL_MATRIX_DATA_HANDLE | VXL_MATRIX_DATA_FLAGS_USE);
    test::matrix_ptr b = test::make("float32", 1, {5, 5}, VXL_MATRIX_DATA_HANDLE | VXL_MATRIX_DATA_FLAGS_USE);
    decoy *fake = new_decoy();
    void TearDown() override { object_free(fake); }
};

TEST_F(KernelRecord, ANewParameterRecordHoldsItsDefaults)
{
    vxl_zeg_param *p = vxl_zeg_param_create();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->index, 0);
    EXPECT_EQ(p->count, 1);
    EXPECT_EQ(p->has_minimum, 0);
    EXPECT_EQ(p->has_maximum, 0);
    // Each slot is checked, not just the one that count covers. The maximum slots hold 1 while
    // has_maximum is 0, so the flag and not the value tells whether a limit is set.
    for (int i = 0; i < VXL_ZEG_PARAM_MAX_VALUES; ++i) {
        EXPECT_EQ(p->values[i], 0);
        EXPECT_EQ(p->minimum[i], 0);
        EXPECT_EQ(p->maximum[i], 1);
    }
    // The record is a plain block of memory, not an object, so it is released with sysmem_freeptr.
    sysmem_freeptr(p);
}

TEST_F(KernelRecord, MatricesComeOutOfAListOnlyWhenItHoldsEnoughMatrices)
{
    qor_linklist *two = vxl_linklist_new(), *with_fake = vxl_linklist_new();
    vxl_linklist_append(two, a.get());
    vxl_linklist_append(two, b.get());
    vxl_linklist_append(with_fake, a.get());
    vxl_linklist_append(with_fake, fake);
    vxl_linklist_append(with_fake, b.get());
    // No list entry has this value, so a slot that still holds it was not written by the call.
    void *const sentinel = P(7);
    struct row {
        const char *what;
        void *list;
        long n;
        vxl_err result;
        std::vector<void *> after;
    };
    // A list that is too short is refused before a slot is written, but a wrong entry is found on
    // the way: with_fake leaves a in the first slot, null in the second, and the third untouched
    // although b is next in the list.
    const row rows[] = {
        {"all of a list", two, 2, VXL_ERR_NONE, {a.get(), b.get(), sentinel}},
        {"the first of a list", two, 1, VXL_ERR_NONE, {a.get(), sentinel, sentinel}},
        {"more than the list holds", two, 3, VXL_ERR_GENERIC, {sentinel, sentinel, sentinel}},
        {"no count", two, 0, VXL_ERR_NONE, {sentinel, sentinel, sentinel}},
        {"not a matrix in between", with_fake, 3, VXL_ERR_GENERIC, {a.get(), nullptr, sentinel}},
        {"a matrix is no list", a.get(), 1, VXL_ERR_GENERIC, {sentinel, sentinel, sentinel}},
        {"no list", nullptr, 1, VXL_ERR_GENERIC, {sentinel, sentinel, sentinel}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<void *> got(3, sentinel);
        EXPECT_EQ(vxl_matrix_list_get_matrices(r.list, r.n, got.data()), r.result);
        EXPECT_EQ(got, r.after);
    }
    EXPECT_EQ(fake->calls, 0);
    // The items must outlive the lists, since a, b and fake belong to the fixture and are released
    // there.
    vxl_linklist_chuck(two);
    vxl_linklist_chuck(with_fake);
}

TEST_F(KernelRecord, ArrayHelpersServeMatricesAndSendNothingToOtherEntries)
{
    // The two matrices start in different states, so the unlock below has to put each back to its
    // own and cannot simply clear both.
    test::lock(a.get(), 0);
    test::lock(b.get(), 1);
    void *entries[] = {a.get(), nullptr, fake, b.get()};
    long states[4] = {9, 9, 9, 9};
    // The null and the decoy turn the result into an error, yet the matrices around them are still
    // locked and their earlier states saved; the other entries get state 0 in place of the 9.
    EXPECT_EQ(vxl_matrix_array_lock(entries, 4, states), VXL_ERR_GENERIC);
    EXPECT_EQ(states[0], 0);
    EXPECT_EQ(states[1], 0);
    EXPECT_EQ(states[2], 0);
    EXPECT_EQ(states[3], 1);
    EXPECT_EQ(test::lock(a.get(), 1), 1); // locked by the helper
    // Unlike the lock, the unlock reports no error for entries that are not matrices.
    EXPECT_EQ(vxl_matrix_array_unlock(entries, 4, states), VXL_ERR_NONE);
    // test::lock returns the state before the call, so this reads 0 because the unlock restored
    // the saved state of a. The next line finds b still at 1 for the same reason.
    EXPECT_EQ(test::lock(a.get(), 0), 0);
    EXPECT_EQ(test::lock(b.get(), 1), 1);

    vxl_matrix_info info[4];
    // A fixed byte pattern makes any write visible: the record at the decoy's place is compared
    // byte for byte with its copy afterwards.
    std::memset(info, 0x11, sizeof info);
    const vxl_matrix_info untouched = info[2];
    EXPECT_EQ(vxl_matrix_array_get_matrix_info(entries, 4, info), VXL_ERR_GENERIC);
    EXPECT_EQ(info[0].planecount, 4);
    EXPECT_EQ(info[3].type, _vxl_sym_float32);
    EXPECT_EQ(std::memcmp(&info[2], &untouched, sizeof untouched), 0);

    void *data[4];
    EXPECT_EQ(vxl_matrix_array_get_data(entries, 4, data), VXL_ERR_GENERIC);
    EXPECT_EQ(data[0], nullptr); // handle data has no address while not pinned
    EXPECT_EQ(data[1], nullptr);
    EXPECT_EQ(data[2], nullptr);
    EXPECT_TRUE(data[3]);
    void *matrices[] = {a.get(), b.get()};
    // Both entries are matrices this time and b is still locked, so the error comes from a alone,
    // which has no address until the next line locks it.
    EXPECT_EQ(vxl_matrix_array_get_data(matrices, 2, data), VXL_ERR_GENERIC);
    test::lock(a.get(), 1);
    EXPECT_EQ(vxl_matrix_array_get_data(matrices, 2, data), VXL_ERR_NONE);
    EXPECT_TRUE(data[0] && data[1]);
    // With a count of 0 there is nothing to write, so a null output is accepted.
    EXPECT_EQ(vxl_matrix_array_get_matrix_info(matrices, 0, nullptr), VXL_ERR_NONE);
    EXPECT_EQ(fake->calls, 0);
}

TEST_F(KernelRecord, StructureIgnoresSizesWhereUniformDimensionsDoNot)
{
    // 4 by 4, 8 by 2 and a single row of 16 each hold 16 cells, so a comparison by cell count
    // would find no difference between them.
    const vxl_matrix_info small = test::record("float32", 3, {4, 4}), big = test::record("float32", 3, {8, 2});
    const vxl_matrix_info other_type = test::record("char", 3, {4, 4}), flat = test::record("float32", 3, {16});
    const vxl_matrix_info four = test::record("float32", 4, {4, 4});
    EXPECT_EQ(vxl_matrix_info_equal_matrix_structure(&small, &big), VXL_ERR_NONE);
    EXPECT_EQ(vxl_matrix_info_uniform_dim(&small, 1, &big), VXL_ERR_GENERIC);
    struct row {
        const vxl_matrix_info *other;
        vxl_err structure, planes, type, dims;
    };
    // Structure covers type, plane count and number of dimensions. big differs from small in its
    // sizes alone and passes, while flat has the same type and planes but one dimension and fails.
    const row rows[] = {
        {&small, VXL_ERR_NONE, VXL_ERR_NONE, VXL_ERR_NONE, VXL_ERR_NONE},
        {&big, VXL_ERR_NONE, VXL_ERR_NONE, VXL_ERR_NONE, VXL_ERR_GENERIC},
        {&other_type, VXL_ERR_GENERIC, VXL_ERR_NONE, VXL_ERR_GENERIC, VXL_ERR_NONE},
        {&flat, VXL_ERR_GENERIC, VXL_ERR_NONE, VXL_ERR_NONE, VXL_ERR_GENERIC},
        {&four, VXL_ERR_GENERIC, VXL_ERR_GENERIC, VXL_ERR_NONE, VXL_ERR_NONE},
    };
    for (const row &r : rows) {
        // The first entry is the reference record itself, so a failure can only come from the
        // second, and a helper that stops after one entry is caught.
        const vxl_matrix_info pair[] = {small, *r.other};
        EXPECT_EQ(vxl_matrix_info_equal_matrix_structure(&small, r.other), r.structure);
        EXPECT_EQ(vxl_matrix_info_uniform_planecount(&small, 2, pair), r.planes);
        EXPECT_EQ(vxl_matrix_info_uniform_type(&small, 2, pair), r.type);
        EXPECT_EQ(vxl_matrix_info_uniform_dim(&small, 2, pair), r.dims);
    }
    // With no records to disagree the answer is uniform, even for a null array; a null record in
    // the structure comparison below is an error.
    EXPECT_EQ(vxl_matrix_info_uniform_type(&small, 0, nullptr), VXL_ERR_NONE);
    EXPECT_EQ(vxl_matrix_info_equal_matrix_structure(&small, nullptr), VXL_ERR_GENERIC);
}

} // namespace
