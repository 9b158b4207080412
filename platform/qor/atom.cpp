// Symbols and atoms.
#include "internal.hpp"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// Interns symbols and builds, reads, prints and parses atoms, the tagged values that messages and
// attributes carry. Symbol text goes through one table under a mutex, so equal text gives the same
// pointer and symbols can be compared by address. The setters write tag and payload together; the
// getters check the tag first and give zero or null for a kind they do not convert. atom_setparse
// turns text into atoms through parse_number and gensym, and atom_gettext goes the other way
// through append_atom.
struct symbol_table {
    std::mutex lock;
    std::unordered_map<std::string_view, qor_symbol *> map;
};

symbol_table &symbols()
{
    static symbol_table *table = new symbol_table; // lives until the process ends
    return *table;
}

qor_symbol *intern(std::string_view text, bool *made)
{
    symbol_table &t = symbols();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.map.find(text);
    if (it != t.map.end()) {
        if (made)
            *made = false;
        return it->second;
    }
    // The map's key views this copy, not the caller's text, so the copy must stay allocated and
    // unchanged for as long as the symbol is in the table.
    char *copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = 0;
    auto *s = new qor_symbol{copy, nullptr};
    t.map.emplace(std::string_view(copy, text.size()), s);
    if (made)
        *made = true;
    return s;
}

bool needs_quotes(const char *s)
{
    // An empty name would otherwise print as nothing at all, and the characters tested below would
    // split the word or open a quoted one when atom_setparse reads it.
    if (!*s)
        return true;
    for (; *s; ++s)
        if (std::isspace(static_cast<unsigned char>(*s)) || *s == ';' || *s == ',' || *s == '"')
            return true;
    return false;
}

// Floats always carry a decimal point, so that their text reads back as a float.
void format_float(std::string &out, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    out += buf;
    // 3.0 prints as "3" and becomes "3.", while 1e20 prints as "1e+20" and is left alone, as are
    // infinities and NaN.
    if (std::isfinite(v) && !std::strpbrk(buf, ".e"))
        out += '.';
}

void append_atom(std::string &out, const qor_atom &a, long flags)
{
    char buf[64];
    switch (a.a_type) {
    case QOR_A_LONG:
        std::snprintf(buf, sizeof buf, "%" PRId64, a.a_w.w_long);
        out += buf;
        break;
    case QOR_A_FLOAT:
        format_float(out, a.a_w.w_float);
        break;
    case QOR_A_SYM: {
        const char *name = a.a_w.w_sym ? a.a_w.w_sym->s_name : "";
        if (!(flags & QOR_GETTEXT_NO_QUOTE) && needs_quotes(name)) {
            out += '"';
            for (const char *p = name; *p; ++p) {
                // atom_setparse drops a backslash and keeps the character after it, so a quote or
                // a backslash inside the name needs one in front.
                if (*p == '"' || *p == '\\')
                    out += '\\';
                out += *p;
            }
            out += '"';
        } else {
            out += name;
        }
        break;
    }
    case QOR_A_OBJ:
        std::snprintf(buf, sizeof buf, "<object %p>", a.a_w.w_obj);
        out += buf;
        break;
    case QOR_A_SEMI:
        out += ';';
        break;
    case QOR_A_COMMA:
        out += ',';
        break;
    case QOR_A_DOLLAR:
        std::snprintf(buf, sizeof buf, "$%" PRId64, a.a_w.w_long);
        out += buf;
        break;
    default:
        break;
    }
}

// A word is a number only when all of it parses.
bool parse_number(const std::string &w, qor_atom *a)
{
    if (w.empty())
        return false;
    const char *s = w.c_str();
    char *end = nullptr;
    errno = 0;
    long long l = std::strtoll(s, &end, 10);
    // An integer too large for 64 bits sets errno, so it is not taken here and goes on to strtod
    // as a float. 12 is taken as a long; 1.5 stops at the point and also moves on.
    if (*end == 0 && errno == 0) {
        atom_setlong(a, l);
        return true;
    }
    char c = s[0] == '-' || s[0] == '+' ? s[1] : s[0];
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.'))
        return false; // "inf", "nan" and similar words stay symbols
    errno = 0;
    double d = std::strtod(s, &end);
    if (*end == 0 && end != s) {
        atom_setfloat(a, d);
        return true;
    }
    return false;
}

} // namespace

