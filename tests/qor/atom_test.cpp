// Symbols, atoms, text and memory of the host stand-in.
#include "qor/qor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Symbols, InternedAndUnique)
{
    // The string copy holds the same text at another address, so equality shows that symbols are
    // matched by text.
    EXPECT_EQ(gensym("abc"), gensym(std::string("abc").c_str()));
    EXPECT_NE(gensym("abc"), gensym("abd"));
    qor_symbol *u = symbol_unique();
    EXPECT_NE(u, symbol_unique());
    EXPECT_EQ(gensym(u->s_name), u);
}

TEST(Atoms, NumbersConvertAndOtherTypesReadEmpty)
{
    qor_atom a;
    // Conversion drops the fraction towards zero, so -2.7 gives -2 and not -3. A value beyond the
    // range stops at its end: 1e300 gives INT64_MAX, where a plain cast would be undefined.
    atom_setfloat(&a, -2.7);
    EXPECT_EQ(atom_getlong(&a), -2);
    EXPECT_EQ(atom_getsym(&a), nullptr);
    atom_setfloat(&a, 1e300);
    EXPECT_EQ(atom_getlong(&a), INT64_MAX);
    atom_setlong(&a, 300);
    EXPECT_EQ(atom_getfloat(&a), 300.0);
    EXPECT_EQ(atom_getcharfix(&a), 255);
    atom_setsym(&a, gensym("x"));
    EXPECT_EQ(atom_getlong(&a), 0);
    EXPECT_EQ(atom_getobj(&a), nullptr);
    static_assert(sizeof(qor_atom) == 16);
}

TEST(Atoms, ParseAndTextRoundTrip)
{
    // The text that comes back is normalised: 2e3 returns as 2000. and .5 as 0.5, and the comma in
    // a,b becomes an atom of its own, written with a space after it.
    struct row {
        const char *in;
        const char *types; // one letter per atom
        const char *text;
    } rows[] = {
        {"vxl parallelthreads 4;", "ssl;", "vxl parallelthreads 4;"},
        {"1.5 -3 2e3 .5 -x", "flffs", "1.5 -3 2000. 0.5 -x"},
        {"\"two words\" $2 a,b", "s$s,s", "\"two words\" $2 a, b"},
        {"", "", ""},
    };
    for (auto &r : rows) {
        long n = 0;
        qor_atom *av = nullptr;
        ASSERT_EQ(atom_setparse(&n, &av, r.in), QOR_ERR_NONE);
        std::string types;
        // The atom's type number picks its letter from the string: 1 is l, 3 is s, 10 is the
        // semicolon.
        for (long i = 0; i < n; ++i)
            types += "?lfso?????;,$"[av[i].a_type];
        EXPECT_EQ(types, r.types) << r.in;
        long size = 0;
        char *text = nullptr;
        ASSERT_EQ(atom_gettext(n, av, &size, &text, 0), QOR_ERR_NONE);
        EXPECT_STREQ(text, r.text) << r.in;
        sysmem_freeptr(text);
        sysmem_freeptr(av);
    }
}

TEST(Atoms, TextIntoCallerBufferIsCutAndTerminated)
{
    qor_atom a[2];
    atom_setsym(&a[0], gensym("abcdef"));
    atom_setlong(&a[1], 12345);
    char buf[8];
    char *p = buf;
    long size = sizeof buf;
    // The whole text, abcdef 12345, needs 12 characters and a terminator. Eight bytes hold seven
    // characters, so the cut falls after the space.
    ASSERT_EQ(atom_gettext(2, a, &size, &p, 0), QOR_ERR_NONE);
    EXPECT_STREQ(buf, "abcdef ");
}

TEST(Memory, HandlesKeepTheirAddressWhileLocked)
{
    qor_handle h = sysmem_newhandle(16);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(sysmem_handlesize(h), 16);
    EXPECT_EQ(sysmem_lockhandle(h, 1), 0);
    char *pinned = *h;
    // Growing could move the block, so it is refused while the handle is locked. sysmem_lockhandle
    // returns the previous state: 0 on the lock, 1 on the unlock.
    EXPECT_NE(sysmem_resizehandle(h, 1 << 20), QOR_ERR_NONE);
    EXPECT_EQ(*h, pinned);
    EXPECT_EQ(sysmem_lockhandle(h, 0), 1);
    EXPECT_EQ(sysmem_resizehandle(h, 1 << 20), QOR_ERR_NONE);
    EXPECT_EQ(sysmem_handlesize(h), 1 << 20);
    sysmem_freehandle(h);
    EXPECT_EQ(sysmem_newptr(-1), nullptr);
}

} // namespace
