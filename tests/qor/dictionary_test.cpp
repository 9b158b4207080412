// Dictionaries and patcher windows of the host stand-in.
#include "qor/qor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds dictionaries and patcher windows, changes them through the public calls and reads the
// result back. keys_of copies key names out in stored order and frees the pointer array that
// dictionary_getkeys hands over, so tests can compare plain strings. The window test sends words
// with the window message and reads the outcome through jpatcher_getstate, because flags wait
// there until exec. The display list is global, so the test that fills it empties it again before
// making patchers.
std::vector<std::string> keys_of(qor_dictionary *d)
{
    long n = 0;
    qor_symbol **keys = nullptr;
    dictionary_getkeys(d, &n, &keys);
    std::vector<std::string> out;
    for (long i = 0; i < n; ++i)
        out.push_back(keys[i]->s_name);
    sysmem_freeptr(keys);
    return out;
}

TEST(Dictionary, KeepsOrderReplacesValuesAndOwnsChildren)
{
    qor_dictionary *d = dictionary_new();
    dictionary_appendlong(d, gensym("b"), 1);
    dictionary_appendsym(d, gensym("a"), gensym("text with @ and blanks"));
    dictionary_appendfloat(d, gensym("b"), 2.5); // replaces, keeps its place
    EXPECT_EQ(keys_of(d), (std::vector<std::string>{"b", "a"}));
    double f = 0;
    EXPECT_EQ(dictionary_getfloat(d, gensym("b"), &f), QOR_ERR_NONE);
    EXPECT_EQ(f, 2.5);
    qor_symbol *s = nullptr;
    // The key now holds a float, and asking for a symbol fails instead of converting the number.
    EXPECT_EQ(dictionary_getsym(d, gensym("b"), &s), QOR_ERR_GENERIC);
    dictionary_getsym(d, gensym("a"), &s);
    EXPECT_STREQ(s->s_name, "text with @ and blanks");
    qor_dictionary *child = dictionary_new();
    dictionary_appenddictionary(d, gensym("child"), child);
    // Accepting this would make the dictionary its own child and so its own owner.
    EXPECT_EQ(dictionary_appenddictionary(d, gensym("self"), d), QOR_ERR_INVALID_PTR);
    qor_dictionary *back = nullptr;
    EXPECT_EQ(dictionary_getdictionary(d, gensym("child"), &back), QOR_ERR_NONE);
    EXPECT_EQ(back, child);
    dictionary_appendlong(d, gensym("child"), 3); // the old child goes
    EXPECT_FALSE(object_islive(child));
    EXPECT_EQ(dictionary_deleteentry(d, gensym("a")), QOR_ERR_NONE);
    EXPECT_EQ(dictionary_deleteentry(d, gensym("a")), QOR_ERR_GENERIC);
    // "b" and "child" remain; the refused "self" never became an entry.
    EXPECT_EQ(dictionary_getentrycount(d), 2);
    EXPECT_EQ(dictionary_getentrycount(nullptr), 0);
    object_free(d);
}

TEST(Jpatcher, AppliesWindowFlagsOnExecAndFollowsFullScreen)
{
    qor_dictionary *d = dictionary_new();
    qor_atom rect[4];
    // Gives {10, 10, 200, 200}, read as left, top, width and height.
    for (int i = 0; i < 4; ++i)
        atom_setlong(&rect[i], i < 2 ? 10 : 200);
    dictionary_appendatoms(d, gensym("defrect"), 4, rect);
    void *p = jpatcher_new(d);
    object_free(d);
    ASSERT_NE(p, nullptr);
    qor_atom words[2];
    atom_setsym(&words[0], gensym("flags"));
    atom_setsym(&words[1], gensym("nogrow"));
    object_method_typed(p, gensym("window"), 2, words, nullptr);
    qor_jpatcher_state s{};
    jpatcher_getstate(p, &s);
    // nogrow has been sent but not yet executed, so the window can still grow.
    EXPECT_EQ(s.grow, 1);
    atom_setsym(&words[0], gensym("exec"));
    object_method_typed(p, gensym("window"), 1, words, nullptr);
    jpatcher_getstate(p, &s);
    EXPECT_EQ(s.grow, 0);
    EXPECT_EQ(s.rect[2], 200);
    object_method(p, gensym("fullscreen"), reinterpret_cast<void *>(1));
    jpatcher_getstate(p, &s);
    EXPECT_EQ(s.rect[2], 1920);
    double view_rect[4] = {};
    object_attr_getdouble_array(jpatcher_get_firstview(p), gensym("rect"), 4, view_rect);
    EXPECT_EQ(view_rect[3], 1080);
    object_method(p, gensym("fullscreen"), reinterpret_cast<void *>(0));
    jpatcher_getstate(p, &s);
    // Leaving full screen brings back the rectangle from defrect.
    EXPECT_EQ(s.rect[0], 10);
    EXPECT_EQ(s.rect[2], 200);
    object_free(p);
}

TEST(Jpatcher, DisplayLookupAndAttachingByPointer)
{
    // Four numbers for a display: the second covers x 100 to 150 and y 0 to 50. Point (120, 10)
    // lies in it, while (120, 60) is below it and right of the first, so no display matches.
    const double two[] = {0, 0, 100, 100, 100, 0, 50, 50};
    qor_set_displays(two, 2);
    double r[4] = {};
    EXPECT_EQ(qor_display_rect_at_point(120, 10, r), QOR_ERR_NONE);
    EXPECT_EQ(r[2], 50);
    EXPECT_EQ(qor_display_rect_at_point(120, 60, r), QOR_ERR_GENERIC);
    qor_set_displays(nullptr, 0);
    void *p = jpatcher_new(nullptr);
    void *client = jpatcher_new(nullptr);
    EXPECT_EQ(object_attach_byptr(client, p), QOR_ERR_GENERIC); // not registered
    object_register(gensym("nobox"), symbol_unique(), p);
    EXPECT_EQ(object_attach_byptr(client, p), QOR_ERR_NONE);
    EXPECT_EQ(object_detach_byptr(client, p), QOR_ERR_NONE);
    object_free(client);
    object_free(p);
}

} // namespace
