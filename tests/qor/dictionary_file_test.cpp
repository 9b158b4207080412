// Dictionary files: what is written reads back, and malformed, truncated or
// oversized input is refused.
#include "qor/qor.h"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

qor_symbol *S(const char *s)
{
    return gensym(s);
}

// Frees its dictionary on leaving scope, even when an ASSERT returns early, and accepts null for a
// read that failed. It must not be copied, since both copies would free the same dictionary.
struct dict_ptr {
    qor_dictionary *d = nullptr;
    ~dict_ptr()
    {
        if (d)
            object_free(d);
    }
};

std::string text_of(qor_dictionary *d)
{
    char *t = nullptr;
    long n = 0;
    // EXPECT is used because ASSERT needs a function that returns nothing. If the write fails, t
    // may still be null, which the next line turns into an empty start.
    EXPECT_EQ(qor_dictionary_write_text(d, &t, &n), QOR_ERR_NONE);
    std::string s(t ? t : "", size_t(n));
    sysmem_freeptr(t);
    return s;
}

// Every kind of value, odd keys and texts, and nested dictionaries.
qor_dictionary *sample()
{
    qor_dictionary *d = dictionary_new();
    // This is -(2^53 + 1), which a double cannot hold exactly, so a detour through floating point
    // on the way would change it.
    dictionary_appendlong(d, S("count"), -9007199254740993LL);
    dictionary_appendfloat(d, S("tenth"), 0.1);
    // The text contains a line break, a colon, braces and spaces, the same characters the format
    // uses for its own structure, so a reader that split on them would fail.
    dictionary_appendsym(d, S("with spaces"), S("a b\nc:} {"));
    dictionary_appendsym(d, S(""), S(""));
    qor_atom mixed[4];
    atom_setlong(mixed, 1);
    atom_setfloat(mixed + 1, 1e300);
    atom_setsym(mixed + 2, S("7:seven"));
    // Negative zero equals zero in a comparison, so its sign is easily lost in writing; likewise
    // "7:seven" above imitates a length prefix.
    atom_setfloat(mixed + 3, -0.0);
    dictionary_appendatoms(d, S("mixed"), 4, mixed);
    dictionary_appendatoms(d, S("none"), 0, nullptr);
    qor_dictionary *inner = dictionary_new();
    dictionary_appendsym(inner, S("k"), S("v"));
    qor_dictionary *deeper = dictionary_new();
    dictionary_appenddictionary(inner, S("deeper"), deeper);
    // Once appended, a nested dictionary belongs to the outer one. The caller frees just d.
    dictionary_appenddictionary(d, S("inner"), inner);
    return d;
}

TEST(DictionaryFile, WhatIsWrittenReadsBackInOrderWithEveryValue)
{
    test::temp_folder folder;
    short path = 0;
    char name[QOR_MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompotentialpathname(folder.file("m.vxlmtl").c_str(), &path, name), 0);
    dict_ptr written{sample()};
    ASSERT_EQ(dictionary_write(written.d, name, path), QOR_ERR_NONE);
    dict_ptr read;
    ASSERT_EQ(dictionary_read(name, path, &read.d), QOR_ERR_NONE);
    ASSERT_NE(read.d, nullptr);
    // Comparing the written texts covers the order, the types and the values of all entries at
    // once, nested ones included; the checks after it look at single values.
    EXPECT_EQ(text_of(read.d), text_of(written.d));

    long n = 0;
    qor_symbol **keys = nullptr;
    ASSERT_EQ(dictionary_getkeys(read.d, &n, &keys), QOR_ERR_NONE);
    ASSERT_EQ(n, 7);
    EXPECT_EQ(keys[2], S("with spaces"));
    sysmem_freeptr(keys);
    qor_atom_long l = 0;
    double f = 0;
    qor_symbol *s = nullptr;
    EXPECT_EQ(dictionary_getlong(read.d, S("count"), &l), QOR_ERR_NONE);
    EXPECT_EQ(l, -9007199254740993LL);
    EXPECT_EQ(dictionary_getfloat(read.d, S("tenth"), &f), QOR_ERR_NONE);
    EXPECT_EQ(f, 0.1);
    EXPECT_EQ(dictionary_getsym(read.d, S("with spaces"), &s), QOR_ERR_NONE);
    EXPECT_EQ(s, S("a b\nc:} {"));
    qor_dictionary *inner = nullptr, *deeper = nullptr;
    // The inner dictionaries still belong to read and are not freed here.
    ASSERT_EQ(dictionary_getdictionary(read.d, S("inner"), &inner), QOR_ERR_NONE);
    EXPECT_EQ(dictionary_getdictionary(inner, S("deeper"), &deeper), QOR_ERR_NONE);
    EXPECT_EQ(dictionary_getentrycount(deeper), 0);

    // A missing file, and a value that cannot be written.
    dict_ptr none;
    EXPECT_NE(dictionary_read("absent.vxlmtl", path, &none.d), QOR_ERR_NONE);
    EXPECT_EQ(none.d, nullptr);
    qor_atom obj;
    // An object atom is a pointer into this process, which has no form in the file, so the write
    // is refused.
    atom_setobj(&obj, written.d);
    dict_ptr holder{dictionary_new()};
    dictionary_appendatoms(holder.d, S("object"), 1, &obj);
    EXPECT_EQ(dictionary_write(holder.d, "object.vxlmtl", path), QOR_ERR_GENERIC);
}

