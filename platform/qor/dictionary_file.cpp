// Dictionaries written to and read from text, in memory or in files.
#include "internal.hpp"
#include "qor/dictionary_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Turns dictionaries into a line-based text and back. Writing walks the keys recursively and
// appends to one string, which is then handed over or saved; reading checks the header and runs a
// recursive descent over the bytes, building dictionaries as it goes. Both sides limit the nesting
// depth, and both fail as a whole instead of giving a partial result. The file functions only add
// input and output around the text functions, so the writer and the reader class must change
// together.
constexpr std::string_view header = "qordict 1\n";

// ---- writing ----

void put_string(std::string &out, const char *s)
{
    // The byte length goes in front, so spaces, braces and newlines in a name need no escaping:
    // abc becomes 3:abc.
    out += std::to_string(std::strlen(s));
    out += ':';
    out += s;
}

bool put_dictionary(std::string &out, const qor_dictionary *d, int depth);

// Writes a type letter, a space and the value. Atoms of any other type return false, which makes
// the whole write fail.
bool put_value(std::string &out, const qor_atom &a)
{
    char number[64];
    switch (a.a_type) {
    case QOR_A_LONG:
        out += "l " + std::to_string(atom_getlong(&a));
        return true;
    case QOR_A_FLOAT:
        // Seventeen significant digits are enough to bring back exactly the same double.
        std::snprintf(number, sizeof number, "%.17g", atom_getfloat(&a));
        out += "f ";
        out += number;
        return true;
    case QOR_A_SYM:
        out += "s ";
        put_string(out, atom_getsym(&a)->s_name);
        return true;
    default:
        return false;
    }
}

// Writes the key, the number of values and then one value per line. A key abc holding the integer
// 5 gives "k 3:abc 1", followed by " l 5" on the next line.
bool put_entry(std::string &out, const qor_dictionary *d, qor_symbol *key, int depth)
{
    out += "k ";
    put_string(out, key->s_name);
    qor_dictionary *child = nullptr;
    // Asked before the atoms, because a child also shows up there as an object atom that put_value
    // would refuse.
    if (dictionary_getdictionary(d, key, &child) == QOR_ERR_NONE) {
        out += " 1\n d ";
        return put_dictionary(out, child, depth + 1);
    }
    long count = 0;
    qor_atom *atoms = nullptr;
    if (dictionary_getatoms(d, key, &count, &atoms) != QOR_ERR_NONE)
        return false;
    out += ' ' + std::to_string(count) + '\n';
    for (long i = 0; i < count; ++i) {
        out += ' ';
        if (!put_value(out, atoms[i]))
            return false;
        out += '\n';
    }
    return true;
}

bool put_dictionary(std::string &out, const qor_dictionary *d, int depth)
{
    // Bounds the recursion, so nesting that is too deep fails instead of exhausting the stack.
    if (depth > QOR_DICTIONARY_MAX_DEPTH)
        return false;
    long count = 0;
    qor_symbol **keys = nullptr;
    if (dictionary_getkeys(d, &count, &keys) != QOR_ERR_NONE)
        return false;
    out += "{\n";
    bool ok = true;
    for (long i = 0; ok && i < count; ++i)
        ok = put_entry(out, d, keys[i], depth);
    // The key block is freed whether or not an entry failed. The brace that follows does no harm
    // then, since the caller discards the text.
    sysmem_freeptr(keys);
    out += "}\n";
    return ok;
}

// ---- reading ----

class reader {
public:
    // Keeps pointers into the caller's text, which must outlive the reader. No terminating NUL is
    // needed, as each read is checked against end_.
    reader(const char *text, size_t size) : p_(text), end_(text + size) {}

    // Needs the exact header at the very start, then one dictionary and nothing but white space
    // after it.
    qor_dictionary *document()
    {
        if (size_t(end_ - p_) < header.size() || std::string_view(p_, header.size()) != header)
            return nullptr;
        p_ += header.size();
        qor_dictionary *d = dictionary(0);
        skip_space();
        if (d && p_ != end_) { // something after the dictionary
            object_free(d);
            return nullptr;
        }
        return d;
    }

private:
    // p_ only moves forward. A failed step doesn't put it back, because any failure ends the whole
    // parse.
    const char *p_, *end_;

