// Linked lists and hash tables: order, bounds, and which calls free items.
#include "qor/qor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

qor_class *item_class()
{
    // A function-local static makes the class on the first call and hands the same one to later
    // callers.
    static qor_class *c = class_new("container_item", nullptr, nullptr, sizeof(qor_object), nullptr, 0);
    return c;
}

// A real object, for tests that ask whether it is still alive. The order tests store plain
// integers cast to pointers instead.
void *item()
{
    return object_alloc(item_class());
}

// Turns the stored pointers back into integers, so a whole list can be compared at once.
std::vector<long> values(qor_linklist *l)
{
    std::vector<long> out;
    for (long i = 0; i < linklist_getsize(l); ++i)
        out.push_back(long(reinterpret_cast<intptr_t>(linklist_getindex(l, i))));
    return out;
}

qor_linklist *numbers(std::initializer_list<long> v)
{
    qor_linklist *l = linklist_new();
    for (long n : v)
        linklist_append(l, reinterpret_cast<void *>(intptr_t(n)));
    return l;
}

TEST(Linklist, OrderAndBounds)
{
    qor_linklist *l = numbers({1, 2, 3, 4});
    EXPECT_EQ(linklist_getindex(l, -1), nullptr);
    EXPECT_EQ(linklist_getindex(l, 4), nullptr);
    // An insertion returns the index used, or -1 when it is out of range. Here 9 goes in before
    // the old item 1, while index 7 is past the end of five items and changes nothing.
    EXPECT_EQ(linklist_insertindex(l, reinterpret_cast<void *>(9), 1), 1);
    EXPECT_EQ(linklist_insertindex(l, reinterpret_cast<void *>(9), 7), -1);
    EXPECT_EQ(values(l), (std::vector<long>{1, 9, 2, 3, 4}));
    // Chucking takes an item out without freeing it and returns 1 if there was one, or 0 for an
    // index outside the list.
    EXPECT_EQ(linklist_chuckindex(l, 1), 1);
    EXPECT_EQ(linklist_chuckindex(l, 10), 0);
    // Rotating by 1 moves the last item to the front: 1 2 3 4 becomes 4 1 2 3.
    linklist_rotate(l, 1);
    EXPECT_EQ(values(l), (std::vector<long>{4, 1, 2, 3}));
    linklist_rotate(l, -1);
    linklist_reverse(l);
    // The rotation back gives 1 2 3 4, the reversal 4 3 2 1, and swapping the two ends 1 3 2 4.
    linklist_swap(l, 0, 3);
    EXPECT_EQ(values(l), (std::vector<long>{1, 3, 2, 4}));
    // The comparison returns non-zero when a belongs before b, which sorts upwards.
    linklist_sort(l, [](void *a, void *b) -> long { return a < b; });
    EXPECT_EQ(values(l), (std::vector<long>{1, 2, 3, 4}));
    EXPECT_EQ(linklist_objptr2index(l, reinterpret_cast<void *>(3)), 2);
    EXPECT_EQ(linklist_objptr2index(l, reinterpret_cast<void *>(8)), -1);
    void *arr[3];
    // The array has room for 3 of the 4 items, so the copy stops there and reports 3.
    EXPECT_EQ(linklist_makearray(l, arr, 3), 3);
    EXPECT_EQ(arr[2], reinterpret_cast<void *>(3));
    linklist_shuffle(l);
    // The order after a shuffle cannot be predicted, so just the size is checked.
    EXPECT_EQ(linklist_getsize(l), 4);
    // The items are integers, not objects. The list is chucked because freeing it would try to
    // free them too.
    linklist_chuck(l);
}

TEST(Linklist, SearchesFindAndGather)
{
    qor_linklist *l = numbers({5, 6, 7, 8});
    auto even = [](void *item, void *) -> long { return (reinterpret_cast<intptr_t>(item) & 1) == 0; };
    void *found = nullptr;
    // The result is the index of the match, 1 for the item 6, and the item itself comes back
    // through found.
    EXPECT_EQ(linklist_findfirst(l, &found, even, nullptr), 1);
    EXPECT_EQ(found, reinterpret_cast<void *>(6));
    qor_linklist *all = nullptr;
    linklist_findall(l, &all, even, nullptr);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(values(all), (std::vector<long>{6, 8}));
    linklist_chuck(all);
    auto none = [](void *, void *) -> long { return 0; };
    // Without a match the index is -1 and found is reset, although it still held 6 from the search
    // before.
    EXPECT_EQ(linklist_findfirst(l, &found, none, nullptr), -1);
    EXPECT_EQ(found, nullptr);
    linklist_findall(l, &all, none, nullptr);
    // No match gives a null list rather than an empty one. This also replaces the stale pointer to
    // the list chucked above.
    EXPECT_EQ(all, nullptr);
    linklist_chuck(l);
}