TEST(DictionaryFile, MalformedTruncatedAndOversizedInputIsRefused)
{
    dict_ptr d{sample()};
    const std::string good = text_of(d.d);
    // Every cut of a good text is refused.
    for (size_t n = 0; n + 1 < good.size(); ++n) { // the last cut only drops the closing line break
        dict_ptr r;
        ASSERT_NE(qor_dictionary_read_text(good.data(), long(n), &r.d), QOR_ERR_NONE) << n;
        // A refused read must leave the pointer null, or dict_ptr would free a half-built
        // dictionary.
        EXPECT_EQ(r.d, nullptr);
    }
    const std::string head = "qordict 1\n";
    std::string deep = head;
    // The loop opens MAX_DEPTH + 2 levels and the innermost braces add one more, so the text is
    // well formed but nested beyond the limit.
    for (int i = 0; i <= QOR_DICTIONARY_MAX_DEPTH + 1; ++i)
        deep += "{ k 1:a 1 d ";
    deep += "{ }";
    for (int i = 0; i <= QOR_DICTIONARY_MAX_DEPTH + 1; ++i)
        deep += " }";
    // Each text breaks one rule, among them the version, trailing text, a number with a letter in
    // it, one too large for 64 bits, a count that does not match the values, and a length longer
    // than the text. The entry with an embedded zero is built with an explicit size of 13, as the
    // literal would otherwise end at the zero.
    const std::string bad[] = {
        "",
        "qordict 2\n{ }",
        head + "{ } extra",
        head + "{ k 3:abc 1 l 12x }",
        head + "{ k 3:abc 1 l 99999999999999999999 }",
        head + "{ k 3:abc 1 f one }",
        head + "{ k 3:abc 1 x 1 }",
        head + "{ k 3:abc 1000000000000 l 1 }",
        head + "{ k 3:abc -1 }",
        head + "{ k 99:abc 0 }",
        head + "{ k 3:abc 1 s 5:ab }",
        head + std::string("{ k 3:a\0c 0 }", 13),
        head + "{ k 3:abc 2 d { } }",
        head + "{ q }",
        deep,
    };
    for (const std::string &text : bad) {
        dict_ptr r;
        EXPECT_NE(qor_dictionary_read_text(text.data(), long(text.size()), &r.d), QOR_ERR_NONE) << text;
        EXPECT_EQ(r.d, nullptr);
    }
    dict_ptr r;
    EXPECT_EQ(qor_dictionary_read_text(head.c_str(), -1, &r.d), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(qor_dictionary_read_text(nullptr, 0, &r.d), QOR_ERR_INVALID_PTR);
    // The stated length is checked first: head is just 10 bytes long, so reading that far would
    // run past its end.
    EXPECT_EQ(qor_dictionary_read_text(head.c_str(), QOR_DICTIONARY_MAX_BYTES + 1, &r.d), QOR_ERR_GENERIC);

    // A file past the size limit is refused before it is read.
    test::temp_folder folder;
    const std::string big = folder.write("big.vxlmtl", head + "{ }");
    // The file starts with valid text and is then stretched to one byte over the limit, so its
    // size is the reason for the refusal.
    std::filesystem::resize_file(big, QOR_DICTIONARY_MAX_BYTES + 1);
    short path = 0;
    char name[QOR_MAX_FILENAME_CHARS];
    ASSERT_EQ(path_frompotentialpathname(big.c_str(), &path, name), 0);
    EXPECT_NE(dictionary_read(name, path, &r.d), QOR_ERR_NONE);
    EXPECT_EQ(r.d, nullptr);
}

TEST(DragRecords, AMatchingRoleRegistersTheDropMessage)
{
    qor_drag *drag = qor_drag_new(S("material"), "/tmp/m.vxlmtl");
    // A match returns 1, while another role or a null drag returns 0.
    EXPECT_EQ(drag_matchrole(drag, S("material"), 0), 1);
    EXPECT_EQ(drag_matchrole(drag, S("patcher"), 0), 0);
    EXPECT_EQ(drag_matchrole(nullptr, S("material"), 0), 0);
    // An int serves as the receiver because registration just needs an address to file the message
    // under.
    int receiver = 0;
    EXPECT_EQ(drag_addreceiver(drag, &receiver, S("first")), QOR_ERR_NONE);
    EXPECT_EQ(drag_addreceiver(drag, &receiver, S("second")), QOR_ERR_NONE);
    // Registering the same receiver again replaces its message, so the second one is found.
    EXPECT_EQ(qor_drag_message(drag, &receiver), S("second"));
    EXPECT_EQ(drag_addreceiver(drag, nullptr, S("x")), QOR_ERR_INVALID_PTR);
    EXPECT_EQ(qor_drag_drop(drag), 0); // the receiver is no live object
    qor_drag_free(drag);
}

} // namespace
