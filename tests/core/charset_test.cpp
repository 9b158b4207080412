// The character-set converter and the decoder of UTF-8 into Mac Roman.
#include "support/console_capture.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Runs the converter both through messages sent by symbol and through the direct C calls, and
// compares the resulting bytes with tables of literals. The helper make builds a converter from
// two encoding names, and convert wraps a whole cycle of create, convert and free, turning a
// failure into nullopt so that a table row can hold either bytes or a refusal. The console member
// collects what is posted during a test, so the loops that check error lines clear it at the start
// of each row.
class Charset : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initialize(); }

    static vxl_charset_converter *make(const char *from, const char *to)
    {
        // A null name travels on as a null symbol and is not given to gensym, so a test can leave
        // out either encoding; the constructor then answers null.
        return static_cast<vxl_charset_converter *>(vxl_object_new(
            gensym("vxl_charset_converter"), from ? gensym(from) : nullptr, to ? gensym(to) : nullptr));
    }

    // The converted bytes, or nothing when the conversion failed.
    static std::optional<std::string> convert(const char *from, const char *to, const std::string &in)
    {
        vxl_charset_converter *x = make(from, to);
        if (!x)
            return std::nullopt;
        char *out = nullptr;
        long n = 0;
        // The message answers a pointer-sized value, so the error code is cast back from it and
        // the byte count is cast to a pointer to travel as an argument.
        auto e = reinterpret_cast<vxl_err>(vxl_object_method(x, gensym("convert"), in.data(),
                                                             reinterpret_cast<void *>(in.size()), &out, &n));
        // Freed before the code is looked at, so both returns below release it. The output buffer
        // is separate memory and outlives the converter.
        vxl_object_free(x);
        if (e != VXL_ERR_NONE)
            return std::nullopt;
        // The length must come from n: "A" in UTF-16BE is 00 41, and a string built from the
        // pointer alone would end at the first byte.
        std::string s(out, size_t(n));
        sysmem_freeptr(out);
        return s;
    }

    test::console_capture console;
};

TEST_F(Charset, AcceptsExactlyTheEightEncodings)
{
    const struct {
        const char *symbol;
        const char *iconv_name; // null: refused
    } rows[] = {
        {"utf-8", "UTF-8"},           {"utf-16", "UTF-16BE"},    {"iso-8859-1", "ISO-8859-1"},
        {"us-ascii", "US-ASCII"},     {"ms-ansi", "MS-ANSI"},    {"macroman", "MACINTOSH"},
        {"utf-16be", "UTF-16BE"},     {"utf-16le", "UTF-16LE"},  {"UTF-8", nullptr},
        {"MACROMAN", nullptr},        {"latin1", nullptr},       {"", nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.symbol);
        qor_symbol *s = gensym(r.symbol);
        const char *name = vxl_charset_encoding_sym2enc(s);
        // EXPECT_STREQ takes two nulls as equal, so refused rows need no branch here. Case
        // matters: "utf-8" is accepted and "UTF-8" is not.
        EXPECT_STREQ(name, r.iconv_name);
        EXPECT_EQ(vxl_charset_encoding_checkvalid(s), r.iconv_name ? s : nullptr);
        console.lines.clear();
        vxl_charset_converter *x = make(r.symbol, "utf-8");
        EXPECT_EQ(x != nullptr, r.iconv_name != nullptr);
        if (x) {
            // The object stores the iconv name, not the symbol it was given: "macroman" is kept as
            // "MACINTOSH".
            EXPECT_STREQ(x->from, r.iconv_name);
            EXPECT_STREQ(x->to, "UTF-8");
            vxl_object_free(x);
        } else {
            EXPECT_EQ(console.texts(QOR_CONSOLE_ERROR),
                      std::vector<std::string>{
                          "vxl.charset: could not create new converter (bad or no character set supplied)"});
        }
    }
    EXPECT_EQ(make(nullptr, "utf-8"), nullptr);
    EXPECT_EQ(make("utf-8", nullptr), nullptr);
}

