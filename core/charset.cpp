// The character-set converter over glibc's iconv.
#include "core/class_spec.hpp"
#include "vexil/charset.h"
#include "vexil/error.h"
#include "vexil/object.h"

#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>

namespace {

// Every converter calls iconv through these, set once by vxl_charset_init.
iconv_t (*iconv_open_fn)(const char *, const char *) = iconv_open;
// These start out as the real functions, so vxl_charset_utf8_to_macroman, which needs neither the
// symbols nor the class, works before vxl_charset_init has run.
size_t (*iconv_fn)(iconv_t, char **, size_t *, char **, size_t *) = iconv;
int (*iconv_close_fn)(iconv_t) = iconv_close;

// Null until vxl_charset_init makes it; vxl_charset_converter_new allocates its instances from it.
qor_class *converter_class = nullptr;

// glibc refuses "MACROMAN"; its name for Mac Roman is "MACINTOSH".
struct encoding {
    // The spelling callers use.
    const char *symbol;
    // The spelling iconv is given. It is a string literal, so converters can keep the pointer
    // without copying or freeing it.
    const char *iconv_name;
    // Filled by vxl_charset_init; before that no lookup finds a row.
    qor_symbol *sym;
};
// Plain "utf-16" means big-endian here. Naming the byte order also keeps glibc from putting a byte
// order mark in front of the output, as it does for "UTF-16".
encoding encodings[] = {
    {"utf-8", "UTF-8", nullptr},         {"utf-16", "UTF-16BE", nullptr},
    {"iso-8859-1", "ISO-8859-1", nullptr}, {"us-ascii", "US-ASCII", nullptr},
    {"ms-ansi", "MS-ANSI", nullptr},     {"macroman", "MACINTOSH", nullptr},
    {"utf-16be", "UTF-16BE", nullptr},   {"utf-16le", "UTF-16LE", nullptr},
};

// Compares symbol pointers, not text, which works because gensym gives one symbol per spelling.
// The match is therefore exact: "UTF-8" in capitals finds nothing.
const encoding *find_encoding(qor_symbol *s)
{
    // Before vxl_charset_init the rows hold null symbols, and a null argument would match the
    // first of them.
    if (!s)
        return nullptr;
    for (const encoding &e : encodings)
        if (e.sym == s)
            return &e;
    return nullptr;
}

// iconv_open signals failure with -1 cast to a handle. Null counts as failed too, because a
// converter's cd uses null for "no handle".
bool handle_failed(iconv_t cd)
{
    return !cd || cd == reinterpret_cast<iconv_t>(-1);
}

// Bytes a UTF-8 sequence claims by its first byte; 1 for a byte that starts none.
size_t utf8_sequence_length(unsigned char c)
{
    // 0xE4 gives 3 and 0xC3 gives 2. Continuation bytes, 0xC0, 0xC1 and anything above 0xF4 cannot
    // begin a sequence and give 1; 0xF5, for example, misses this test and falls out of the next
    // one with 1.
    if (c >= 0xF0 && c <= 0xF4)
        return 4;
    if (c >= 0xE0)
        return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2)
        return 2;
    return 1;
}

} // namespace

