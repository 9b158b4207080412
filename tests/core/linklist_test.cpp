// The linked-list class and its functions.
#include "vexil/linklist.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace {

// A small library class, so that lists hold live objects whose freeing shows.
struct item {
    // Has to come first, so that the library can treat a pointer to an item as a pointer to an
    // object.
    qor_object ob;
    // Tells the items apart; the searches and the sort compare it.
    long tag;
    std::array<void *, 8> args; // what "record" received
};

// Made once and kept for the whole process, because the class stays registered under its name
// after the suite ends.
qor_class *item_class = nullptr;
// Global because item_free gets only the item. fill sets it back to 0, so it counts the items
// freed since the list was last filled.
int items_freed = 0;

void *item_new(void) { return vxl_object_alloc(item_class); }
void item_free(item *) { ++items_freed; }

// Returns the address of the item's own array, so a caller can tell from the result which item
// answered.
void *item_record(item *x, void *p1, void *p2, void *p3, void *p4, void *p5, void *p6, void *p7,
                  void *p8)
{
    x->args = {p1, p2, p3, p4, p5, p6, p7, p8};
    return &x->args;
}

qor_symbol *sym_record() { return gensym("record"); }

// A case gets a fresh list of three live items. items_ keeps its own pointers to them, so items
// that a case took out of the list without freeing can still be found and freed.
class Linklist : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        initialize();
        if (item_class)
            return;
        item_class = vxl_class_new("linklist_test_item", QOR_METHOD(item_new),
                                   QOR_METHOD(item_free), sizeof(item), 0);
        // Takes raw pointers rather than typed atoms, which lets the cases pass arbitrary values
        // through it.
        vxl_class_addmethod(item_class, QOR_METHOD(item_record), "record", QOR_A_CANT, 0);
        vxl_class_register(item_class);
    }

    void SetUp() override { fill(); }
    void TearDown() override { release(); }

    // A list made by class name, holding three items tagged 0, 1, 2.
    void fill()
    {
        list_ = static_cast<qor_linklist *>(vxl_object_new(_vxl_sym_vxl_linklist));
        ASSERT_NE(list_, nullptr);
        for (long i = 0; i < 3; ++i) {
            auto *x = static_cast<item *>(vxl_object_new(gensym("linklist_test_item")));
            ASSERT_NE(x, nullptr);
            x->tag = i;
            items_.push_back(x);
            vxl_linklist_append(list_, x);
        }
        // Done last, so that frees made by a release before refilling are not counted.
        items_freed = 0;
    }

    // Frees whatever a case left alive.
    void release()
    {
        // The list goes by chuck, which leaves its items alive for the loop below; freeing it as
        // an object would free them too. The liveness checks let this run after a case that has
        // already destroyed the list or some items.
        if (object_islive(list_))
            vxl_linklist_chuck(list_);
        for (item *x : items_)
            if (object_islive(x))
                vxl_object_free(x);
        items_.clear();
    }

    std::vector<void *> contents()
    {
        std::vector<void *> v(static_cast<size_t>(vxl_linklist_getsize(list_)));
        vxl_linklist_makearray(list_, v.data(), static_cast<long>(v.size()));
        return v;
    }

    qor_linklist *list_ = nullptr;
    std::vector<item *> items_;
};

// The tag arrives as a pointer to the caller's variable, so a case can change that variable
// between searches.
long tag_is(void *x, void *tag) { return static_cast<item *>(x)->tag == *static_cast<long *>(tag); }

TEST_F(Linklist, MadeByClassNameAnswersMessages)
{
    // Results come back as pointers, hence the casts. Append answers with the index of the new
    // entry, 3, and the size is then 4; the list accepts an item it already holds.
    EXPECT_EQ(vxl_object_method(list_, _vxl_sym_append, items_[0]), reinterpret_cast<void *>(3));
    EXPECT_EQ(vxl_object_method(list_, _vxl_sym_getsize), reinterpret_cast<void *>(4));
    EXPECT_EQ(vxl_linklist_getindex(list_, 3), items_[0]);
    vxl_object_method(list_, _vxl_sym_chuck);
    EXPECT_FALSE(object_islive(list_));
    EXPECT_EQ(items_freed, 0);
}