    void skip_space()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r'))
            ++p_;
    }
    bool expect(char c)
    {
        skip_space();
        if (p_ == end_ || *p_ != c)
            return false;
        ++p_;
        return true;
    }
    // Skips white space but leaves the character itself, so the caller must step over it after a
    // match.
    bool peek(char c)
    {
        skip_space();
        return p_ < end_ && *p_ == c;
    }
    // A run of non-space characters, at most 63.
    bool word(char (&buf)[64])
    {
        skip_space();
        size_t n = 0;
        // A closing brace also ends a word, so a number directly before one is still read
        // correctly.
        while (p_ < end_ && *p_ != ' ' && *p_ != '\n' && *p_ != '\t' && *p_ != '\r' && *p_ != '}') {
            if (n + 1 >= sizeof buf)
                return false;
            buf[n++] = *p_++;
        }
        buf[n] = 0;
        return n > 0;
    }
    bool integer(long long &v)
    {
        char buf[64];
        if (!word(buf))
            return false;
        char *stop = nullptr;
        // strtoll sets errno on overflow but never clears it, so an old error would otherwise
        // reject a good number. The test of *stop refuses trailing characters, as in 12x.
        errno = 0;
        v = std::strtoll(buf, &stop, 10);
        return errno == 0 && stop && *stop == 0;
    }
    bool number(double &v)
    {
        char buf[64];
        if (!word(buf))
            return false;
        char *stop = nullptr;
        v = std::strtod(buf, &stop);
        return stop && *stop == 0;
    }
    // <len>:<bytes> as a symbol; no NUL inside, the length within the input.
    qor_symbol *string()
    {
        long long n = 0;
        skip_space();
        const char *start = p_;
        // At most 18 digits are taken, so the value stays below 10^18 and can't overflow a long
        // long. A longer run leaves a digit where the colon is expected and fails.
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9' && p_ - start < 18)
            ++p_;
        if (p_ == start || p_ == end_ || *p_ != ':')
            return nullptr;
        n = std::strtoll(std::string(start, p_).c_str(), nullptr, 10);
        ++p_;
        // Compared with what is left after the colon, before any bytes are copied.
        if (n < 0 || n > end_ - p_)
            return nullptr;
        std::string s(p_, size_t(n));
        // gensym takes a C string and would cut the name short at an embedded NUL.
        if (s.find('\0') != std::string::npos)
            return nullptr;
        p_ += n;
        return gensym(s.c_str());
    }
    bool value(qor_atom &a)
    {
        skip_space();
        if (p_ == end_)
            return false;
        // The type letter must be followed directly by a space. The letter d isn't handled here,
        // since a nested dictionary may only be the single value of an entry.
        const char kind = *p_++;
        if (p_ == end_ || *p_ != ' ')
            return false;
        if (kind == 'l') {
            long long v = 0;
            if (!integer(v))
                return false;
            atom_setlong(&a, qor_atom_long(v));
            return true;
        }
        if (kind == 'f') {
            double v = 0;
            if (!number(v))
                return false;
            atom_setfloat(&a, v);
            return true;
        }
        if (kind == 's') {
            qor_symbol *s = string();
            if (!s)
                return false;
            atom_setsym(&a, s);
            return true;
        }
        return false;
    }
    bool entry(qor_dictionary *d, int depth)
    {
        if (!expect('k'))
            return false;
        qor_symbol *key = string();
        long long count = 0;
        if (!key || !integer(count) || count < 0)
            return false;
        // Every value takes at least three characters: no count past the input.
        if (count > (end_ - p_) / 3)
            return false;
        // Only a count of exactly 1 can introduce a child; a d among several values fails in
        // value().
        if (count == 1 && peek('d')) {
            ++p_;
            qor_dictionary *child = dictionary(depth + 1);
            if (!child)
                return false;
            // On success d owns the child. On failure it is still ours and has to be freed here.
            if (dictionary_appenddictionary(d, key, child) != QOR_ERR_NONE) {
                object_free(child);
                return false;
            }
            return true;
        }
        // All values are read before anything is stored, so a broken entry adds nothing to d. A
        // repeated key replaces the earlier value.
        std::vector<qor_atom> atoms(static_cast<size_t>(count));
        for (qor_atom &a : atoms)
            if (!value(a))
                return false;
        return dictionary_appendatoms(d, key, long(atoms.size()), atoms.data()) == QOR_ERR_NONE;
    }
    qor_dictionary *dictionary(int depth)
    {
        if (depth > QOR_DICTIONARY_MAX_DEPTH || !expect('{'))
            return nullptr;
        qor_dictionary *d = dictionary_new();
        if (!d)
            return nullptr;
        while (!peek('}')) {
            // End of input before the closing brace is an error. Freeing d also frees the children
            // already attached to it.
            if (p_ == end_ || !entry(d, depth)) {
                object_free(d);
                return nullptr;
            }
        }
        ++p_;
        return d;
    }
};

} // namespace