extern "C" {

VXL_API vxl_charset_converter *vxl_charset_converter_new(qor_symbol *from, qor_symbol *to)
{
    const encoding *f = find_encoding(from), *t = find_encoding(to);
    if (!f || !t) {
        vxl_object_error(nullptr, "vxl.charset: could not create new converter (bad or no character set supplied)");
        return nullptr;
    }
    auto *x = static_cast<vxl_charset_converter *>(vxl_object_alloc(converter_class));
    if (!x)
        return nullptr;
    // Both names point into the static table, so they outlive the converter.
    x->from = f->iconv_name;
    x->to = t->iconv_name;
    vxl_charset_converter_initialize(x);
    // The test is on cd and not on the call's result, because initialize hands back what
    // iconv_open gave, which on failure is not null.
    if (!x->cd) {
        vxl_object_error(nullptr, "vxl.charset: could not create new converter (error initializing converter)");
        vxl_object_free(x);
        return nullptr;
    }
    return x;
}

// Closes only the iconv handle. Clearing cd afterwards keeps a second call from closing it twice.
VXL_API void vxl_charset_converter_free(vxl_charset_converter *x)
{
    if (x && x->cd)
        iconv_close_fn(static_cast<iconv_t>(x->cd));
    if (x)
        x->cd = nullptr;
}

VXL_API void *vxl_charset_converter_initialize(vxl_charset_converter *x)
{
    if (!x)
        return nullptr;
    // On entry cd must be null or an open handle. An open one is closed first, so the call can be
    // repeated after from or to has changed.
    if (x->cd)
        iconv_close_fn(static_cast<iconv_t>(x->cd));
    x->cd = nullptr;
    if (!x->from || !x->to)
        return nullptr;
    // iconv_open takes the target first and the source second.
    iconv_t cd = iconv_open_fn(x->to, x->from);
    x->cd = handle_failed(cd) ? nullptr : cd;
    return cd;
}

VXL_API vxl_err vxl_charset_convert(vxl_charset_converter *x, const char *in, long inlength, char **out,
                                    long *outlength)
{
    // Empty input is refused here, while vxl_charset_utf8_to_macroman accepts it.
    if (!x || !in || inlength <= 0 || !out || !outlength || !x->from || !x->to || !x->cd)
        return VXL_ERR_GENERIC;
    // Keeps the multiplication below from overflowing.
    if (inlength > LONG_MAX / 4) {
        vxl_object_error(nullptr, "vxl.charset: memory error allocating temporary character buffer");
        return VXL_ERR_OUT_OF_MEM;
    }
    // Four output bytes for each input byte cover the widest growth: a Mac Roman bullet is one
    // byte and becomes three in UTF-8. An input of 10 bytes gets room for 40.
    long room = inlength * 4;
    char *temp = static_cast<char *>(sysmem_newptr(room));
    if (!temp) {
        vxl_object_error(nullptr, "vxl.charset: memory error allocating temporary character buffer");
        return VXL_ERR_OUT_OF_MEM;
    }
    auto cd = static_cast<iconv_t>(x->cd);
    iconv_fn(cd, nullptr, nullptr, nullptr, nullptr); // each conversion starts in the initial state
    char *src = const_cast<char *>(in), *dst = temp;
    size_t srcleft = size_t(inlength), dstleft = size_t(room);
    size_t r = iconv_fn(cd, &src, &srcleft, &dst, &dstleft);
    // iconv answers -1 on an error and otherwise the number of characters it converted
    // irreversibly. Either one fails the call, so a lossy result is never handed out, and out and
    // outlength stay untouched.
    if (r != 0) {
        vxl_object_error(nullptr, "vxl.charset: error %d converting character encodings", int(r));
        sysmem_freeptr(temp);
        return VXL_ERR_GENERIC;
    }
    long made = long(dst - temp);
    // The result is copied into a block of its exact size, at least one byte so that there is a
    // block to return. No terminating zero is added: the caller must go by outlength, and owns the
    // block.
    char *result = static_cast<char *>(sysmem_newptr(made > 0 ? made : 1));
    if (!result) {
        vxl_object_error(nullptr, "vxl.charset: memory error allocating output character buffer");
        sysmem_freeptr(temp);
        return VXL_ERR_OUT_OF_MEM;
    }
    std::memcpy(result, temp, size_t(made));
    sysmem_freeptr(temp);
    *out = result;
    *outlength = made;
    return VXL_ERR_NONE;
}

VXL_API const char *vxl_charset_encoding_sym2enc(qor_symbol *s)
{
    const encoding *e = find_encoding(s);
    return e ? e->iconv_name : nullptr;
}

VXL_API qor_symbol *vxl_charset_encoding_checkvalid(qor_symbol *s)
{
    return find_encoding(s) ? s : nullptr;
}

VXL_API vxl_err vxl_charset_utf8_to_macroman(const char *in, long inlength, char substitute, char **out,
                                             long *outlength)
{
    // A length of 0 is allowed and yields just the terminating zero. LONG_MAX is refused because
    // one byte is added to the length below.
    if (!in || inlength < 0 || !out || !outlength || inlength == LONG_MAX)
        return VXL_ERR_GENERIC;
    // One Mac Roman byte per character: never longer than the input.
    char *result = static_cast<char *>(sysmem_newptr(inlength + 1));
    if (!result)
        return VXL_ERR_OUT_OF_MEM;
    iconv_t cd = iconv_open_fn("MACINTOSH", "UTF-8");
    if (handle_failed(cd)) {
        sysmem_freeptr(result);
        return VXL_ERR_GENERIC;
    }
    char *src = const_cast<char *>(in), *dst = result;
    // dstleft leaves out the extra byte, which stays reserved for the terminating zero.
    size_t srcleft = size_t(inlength), dstleft = size_t(inlength);
    // Each pass converts up to the next character that has no Mac Roman form, then puts the
    // substitute in its place. For the bytes 61 E4 B8 AD 62, the first pass writes "a" and stops
    // at E4, three bytes are skipped for one substitute, and the second pass writes "b": three
    // bytes in all.
    while (srcleft > 0) {
        if (iconv_fn(cd, &src, &srcleft, &dst, &dstleft) != size_t(-1))
            break;
        // EILSEQ is a malformed or unmappable character, EINVAL a sequence cut off by the end of
        // the input; both are replaced.
        if (errno != EILSEQ && errno != EINVAL)
            break; // E2BIG cannot happen: each character takes at most one byte
        // Skip the one character (or stray byte) iconv stopped at.
        size_t skip = utf8_sequence_length(static_cast<unsigned char>(*src));
        // The skip is cut short at the end of the input or at the first byte that is not a
        // continuation byte. In E4 B8 41 it drops from 3 to 2, so the "A" survives.
        for (size_t i = 1; i < skip; ++i)
            if (i >= srcleft || (static_cast<unsigned char>(src[i]) & 0xC0) != 0x80) {
                skip = i;
                break;
            }
        // At least one input byte goes for each substitute written, so the loop always advances
        // and the output cannot outgrow its buffer.
        src += skip;
        srcleft -= skip;
        *dst++ = substitute;
        --dstleft;
    }
    iconv_close_fn(cd);
    *dst = 0;
    *out = result;
    *outlength = long(dst - result);
    return VXL_ERR_NONE;
}

// Has to run before converters are made or encodings looked up, since it fills the table's symbols
// and makes the class.
VXL_API vxl_err vxl_charset_init(void)
{
    iconv_open_fn = iconv_open;
    iconv_fn = iconv;
    iconv_close_fn = iconv_close;
    for (encoding &e : encodings)
        e.sym = gensym(e.symbol);
    gensym("convert");
    gensym("vxl_charset_converter");
    static const vxl::method_row messages[] = {{"convert", QOR_METHOD(vxl_charset_convert)}};
    converter_class = vxl::make_class({"vxl_charset_converter", QOR_METHOD(vxl_charset_converter_new),
                                       QOR_METHOD(vxl_charset_converter_free), sizeof(vxl_charset_converter),
                                       QOR_A_CANT, messages});
    if (!converter_class)
        return VXL_ERR_OUT_OF_MEM;
    return vxl_class_register(converter_class);
}

} // extern "C"