TEST(Linklist, DeleteClearAndFreeFreeObjectsButChuckDoesNot)
{
    void *a = item(), *b = item(), *c = item(), *d = item();
    qor_linklist *l = linklist_new();
    for (void *x : {a, b, c})
        linklist_append(l, x);
    // Deleting frees the item it removes, in contrast to the chuck that follows, which leaves b
    // alive.
    EXPECT_EQ(linklist_deleteindex(l, 0), 0);
    EXPECT_FALSE(object_islive(a));
    linklist_chuckindex(l, 0);
    EXPECT_TRUE(object_islive(b));
    // Clearing frees the remaining items but keeps the list, which is used again on the next
    // lines.
    linklist_clear(l);
    EXPECT_FALSE(object_islive(c));
    EXPECT_EQ(linklist_getsize(l), 0);
    linklist_append(l, b);
    linklist_chuck(l);
    EXPECT_FALSE(object_islive(l));
    EXPECT_TRUE(object_islive(b));
    l = linklist_new();
    linklist_append(l, b);
    linklist_append(l, d);
    // Freeing the list frees its items as well, so b, which survived two chucks, goes now together
    // with d.
    object_free(l);
    EXPECT_FALSE(object_islive(b));
    EXPECT_FALSE(object_islive(d));
}

TEST(Linklist, MessagesReachTheListAndItsItems)
{
    qor_linklist *l = linklist_new();
    void *a = item();
    object_method(l, gensym("append"), a);
    object_method(l, gensym("append"), l); // a list may hold anything, even itself
    EXPECT_EQ(object_method(l, gensym("getsize")), (void *)2);
    // Message arguments travel untyped, so the integer index is cast to pointer width.
    EXPECT_EQ(object_method(l, gensym("getindex"), (void *)0), a);
    // The list is taken out of itself before messages go to its items and before it is disposed
    // of.
    object_method(l, gensym("chuckindex"), (void *)1);
    // The item has no such method; the send must pass over it without harm.
    linklist_methodall(l, gensym("nonesuch"));
    object_method(l, gensym("chuck"));
    EXPECT_TRUE(object_islive(a));
    object_free(a);
}

TEST(Hashtab, KeepsOrderThroughDeletesAndFreesOnlyWhenAsked)
{
    qor_hashtab *h = hashtab_new(0);
    void *kept = item(), *freed = item();
    std::vector<qor_symbol *> keys;
    for (int i = 0; i < 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "k%d", i);
        keys.push_back(gensym(name));
        hashtab_store(h, keys.back(), reinterpret_cast<void *>(intptr_t(i)));
    }
    // Removing the first 15 of 20 keys leaves k15 to k19. With the two objects added afterwards
    // there are 7 keys, so index 0 is k15 and index 6 is "freed".
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(hashtab_chuckkey(h, keys[size_t(i)]), QOR_ERR_NONE);
    EXPECT_NE(hashtab_chuckkey(h, keys[0]), QOR_ERR_NONE);
    hashtab_store(h, gensym("kept"), kept);
    hashtab_store(h, gensym("freed"), freed);
    long n = 0;
    qor_symbol **out = nullptr;
    ASSERT_EQ(hashtab_getkeys(h, &n, &out), QOR_ERR_NONE);
    ASSERT_EQ(n, 7);
    EXPECT_EQ(out[0], keys[15]);
    EXPECT_EQ(out[6], gensym("freed"));
    sysmem_freeptr(out);
    void *v = nullptr;
    EXPECT_EQ(hashtab_lookup(h, keys[19], &v), QOR_ERR_NONE);
    EXPECT_EQ(v, reinterpret_cast<void *>(19));
    // A failed lookup also resets v, which still held 19 from the one before.
    EXPECT_NE(hashtab_lookup(h, keys[3], &v), QOR_ERR_NONE);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(hashtab_delete(h, gensym("freed")), QOR_ERR_NONE);
    EXPECT_FALSE(object_islive(freed));
    // The table still holds integers cast to pointers besides the one object, so it must be
    // dropped without freeing what it stores.
    hashtab_chuck(h);
    EXPECT_TRUE(object_islive(kept));
    object_free(kept);
}

} // namespace

namespace {

TEST(Atomarray, KeepsACopyOfItsAtoms)
{
    qor_atom a[2];
    atom_setlong(&a[0], 3);
    atom_setsym(&a[1], gensym("x"));
    qor_atomarray *x = atomarray_new(2, a);
    ASSERT_NE(x, nullptr);
    atom_setlong(&a[0], 99); // the array took a copy
    long n = 0;
    qor_atom *own = nullptr;
    // This returns the array's own atoms, which the caller does not free; atomarray_copyatoms
    // below allocates a copy that the caller must free.
    ASSERT_EQ(atomarray_getatoms(x, &n, &own), QOR_ERR_NONE);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(atom_getlong(&own[0]), 3);
    qor_atom *copy = nullptr;
    ASSERT_EQ(atomarray_copyatoms(x, &n, &copy), QOR_ERR_NONE);
    EXPECT_EQ(atom_getsym(&copy[1]), gensym("x"));
    sysmem_freeptr(copy);
    // A count of 0 with a null pointer empties the array, while a negative count, as in the last
    // call here, makes no array at all.
    EXPECT_EQ(atomarray_setatoms(x, 0, nullptr), QOR_ERR_NONE);
    EXPECT_EQ(atomarray_getsize(x), 0);
    EXPECT_EQ(atomarray_new(-1, nullptr), nullptr);
    // Made by class name too, as value-returning messages make their answers.
    void *y = object_new(gensym("nobox"), gensym("atomarray"), (void *)1, a);
    // The constructor's first argument is the atom count, so the new array takes just the first of
    // the two atoms.
    EXPECT_EQ(atomarray_getsize(static_cast<qor_atomarray *>(y)), 1);
    object_free(y);
    object_free(x);
}

} // namespace