extern "C" {

// The caller owns the returned block. size leaves out the terminating NUL: an empty dictionary
// gives 10 header bytes plus 4 for the braces and their newlines, so 14 in a block of 15.
QOR_API qor_err qor_dictionary_write_text(qor_dictionary *d, char **text, long *size)
{
    if (!text || !size)
        return QOR_ERR_INVALID_PTR;
    *text = nullptr;
    *size = 0;
    if (!d || !object_islive(d) || object_classname(d) != gensym("dictionary"))
        return QOR_ERR_INVALID_PTR;
    std::string out(header);
    if (!put_dictionary(out, d, 0))
        return QOR_ERR_GENERIC;
    auto *buf = static_cast<char *>(sysmem_newptr(long(out.size()) + 1));
    if (!buf)
        return QOR_ERR_OUT_OF_MEM;
    std::memcpy(buf, out.c_str(), out.size() + 1);
    *text = buf;
    *size = long(out.size());
    return QOR_ERR_NONE;
}

// Clears *d first, so it is null after every failure past that point. Text above the size limit is
// refused before parsing.
QOR_API qor_err qor_dictionary_read_text(const char *text, long size, qor_dictionary **d)
{
    if (!d)
        return QOR_ERR_INVALID_PTR;
    *d = nullptr;
    if (!text || size < 0)
        return QOR_ERR_INVALID_PTR;
    if (size > QOR_DICTIONARY_MAX_BYTES)
        return QOR_ERR_GENERIC;
    *d = reader(text, size_t(size)).document();
    return *d ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

QOR_API qor_err dictionary_write(qor_dictionary *d, const char *filename, short path)
{
    char *text = nullptr;
    long size = 0;
    // The text is complete before the file is created, so a dictionary that can't be written
    // leaves the file system untouched.
    qor_err e = qor_dictionary_write_text(d, &text, &size);
    if (e != QOR_ERR_NONE)
        return e;
    qor_filehandle f = nullptr;
    e = path_createsysfile(filename, path, QOR_FOURCC('V', 'm', 't', 'l'), &f);
    if (e == QOR_ERR_NONE) {
        int64_t count = size;
        e = sysfile_write(f, &count, text);
        // A write that reports success but fewer bytes counts as an input/output error.
        if (e == QOR_ERR_NONE && count != size)
            e = QOR_ERR_IO;
        // The file is closed after a failed write too. A close error is reported only when nothing
        // failed before it, so the first cause is kept.
        const qor_err closed = sysfile_close(f);
        if (e == QOR_ERR_NONE)
            e = closed;
    }
    sysmem_freeptr(text);
    return e;
}

QOR_API qor_err dictionary_read(const char *filename, short path, qor_dictionary **d)
{
    if (!d)
        return QOR_ERR_INVALID_PTR;
    *d = nullptr;
    qor_filehandle f = nullptr;
    qor_err e = path_opensysfile(filename, path, &f, QOR_READ_PERM);
    if (e != QOR_ERR_NONE)
        return e;
    int64_t size = 0;
    e = sysfile_geteof(f, &size);
    // Checked before the buffer is sized, so a huge file can't cause a huge allocation.
    if (e == QOR_ERR_NONE && (size < 0 || size > QOR_DICTIONARY_MAX_BYTES))
        e = QOR_ERR_GENERIC;
    std::string text;
    if (e == QOR_ERR_NONE) {
        text.resize(size_t(size));
        int64_t count = size;
        // An empty file skips the read and is then refused by the parser for lack of a header.
        e = size ? sysfile_read(f, &count, text.data()) : QOR_ERR_NONE;
        if (e == QOR_ERR_NONE && count != size)
            e = QOR_ERR_EOF;
    }
    sysfile_close(f);
    if (e != QOR_ERR_NONE)
        return e;
    return qor_dictionary_read_text(text.data(), long(text.size()), d);
}

} // extern "C"