extern "C" {

QOR_API qor_symbol *gensym(const char *text)
{
    return intern(text ? text : "", nullptr);
}

QOR_API qor_symbol *symbol_unique(void)
{
    static std::atomic<unsigned long> counter{0};
    // Tries u000000001, u000000002 and so on until intern reports a new symbol, so a name that was
    // already interned through gensym is passed over.
    for (;;) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "u%09lu", counter.fetch_add(1) + 1);
        bool made = false;
        qor_symbol *s = intern(buf, &made);
        if (made)
            return s;
    }
}

QOR_API qor_err atom_setlong(qor_atom *a, qor_atom_long v)
{
    if (!a)
        return QOR_ERR_INVALID_PTR;
    a->a_type = QOR_A_LONG;
    a->a_w.w_long = v;
    return QOR_ERR_NONE;
}

QOR_API qor_err atom_setfloat(qor_atom *a, double v)
{
    if (!a)
        return QOR_ERR_INVALID_PTR;
    a->a_type = QOR_A_FLOAT;
    a->a_w.w_float = v;
    return QOR_ERR_NONE;
}

QOR_API qor_err atom_setsym(qor_atom *a, qor_symbol *s)
{
    if (!a)
        return QOR_ERR_INVALID_PTR;
    a->a_type = QOR_A_SYM;
    a->a_w.w_sym = s ? s : gensym("");
    return QOR_ERR_NONE;
}

QOR_API qor_err atom_setobj(qor_atom *a, void *o)
{
    if (!a)
        return QOR_ERR_INVALID_PTR;
    a->a_type = QOR_A_OBJ;
    a->a_w.w_obj = o;
    return QOR_ERR_NONE;
}

QOR_API qor_err atom_setdollar(qor_atom *a, qor_atom_long n)
{
    if (!a)
        return QOR_ERR_INVALID_PTR;
    a->a_type = QOR_A_DOLLAR;
    a->a_w.w_long = n;
    return QOR_ERR_NONE;
}

QOR_API qor_atom_long atom_getlong(const qor_atom *a)
{
    if (!a)
        return 0;
    if (a->a_type == QOR_A_LONG)
        return a->a_w.w_long;
    if (a->a_type == QOR_A_FLOAT) {
        double v = a->a_w.w_float;
        // Out-of-range and NaN floats would be undefined to convert.
        if (std::isnan(v))
            return 0;
        // As a double this constant rounds up to 2 to the power 63, so that value and anything
        // above it is pinned to the largest long. Values within range lose their fraction: -2.7
        // gives -2.
        if (v >= 9223372036854775807.0)
            return INT64_MAX;
        if (v <= -9223372036854775808.0)
            return INT64_MIN;
        return static_cast<qor_atom_long>(v);
    }
    return 0;
}

QOR_API double atom_getfloat(const qor_atom *a)
{
    if (!a)
        return 0;
    if (a->a_type == QOR_A_FLOAT)
        return a->a_w.w_float;
    if (a->a_type == QOR_A_LONG)
        return static_cast<double>(a->a_w.w_long);
    return 0;
}

QOR_API qor_symbol *atom_getsym(const qor_atom *a)
{
    return a && a->a_type == QOR_A_SYM ? a->a_w.w_sym : nullptr;
}

QOR_API void *atom_getobj(const qor_atom *a)
{
    return a && a->a_type == QOR_A_OBJ ? a->a_w.w_obj : nullptr;
}

QOR_API long atom_getcharfix(const qor_atom *a)
{
    // Clamps instead of wrapping: 300 gives 255 and -5 gives 0.
    qor_atom_long v = atom_getlong(a);
    return v < 0 ? 0 : v > 255 ? 255 : static_cast<long>(v);
}

