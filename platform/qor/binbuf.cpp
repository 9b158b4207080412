// Message buffers: host message text as atoms, sent to the named receivers.
#include "internal.hpp"
#include "qor/binbuf.h"

#include <cstring>
#include <new>

namespace {

// Collects message text as a flat list of atoms and later sends it, message by message, to objects
// found by name. binbuf_text appends parsed text, binbuf_read replaces the contents with those of
// a text file, and binbuf_eval cuts the list at semicolons and commas and passes each piece to
// send. Entry points that take a buffer check it through as_binbuf first, so a dead object or one
// of another class is refused.
struct binbuf {
    qor_object ob;
    std::vector<qor_atom> *atoms;
};

void binbuf_free(binbuf *b)
{
    // Also reached from binbuf_new when the vector could not be allocated; the pointer is null
    // then, and deleting null does nothing.
    delete b->atoms;
}

qor_class *binbuf_class()
{
    static qor_class *c = class_new("binbuf", nullptr, QOR_METHOD(binbuf_free), sizeof(binbuf), nullptr, 0);
    return c;
}

binbuf *as_binbuf(void *b)
{
    return object_islive(b) && object_class(b) == binbuf_class() ? static_cast<binbuf *>(b) : nullptr;
}

// Sends one message; false when it was skipped or refused.
bool send(qor_symbol *receiver, const qor_atom *words, long count)
{
    // The receiver is whatever object is bound to the symbol at the moment of sending, so an
    // earlier message in the same buffer can change it.
    auto *to = receiver ? receiver->s_thing : nullptr;
    if (!object_islive(to)) {
        object_error(nullptr, "%s: no such object", receiver ? receiver->s_name : "?");
        return false;
    }
    qor_symbol *selector = count > 0 ? atom_getsym(&words[0]) : nullptr;
    if (!selector) {
        object_error(nullptr, "%s: message without a name", receiver->s_name);
        return false;
    }
    // The first word is the selector and the rest are arguments: "freq 440" has count 2 and passes
    // one atom.
    if (object_method_typed(to, selector, count - 1, count > 1 ? const_cast<qor_atom *>(words + 1) : nullptr,
                            nullptr) != QOR_ERR_NONE) {
        object_error(nullptr, "%s: doesn't understand \"%s\"", receiver->s_name, selector->s_name);
        return false;
    }
    return true;
}

} // namespace

extern "C" {

QOR_API void *binbuf_new(void)
{
    auto *b = static_cast<binbuf *>(object_alloc(binbuf_class()));
    if (!b)
        return nullptr;
    b->atoms = new (std::nothrow) std::vector<qor_atom>;
    if (!b->atoms) {
        object_free(b);
        return nullptr;
    }
    return b;
}

QOR_API qor_err binbuf_text(void *x, const char *text, long size)
{
    binbuf *b = as_binbuf(x);
    if (!b || !text || size < 0)
        return QOR_ERR_INVALID_PTR;
    long count = 0;
    qor_atom *atoms = nullptr;
    qor_err e;
    try {
        // The text ends at size bytes or at the first zero byte, whichever comes first; the string
        // adds the terminator that atom_setparse gets.
        std::string t(text, strnlen(text, size_t(size)));
        e = atom_setparse(&count, &atoms, t.c_str());
        if (e == QOR_ERR_NONE && count > 0)
            b->atoms->insert(b->atoms->end(), atoms, atoms + count);
    } catch (const std::bad_alloc &) {
        // Caught here so that no C++ exception leaves a C function, and so that the parsed atoms
        // are still freed below.
        e = QOR_ERR_OUT_OF_MEM;
    }
    sysmem_freeptr(atoms);
    return e;
}

QOR_API qor_err binbuf_read(void *x, const char *name, short path, short binary)
{
    binbuf *b = as_binbuf(x);
    if (!b || !name)
        return QOR_ERR_INVALID_PTR;
    if (binary)
        return QOR_ERR_GENERIC;
    qor_filehandle f = nullptr;
    if (short e = path_opensysfile(name, path, &f, QOR_READ_PERM); e != 0)
        return e;
    qor_handle h = sysmem_newhandle(0);
    qor_err e = h ? sysfile_readtextfile(f, h, 0, QOR_TEXT_LB_NATIVE) : QOR_ERR_OUT_OF_MEM;
    sysfile_close(f);
    if (e == QOR_ERR_NONE) {
        // Cleared only once the file has been read, so a failed open or read keeps the old
        // contents. A parse error after this leaves the buffer empty.
        b->atoms->clear();
        e = binbuf_text(b, *h, sysmem_handlesize(h));
    }
    sysmem_freehandle(h);
    return e;
}

// The pointer handed out is the buffer's own storage, not a copy: the next binbuf_text or
// binbuf_read may invalidate it.
QOR_API qor_err binbuf_getatoms(void *x, long *count, qor_atom **atoms)
{
    binbuf *b = as_binbuf(x);
    if (!b || !count || !atoms)
        return QOR_ERR_INVALID_PTR;
    *count = long(b->atoms->size());
    *atoms = b->atoms->data();
    return QOR_ERR_NONE;
}

QOR_API qor_err binbuf_eval(void *x)
{
    binbuf *b = as_binbuf(x);
    if (!b)
        return QOR_ERR_INVALID_PTR;
    // Evaluation may send messages that touch this buffer: work on a copy.
    std::vector<qor_atom> atoms = *b->atoms;
    bool all_sent = true;
    qor_symbol *receiver = nullptr;
    size_t start = 0;
    // Runs one step past the last atom and treats the end as a semicolon, so the last message
    // needs none. In "a b 1, c 2; d e" a gets "b 1" and, as the comma keeps the receiver, "c 2";
    // the semicolon clears it, so d gets "e". A failed message doesn't stop the later ones.
    for (size_t i = 0; i <= atoms.size(); ++i) {
        bool end = i == atoms.size();
        int64_t t = end ? int64_t(QOR_A_SEMI) : atoms[i].a_type;
        if (t != QOR_A_SEMI && t != QOR_A_COMMA)
            continue;
        if (i > start) {
            const qor_atom *words = atoms.data() + start;
            long count = long(i - start);
            if (!receiver) { // a message begins with its receiver
                receiver = atom_getsym(words);
                ++words, --count;
                if (!receiver) {
                    object_error(nullptr, "message without a receiver");
                    all_sent = false;
                }
            }
            if (receiver && !send(receiver, words, count))
                all_sent = false;
        }
        if (t == QOR_A_SEMI)
            receiver = nullptr;
        start = i + 1;
    }
    return all_sent ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

} // extern "C"