TEST_F(Linklist, OnlyClearingAndDeletingFreeItems)
{
    // free and clear both empty the list but keep the list object, so its size can still be read
    // as 0. chuck ends the list and spares the items, while freeing it as an object ends both.
    const struct {
        const char *name;
        std::function<void(qor_linklist *)> op;
        int freed;
        long size_after; // -1: the list is gone
    } cases[] = {
        {"free", vxl_linklist_free, 3, 0},
        {"clear", vxl_linklist_clear, 3, 0},
        {"deleteindex", [](qor_linklist *x) { EXPECT_EQ(vxl_linklist_deleteindex(x, 1), 1); }, 1, 2},
        {"chuckindex", [](qor_linklist *x) { EXPECT_EQ(vxl_linklist_chuckindex(x, 1), 1); }, 0, 2},
        {"chuck", vxl_linklist_chuck, 0, -1},
        {"object free", [](qor_linklist *x) { vxl_object_free(x); }, 3, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a full list of its own, so what SetUp or the row before left is released
        // first.
        release();
        fill();
        c.op(list_);
        EXPECT_EQ(items_freed, c.freed);
        if (c.size_after < 0) {
            EXPECT_FALSE(object_islive(list_));
        } else {
            ASSERT_TRUE(object_islive(list_));
            EXPECT_EQ(vxl_linklist_getsize(list_), c.size_after);
        }
    }
}

TEST_F(Linklist, FindCountLeavesItemsInTheList)
{
    long tag = 1;
    // The second entry for this item makes two of the four entries match tag 1, so entries are
    // counted, not distinct items.
    vxl_linklist_append(list_, items_[1]);
    EXPECT_EQ(vxl_linklist_findcount(list_, tag_is, &tag), 2);
    tag = 7;
    EXPECT_EQ(vxl_linklist_findcount(list_, tag_is, &tag), 0);
    EXPECT_EQ(vxl_linklist_getsize(list_), 4);
    EXPECT_EQ(items_freed, 0);
}

TEST_F(Linklist, FindFirstAndFindAll)
{
    // The item tagged 2 sits at index 2, so the search returns 2 and sets found to that item.
    long tag = 2;
    void *found = nullptr;
    EXPECT_EQ(vxl_linklist_findfirst(list_, &found, tag_is, &tag), 2);
    EXPECT_EQ(found, items_[2]);
    qor_linklist *all = nullptr;
    vxl_linklist_findall(list_, &all, tag_is, &tag);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(vxl_linklist_getsize(all), 1);
    // The result is a new list holding the same items. It is chucked, because freeing it as an
    // object would free items_[2] while list_ still holds it.
    vxl_linklist_chuck(all);
    tag = 7;
    // Without a match the index is negative and found is set to null, replacing the item from the
    // search above.
    EXPECT_LT(vxl_linklist_findfirst(list_, &found, tag_is, &tag), 0);
    EXPECT_EQ(found, nullptr);
}

TEST_F(Linklist, FunallSafeVisitsLikeFunall)
{
    // A lambda without captures converts to the plain function pointer needed here; the vector
    // travels through the data argument.
    auto visit = [](void *x, void *seen) { static_cast<std::vector<void *> *>(seen)->push_back(x); };
    std::vector<void *> plain, safe;
    vxl_linklist_funall(list_, visit, &plain);
    vxl_linklist_funallsafe(list_, visit, &safe);
    EXPECT_EQ(plain, contents());
    EXPECT_EQ(safe, plain);
}

TEST_F(Linklist, MethodCallsPassEightArgumentsPaddedWithNull)
{
    auto *one = reinterpret_cast<void *>(1), *two = reinterpret_cast<void *>(2);
    vxl_linklist_methodall(list_, sym_record(), one, two);
    // Two values in the braces leave the other six null, so the comparison also checks the
    // padding.
    for (item *x : items_)
        EXPECT_EQ(x->args, (std::array<void *, 8>{one, two}));

    // Nine values, 10 to 18, for a method that takes eight: the last one, 18, is dropped.
    std::array<void *, 9> p;
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = reinterpret_cast<void *>(i + 10);
    void *result = vxl_linklist_methodindex(list_, 1, sym_record(), p[0], p[1], p[2], p[3], p[4],
                                            p[5], p[6], p[7], p[8]);
    EXPECT_EQ(result, &items_[1]->args);
    EXPECT_EQ(items_[1]->args, (std::array<void *, 8>{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]}));
    // Item 0 still holds the arguments from the earlier call, so only the item at index 1 was
    // reached.
    EXPECT_EQ(items_[0]->args, (std::array<void *, 8>{one, two}));
}

TEST_F(Linklist, EditsKeepTheOrder)
{
    // Each edit works on the order left by the one before, so a step cannot be moved or removed
    // without changing the lists expected after it.
    void *a = items_[0], *b = items_[1], *c = items_[2];
    EXPECT_EQ(vxl_linklist_insertindex(list_, c, 0), 0);
    EXPECT_EQ(contents(), (std::vector<void *>{c, a, b, c}));
    vxl_linklist_chuckindex(list_, 3);
    vxl_linklist_reverse(list_);
    EXPECT_EQ(contents(), (std::vector<void *>{b, a, c}));
    vxl_linklist_swap(list_, 0, 2);
    EXPECT_EQ(contents(), (std::vector<void *>{c, a, b}));
    // Rotating by 1 moves the last entry to the front: c, a, b becomes b, c, a.
    vxl_linklist_rotate(list_, 1);
    EXPECT_EQ(contents(), (std::vector<void *>{b, c, a}));
    // A nonzero answer puts x before y, so comparing with "less than" sorts by rising tag.
    vxl_linklist_sort(list_, [](void *x, void *y) -> long {
        return static_cast<item *>(x)->tag < static_cast<item *>(y)->tag;
    });
    EXPECT_EQ(contents(), (std::vector<void *>{a, b, c}));
    EXPECT_EQ(vxl_linklist_objptr2index(list_, c), 2);
    EXPECT_EQ(vxl_linklist_getindex(list_, 3), nullptr);
    void *first = nullptr;
    // An array smaller than the list gets only as many entries as it has room for, and the return
    // value is the number copied.
    EXPECT_EQ(vxl_linklist_makearray(list_, &first, 1), 1);
    EXPECT_EQ(first, a);
    // The order after a shuffle cannot be predicted, so only the size is checked.
    vxl_linklist_shuffle(list_);
    EXPECT_EQ(vxl_linklist_getsize(list_), 3);
    EXPECT_EQ(items_freed, 0);
}

} // namespace