QOR_API qor_err atom_alloc_array(long size, long *count, qor_atom **atoms, char *alloc)
{
    if (!count || !atoms || size < 0)
        return QOR_ERR_INVALID_PTR;
    if (alloc)
        *alloc = 0;
    // An array that is large enough is reused with its old atoms in place and *alloc left at 0.
    // Otherwise a zeroed array is made and *alloc becomes 1; the old pointer is then overwritten,
    // not freed, so a caller that owns it must keep its own copy.
    if (*count >= size && *atoms && *count > 0) {
        *count = size;
        return QOR_ERR_NONE;
    }
    auto *a = static_cast<qor_atom *>(sysmem_newptrclear(size > 0 ? size * long(sizeof(qor_atom)) : 1));
    if (!a) {
        *count = 0;
        return QOR_ERR_OUT_OF_MEM;
    }
    *atoms = a;
    *count = size;
    if (alloc)
        *alloc = 1;
    return QOR_ERR_NONE;
}

QOR_API qor_err atom_gettext(long count, const qor_atom *atoms, long *size, char **text, long flags)
{
    if (!size || !text || (count > 0 && !atoms))
        return QOR_ERR_INVALID_PTR;
    std::string out;
    for (long i = 0; i < count; ++i) {
        const qor_atom &a = atoms[i];
        // Separators attach to the atom before them, so a, a comma and b print as "a, b".
        if (i > 0 && a.a_type != QOR_A_SEMI && a.a_type != QOR_A_COMMA)
            out += ' ';
        append_atom(out, a, flags);
    }
    // Without a buffer or a size, a new buffer is allocated for the caller to free, and *size
    // becomes its length with the closing zero.
    if (!*text || *size <= 0) {
        char *buf = static_cast<char *>(sysmem_newptr(long(out.size()) + 1));
        if (!buf)
            return QOR_ERR_OUT_OF_MEM;
        std::memcpy(buf, out.c_str(), out.size() + 1);
        *text = buf;
        *size = long(out.size()) + 1;
        return QOR_ERR_NONE;
    }
    // A caller's buffer is cut to fit and the call still succeeds: with a size of 4, "hello"
    // becomes "hel".
    size_t n = std::min(out.size(), size_t(*size - 1));
    std::memcpy(*text, out.data(), n);
    (*text)[n] = 0;
    return QOR_ERR_NONE;
}

QOR_API qor_err atom_setparse(long *count, qor_atom **atoms, const char *text)
{
    if (!count || !atoms)
        return QOR_ERR_INVALID_PTR;
    std::vector<qor_atom> out;
    const char *p = text ? text : "";
    while (*p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (std::isspace(c)) {
            ++p;
            continue;
        }
        qor_atom a{};
        if (c == ';' || c == ',') {
            a.a_type = c == ';' ? QOR_A_SEMI : QOR_A_COMMA;
            out.push_back(a);
            ++p;
            continue;
        }
        std::string word;
        bool quoted = false;
        if (c == '"') {
            quoted = true;
            // A backslash takes the next character literally, so an escaped quote does not end the
            // word; a quote left open runs to the end of the text.
            for (++p; *p && *p != '"'; ++p) {
                if (*p == '\\' && p[1])
                    ++p;
                word += *p;
            }
            if (*p == '"')
                ++p;
        } else {
            for (; *p && !std::isspace(static_cast<unsigned char>(*p)) && *p != ';' && *p != ','; ++p) {
                if (*p == '\\' && p[1])
                    ++p;
                word += *p;
            }
        }
        // Quoted words skip the number tests, so "12" in quotes is a symbol while a bare 12 is a
        // long. $2 becomes a dollar atom, but a lone $ stays a symbol.
        if (quoted) {
            atom_setsym(&a, gensym(word.c_str()));
        } else if (word.size() > 1 && word[0] == '$' &&
                   word.find_first_not_of("0123456789", 1) == std::string::npos) {
            atom_setdollar(&a, std::strtoll(word.c_str() + 1, nullptr, 10));
        } else if (!parse_number(word, &a)) {
            atom_setsym(&a, gensym(word.c_str()));
        }
        out.push_back(a);
    }
    // The spare slot keeps the request above zero bytes, so empty text still gives an allocated
    // array, with a count of 0.
    auto *arr = static_cast<qor_atom *>(sysmem_newptr(long((out.size() + 1) * sizeof(qor_atom))));
    if (!arr) {
        *count = 0;
        *atoms = nullptr;
        return QOR_ERR_OUT_OF_MEM;
    }
    if (!out.empty())
        std::memcpy(arr, out.data(), out.size() * sizeof(qor_atom));
    *count = long(out.size());
    *atoms = arr;
    return QOR_ERR_NONE;
}

} // extern "C"