TEST_F(Charset, ConvertsBetweenEncodings)
{
    // One letter shows the encodings apart: e acute is C3 A9 in UTF-8, 00 E9 in UTF-16BE, E9 00 in
    // UTF-16LE and 8E in Mac Roman. The UTF-16 rows expect exactly four bytes, so no byte order
    // mark is written.
    const struct {
        const char *from, *to;
        std::string in;
        std::optional<std::string> out; // nothing: 'EROR' and the conversion message
    } rows[] = {
        {"utf-8", "macroman", "caf\xC3\xA9", "caf\x8E"},
        {"macroman", "utf-8", "caf\x8E", "caf\xC3\xA9"},
        {"utf-8", "utf-16", "A\xC3\xA9", std::string("\0A\0\xE9", 4)},
        {"utf-8", "utf-16be", "A\xC3\xA9", std::string("\0A\0\xE9", 4)},
        {"utf-8", "utf-16le", "A\xC3\xA9", std::string("A\0\xE9\0", 4)},
        {"macroman", "iso-8859-1", "\x8E", "\xE9"},
        {"ms-ansi", "utf-8", "\x80", "\xE2\x82\xAC"},
        {"utf-8", "us-ascii", "plain", "plain"},
        {"utf-8", "us-ascii", "caf\xC3\xA9", std::nullopt},
        {"utf-8", "macroman", "\xE6\x97\xA5", std::nullopt}, // a CJK ideograph
        {"utf-8", "macroman", "\xC3", std::nullopt},         // cut short
        {"utf-8", "macroman", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.from) + " to " + r.to + ": " + r.in);
        console.lines.clear();
        EXPECT_EQ(convert(r.from, r.to, r.in), r.out);
        if (!r.out) {
            auto errors = console.texts(QOR_CONSOLE_ERROR);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], "vxl.charset: error -1 converting character encodings");
        }
    }
}

TEST_F(Charset, RefusesMissingArguments)
{
    vxl_charset_converter *x = make("utf-8", "macroman");
    ASSERT_NE(x, nullptr);
    char *out = nullptr;
    long n = 0;
    // Each of these five calls spoils one argument; a length of 0 counts as missing too. The null
    // check on out afterwards shows that a refused call leaves the result pointer alone.
    EXPECT_EQ(vxl_charset_convert(x, "abc", 0, &out, &n), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_charset_convert(x, nullptr, 3, &out, &n), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_charset_convert(x, "abc", 3, nullptr, &n), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_charset_convert(x, "abc", 3, &out, nullptr), VXL_ERR_GENERIC);
    EXPECT_EQ(vxl_charset_convert(nullptr, "abc", 3, &out, &n), VXL_ERR_GENERIC);
    EXPECT_EQ(out, nullptr);
    // A handle opened again still converts.
    EXPECT_NE(vxl_charset_converter_initialize(x), nullptr);
    EXPECT_EQ(vxl_charset_convert(x, "\xC3\xA9", 2, &out, &n), VXL_ERR_NONE);
    EXPECT_EQ(std::string(out, size_t(n)), "\x8E");
    sysmem_freeptr(out);
    vxl_object_free(x);
}

// Every Mac Roman byte has a UTF-8 form and comes back from it: the writer
// relies on this for documents in UTF-8 and UTF-16.
TEST_F(Charset, EveryMacRomanByteRoundTripsThroughUnicode)
{
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += char(c);
    for (const char *encoding : {"utf-8", "utf-16"}) {
        SCOPED_TRACE(encoding);
        std::optional<std::string> wide = convert("macroman", encoding, all);
        ASSERT_TRUE(wide);
        EXPECT_EQ(convert(encoding, "macroman", *wide), all);
    }
}

TEST_F(Charset, DecodingIntoMacRomanSubstitutesWhatItCannotHold)
{
    const struct {
        const char *what;
        std::string in, out;
    } rows[] = {
        {"ascii", "plain text", "plain text"},
        {"e acute", "caf\xC3\xA9", "caf\x8E"},
        {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC!", "?" "?!"},
        {"emoji", "a\xF0\x9F\x98\x80" "b", "a?b"},
        {"stray continuation", "a\x80" "b", "a?b"},
        {"invalid lead", "a\xFF" "b", "a?b"},
        {"cut short at the end", "ab\xE6\x97", "ab?"},
        {"cut short inside", "a\xE6\x97" "b", "a?b"},
        {"empty", "", ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        char *out = nullptr;
        // Starts at -1 so that the empty row proves the call wrote a length of 0.
        long n = -1;
        ASSERT_EQ(vxl_charset_utf8_to_macroman(r.in.data(), long(r.in.size()), '?', &out, &n), VXL_ERR_NONE);
        EXPECT_EQ(std::string(out, size_t(n)), r.out);
        // A zero follows the counted bytes, even for empty input, so the buffer also works as a C
        // string.
        EXPECT_EQ(out[n], 0);
        sysmem_freeptr(out);
    }
    EXPECT_TRUE(console.lines.empty());
}

} // namespace
