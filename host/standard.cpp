// The standard messages of wrapping host objects: their registration in the
// three variants, the replies that list attributes, dump state and describe
// the object, the quick reference, and the attribute queries the host asks.
#include "core/atoms.hpp"
#include "core/attr_export.hpp"
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "host/binding.hpp"
#include "host/expose.hpp"
#include "vexil/attr.h"
#include "vexil/linklist.h"
#include "vexil/mop.h"
#include "vexil/object.h"
#include "vexil/qor_attr.h"
#include "vexil/qor_expose.h"
#include "vexil/qor_obex.h"
#include "vexil/qor_standard.h"
#include "vexil/qor_usurp.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vxl::long_atom;
using vxl::sym_atom;
using vxl::qor::target;
using vxl::qor::value;

// The words of the replies.
#define STANDARD_SYMBOLS(S, T)                                                                     \
    S(message) S(assist) S(preset) S(summary) T(attributes, "Attributes:") T(messages, "Messages:")
// An S word serves as both member name and text. A T word gives its text separately, because
// "Attributes:" with its colon could not be a member name.
VXL_SYMBOLS(reply_words, STANDARD_SYMBOLS);

// Gives the argument-free library call the shape of a message with arguments, so that it fits the
// table below. The object and the arguments are ignored.
void exportsummary(void *, qor_symbol *, long, qor_atom *)
{
    vxl_object_exportsummary();
}

// In the order they are registered: deferred at low priority, then private.
const vxl::method_row standard_messages[] = {
    {"getattributes", QOR_METHOD(qor_vxl_object_attr_dump), QOR_A_DEFER_LOW},
    {"getstate", QOR_METHOD(qor_vxl_object_state_dump), QOR_A_DEFER_LOW},
    {"summary", QOR_METHOD(qor_vxl_object_summary), QOR_A_DEFER_LOW},
    {"importattrs", QOR_METHOD(vxl_object_importattrs), QOR_A_DEFER_LOW},
    {"exportattrs", QOR_METHOD(vxl_object_exportattrs), QOR_A_DEFER_LOW},
    {"exportsummary", QOR_METHOD(exportsummary), QOR_A_DEFER_LOW},
    {"dumpout", QOR_METHOD(qor_vxl_obex_dumpout)},
    {"quickref", QOR_METHOD(qor_vxl_object_quickref)},
    {"attr_getnames", QOR_METHOD(qor_vxl_obex_attr_getnames)},
    {"attr_get", QOR_METHOD(qor_vxl_obex_attr_getobject)},
    {"attr_gettarget", QOR_METHOD(qor_vxl_obex_attr_gettarget)},
    {"attrindex", QOR_METHOD(qor_vxl_attrindex)},
};

// ---- the attributes a reply lists ----

struct listed {
    // Borrowed from the list or object it was found in; a listed entry does not free it.
    void *attr;
    qor_symbol *name;
    bool owned; // host-owned, else the wrapped object's
    // As the attribute itself answers for the user. An entry with both false is still collected,
    // and the replies skip it.
    bool canget, canset;
};

// For methods whose result is a number returned in a pointer; going through intptr_t makes the
// conversion to long well defined in form on platforms where the two differ in size.
long answer(void *o, qor_symbol *msg)
{
    return long(intptr_t(vxl_object_method(o, msg)));
}

void add_listed(std::vector<listed> &out, void *attr, bool owned)
{
    const auto &s = vxl::qor::syms();
    // A null attribute or one without a name is left out, so users of the list can rely on name
    // being set.
    auto *name = attr ? static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname)) : nullptr;
    if (name)
        out.push_back({attr, name, owned, answer(attr, s.usercanget) != 0, answer(attr, s.usercanset) != 0});
}

// Host-owned attributes in list order, then the wrapped object's by name.
std::vector<listed> attributes_of(void *x)
{
    // Nothing removes duplicates: a name that both the host object and the wrapped object have
    // appears twice, and the owned flag tells the two apart.
    std::vector<listed> out;
    qor_linklist *list = qor_vxl_obex_attrlist_get(x);
    for (long i = 0; i < linklist_getsize(list); ++i)
        add_listed(out, linklist_getindex(list, i), true);
    void *o = qor_vxl_obex_vxlob_get(x);
    long count = 0;
    qor_symbol **names = nullptr;
    if (o && object_attr_getnames(o, &count, &names) == QOR_ERR_NONE && names) {
        // Sorting the array itself is fine because it is this function's own copy to release
        // below; the symbols in it are not freed.
        symbolarray_sort(count, names);
        for (long i = 0; i < count; ++i)
            add_listed(out, object_attr_get(o, names[i]), false);
    }
    sysmem_freeptr(names);
    return out;
}

// The owned flag chooses the getter, so the value comes from the side on which the attribute was
// listed. Callers pass a fresh v for each attribute.
void read_value(void *x, const listed &a, value &v)
{
    if (a.owned)
        qor_vxl_obex_attr_get(x, a.name, &v.count, &v.atoms);
    else
        qor_vxl_attr_get(x, a.name, &v.count, &v.atoms);
}

bool is_array(void *attr)
{
    return vxl_object_classname_compare(attr, _vxl_sym_vxl_attr_offset_array) != 0;
}

// The messages of the host object that are neither private nor an
// attribute's, in message-list order.
template <class F> void for_each_message(void *x, F f)
{
    // Skipping private entries also hides the class extension record, which sits in this list as a
    // private message, and the workers of deferred and coalesced messages.
    for (const qor_messentry *e = object_messlist(x); e && e->m_sym; ++e)
        if (e->m_type[0] != QOR_A_CANT && !qor_vxl_method_is_attr(x, e->m_sym))
            f(*e);
}

// Sends one reply through the dumpout outlet. An empty vector goes out as count 0 with a null
// pointer.
void send(void *x, qor_symbol *s, std::vector<qor_atom> &atoms)
{
    qor_vxl_obex_dumpout(x, s, long(atoms.size()), atoms.empty() ? nullptr : atoms.data());
}

// ---- summary ----

void summary_io(void *x, qor_symbol *s, void *io, bool input)
{
    const auto &b = vxl::qor::syms();
    // One line holds the direction word, the name of the input or output, three pairs of link word
    // and number, for inputs a pair for the procedure, and last the type names. The types come
    // last because their number varies.
    std::vector<qor_atom> line{sym_atom(input ? b.matrixinput : b.matrixoutput),
                               sym_atom(vxl_attr_getsym(io, _vxl_sym_ioname))};
    for (qor_symbol *link : {_vxl_sym_planelink, _vxl_sym_typelink, _vxl_sym_dimlink}) {
        line.push_back(sym_atom(link));
        line.push_back(long_atom(vxl_attr_getlong(io, link)));
    }
    if (input) {
        // The procedure comes back as a function pointer and is turned into its symbol, since an
        // atom in a reply can show a name but not code.
        auto proc = reinterpret_cast<vxl_mop_ioproc_fn>(vxl_object_method(io, _vxl_sym_getioproc));
        line.push_back(sym_atom(b.inmode));
        line.push_back(sym_atom(vxl_mop_ioproc_tosym(proc)));
    }
    line.push_back(sym_atom(_vxl_sym_types));
    qor_symbol *types[VXL_MOP_MAX_TYPES];
    // The array has a fixed size, so the reported count is capped before it is used as a loop
    // bound.
    long n = std::min<long>(vxl_attr_getsym_array(io, _vxl_sym_types, VXL_MOP_MAX_TYPES, types), VXL_MOP_MAX_TYPES);
    for (long i = 0; i < n; ++i)
        line.push_back(sym_atom(types[i]));
    send(x, s, line);
}

void summary_mop(void *x, qor_symbol *s, void *mop)
{
    const auto &b = vxl::qor::syms();
    // The count that is sent includes input 1, which gets no line of its own: with 3 inputs the
    // count line says 3 and lines follow for inputs 2 and 3.
    const long inputs = vxl_attr_getlong(mop, _vxl_sym_inputcount);
    std::vector<qor_atom> line{sym_atom(b.matrixinputcount), long_atom(inputs)};
    send(x, s, line);
    for (long i = 2; i <= inputs; ++i) // input 1 is the left inlet's
        if (void *io = vxl_object_method(mop, _vxl_sym_getinput, vxl::as_arg(i)))
            summary_io(x, s, io, true);
    const long outputs = vxl_attr_getlong(mop, _vxl_sym_outputcount);
    line = {sym_atom(b.matrixoutputcount), long_atom(outputs)};
    send(x, s, line);
    // Outputs start at 1, with no exception for the first. An output that cannot be fetched is
    // skipped, so there can be fewer lines than the count says.
    for (long i = 1; i <= outputs; ++i)
        if (void *io = vxl_object_method(mop, _vxl_sym_getoutput, vxl::as_arg(i)))
            summary_io(x, s, io, false);
}

// ---- quick reference ----

std::string value_text(qor_symbol *type, const value &v)
{
    // Numbers show at most four values. Five longs 1 to 5 give " (val = 1 2 3 4 ...)", four give "
    // (val = 1 2 3 4)", and none gives " (val =)".
    const long n = v.size();
    std::string t = " (val =";
    char word[64];
    if (type == _vxl_sym_long || type == _vxl_sym_char || type == _vxl_sym_float32 || type == _vxl_sym_float64) {
        const bool whole = type == _vxl_sym_long || type == _vxl_sym_char;
        for (long i = 0; i < std::min(n, 4L); ++i) {
            // snprintf cuts a very long number to fit word instead of writing past it. A float 0.5
            // prints as " 0.50".
            if (whole)
                std::snprintf(word, sizeof word, " %lld", static_cast<long long>(atom_getlong(v.atoms + i)));
            else
                std::snprintf(word, sizeof word, " %.2f", atom_getfloat(v.atoms + i));
            t += word;
        }
        return t + (n >= 5 ? " ...)" : ")");
    }
    if (type == _vxl_sym_symbol) {
        qor_symbol *first = n > 0 ? atom_getsym(v.atoms) : nullptr;
        if (!first || first == _vxl_sym_nothing) {
            t += " <none>";
        } else {
            t += ' ';
            t += first->s_name;
        }
        return t + (n >= 2 ? " ...)" : ")");
    }
    // Other types, and a null type, add no value text to the line.
    return {};
}

qor_symbol *attribute_line(void *x, const listed &a)
{
    auto *type = static_cast<qor_symbol *>(vxl_object_method(a.attr, _vxl_sym_gettype));
    // An array attribute dim of type long and size 3 becomes "    dim [long array[3]]"; the
    // bracket opened here is closed in one of the two branches below. A null type leaves its place
    // empty.
    std::string line = "    " + std::string(a.name->s_name) + " [" + (type ? type->s_name : "");
    if (is_array(a.attr))
        line += " array[" + std::to_string(answer(a.attr, _vxl_sym_getsize)) + "]]";
    else
        line += "]";
    // The value is read only when the user may get it, so a set-only attribute shows its type and
    // the "(set)" mark.
    if (a.canget) {
        value v;
        read_value(x, a, v);
        line += value_text(type, v);
    }
    // The mark appears when access is one-way; an attribute with both rights has none.
    if (a.canget && !a.canset)
        line += " (get)";
    else if (a.canset && !a.canget)
        line += " (set)";
    // The result must be a symbol, because the caller's array holds symbols and the lists drop
    // their items without freeing them.
    return gensym(line.c_str());
}

// Each message's argument list in its own string.
qor_symbol *message_line(const qor_messentry &e)
{
    // The index is the argument's type code. Codes 0 and 4 have no word here.
    static const char *const words[] = {nullptr, "int", "float", "symbol", nullptr, "int (0)", "float (0.0)",
                                        "symbol", "variable"};
    std::string args;
    for (int i = 0; i < QOR_MAX_ARGS && e.m_type[i]; ++i) {
        // Going through unsigned char keeps a code above 127 from becoming a negative index; such
        // a code then fails the size test and adds no word.
        const int code = static_cast<unsigned char>(e.m_type[i]);
        if (code < int(std::size(words)) && words[code])
            args += words[code];
        // The comma depends on the next code, not on whether this one had a word. Codes 1, 3 give
        // "[int, symbol]", while 1, 4, 2 give "[int, , float]". The index test comes first, as a
        // full list has no ending zero.
        if (i + 1 < QOR_MAX_ARGS && e.m_type[i + 1])
            args += ", ";
    }
    if (!args.empty())
        args = "[" + args + "]";
    return gensym(("    " + std::string(e.m_sym->s_name) + " " + args).c_str());
}

// The library class exposed, when there is one, then the standard messages.
void wrap_standard(const target &t, qor_class *vxlclass, int64_t flags)
{
    vxl::qor::expose_class(t, vxlclass, flags);
    // The target decides where the table goes, so the three public variants share one list of
    // standard messages.
    t.add(standard_messages);
}

void summary(void *x, qor_symbol *s)
{
    const auto &b = vxl::qor::syms();
    // The lines go out in a fixed order, all under the selector s: the object's name, the matrix
    // inputs and outputs if there are any, the attributes, then the messages.
    std::vector<qor_atom> line{sym_atom(b.objectname), sym_atom(object_classname(x))};
    send(x, s, line);
    void *o = qor_vxl_obex_vxlob_get(x);
    // The adornment is looked up on the class of the wrapped object, so a host object that wraps
    // nothing has no matrix part.
    if (void *mop = o ? vxl_class_adornment_get(object_class(o), _vxl_sym_vxl_mop) : nullptr)
        summary_mop(x, s, mop);
    for (const listed &a : attributes_of(x)) {
        if (!a.canget && !a.canset)
            continue;
        auto *type = static_cast<qor_symbol *>(vxl_object_method(a.attr, _vxl_sym_gettype));
        // Assigning a new list replaces the previous line. A get-only attribute carries get 1 and
        // set 0, then the host's name for its type; an array adds its size.
        line = {sym_atom(_vxl_sym_vxl_attribute), sym_atom(a.name), sym_atom(_vxl_sym_get), long_atom(a.canget),
                sym_atom(_vxl_sym_set), long_atom(a.canset), sym_atom(vxl2qortype(type))};
        if (is_array(a.attr)) {
            line.push_back(sym_atom(b.array));
            line.push_back(long_atom(answer(a.attr, _vxl_sym_getsize)));
        }
        send(x, s, line);
    }
    for_each_message(x, [&](const qor_messentry &e) {
        line = {sym_atom(reply_words().message), sym_atom(e.m_sym)};
        send(x, s, line);
    });
}

// lines must have room for QOR_VXL_QUICKREF_MAX symbols. The count is written at the very end, so
// if something throws on the way the caller still sees the 0 set beforehand.
void quickref(void *x, qor_linklist *attrs, qor_linklist *messages, long *count, qor_symbol **lines)
{
    for (const listed &a : attributes_of(x))
        if (a.canget || a.canset)
            vxl_linklist_append(attrs, attribute_line(x, a));
    // Lines start with the same four spaces and then the name, so sorting whole lines sorts by
    // name.
    vxl_linklist_sort(attrs, quickref_symcompare);
    for_each_message(x, [&](const qor_messentry &e) {
        // These two are left out of the quick reference, though the summary lists them.
        if (e.m_sym != reply_words().assist && e.m_sym != reply_words().preset)
            vxl_linklist_append(messages, message_line(e));
    });
    vxl_linklist_sort(messages, quickref_symcompare);
    long n = 0;
    lines[n++] = _vxl_sym_nothing;
    lines[n++] = reply_words().attributes;
    for (long i = 0; i < vxl_linklist_getsize(attrs) && n < QOR_VXL_QUICKREF_MAX; ++i)
        lines[n++] = static_cast<qor_symbol *>(vxl_linklist_getindex(attrs, i));
    // The blank line and the heading need two places. If the maximum were 10, n of 8 would fill
    // the last two places with them and leave no message lines, and n of 9 would drop the section.
    if (n <= QOR_VXL_QUICKREF_MAX - 2) {
        lines[n++] = _vxl_sym_nothing;
        lines[n++] = reply_words().messages;
        for (long i = 0; i < vxl_linklist_getsize(messages) && n < QOR_VXL_QUICKREF_MAX; ++i)
            lines[n++] = static_cast<qor_symbol *>(vxl_linklist_getindex(messages, i));
    }
    *count = n;
}

} // namespace

extern "C" {

// The record is not used: the messages go to the class now being defined.
VXL_API void qor_vxl_classex_standard_wrap(qor_vxl_classex *, qor_class *vxlclass, int64_t flags)
{
    wrap_standard(target::defining(), vxlclass, flags);
}

VXL_API void qor_vxl_class_wrap_standard(qor_class *c, qor_class *vxlclass, int64_t flags)
{
    if (c)
        wrap_standard(target::of_class(c), vxlclass, flags);
}

VXL_API void qor_vxl_object_wrap_standard(void *x, void *vxlob, int64_t flags)
{
    // The class is taken from the wrapped object. With a null vxlob the instance gets just the
    // standard messages.
    if (x)
        wrap_standard(target::of_object(x), vxlob ? object_class(vxlob) : nullptr, flags);
}

VXL_API void qor_vxl_object_attr_dump(void *x, qor_symbol *, long, qor_atom *)
{
    vxl::guarded([&] {
        // Every name: the reply is as long as the list.
        std::vector<qor_atom> names;
        for (const listed &a : attributes_of(x))
            if (a.canget || a.canset)
                names.push_back(sym_atom(a.name));
        // With no visible attributes the reply is still sent, with no arguments, so the asker gets
        // an answer.
        send(x, vxl::qor::syms().attributes, names);
    });
}

VXL_API void qor_vxl_object_state_dump(void *x, qor_symbol *, long, qor_atom *)
{
    vxl::guarded([&] {
        for (const listed &a : attributes_of(x)) {
            if (!a.canget)
                continue;
            value v;
            read_value(x, a, v);
            // Each readable attribute is its own reply, with its name as selector and its values
            // as arguments.
            qor_vxl_obex_dumpout(x, a.name, v.size(), v.atoms);
        }
    });
}

VXL_API void qor_vxl_object_summary(void *x, qor_symbol *s, long, qor_atom *)
{
    if (!x)
        return;
    // The selector that was received labels the reply lines; a direct call without one uses the
    // word "summary".
    vxl::guarded([&] { summary(x, s ? s : reply_words().summary); });
}

VXL_API void qor_vxl_object_quickref(void *x, long *count, qor_symbol **lines)
{
    if (!count || !lines)
        return;
    *count = 0;
    qor_linklist *attrs = vxl_linklist_new(), *messages = vxl_linklist_new();
    if (attrs && messages && x)
        vxl::guarded([&] { quickref(x, attrs, messages, count, lines); });
    // The lines are symbols: the lists go without their items.
    vxl_linklist_chuck(attrs);
    vxl_linklist_chuck(messages);
}

VXL_API vxl_err qor_vxl_obex_attr_getnames(void *x, long *count, qor_symbol ***names)
{
    // With nowhere to put the result there is nothing to do, and this does not count as an error.
    if (!count || !names)
        return VXL_ERR_NONE;
    *count = 0;
    *names = nullptr;
    return vxl::guarded_err([&] {
        // The host-owned names come first, then the wrapped object's in the order it gives them.
        // They are not sorted here, unlike in attributes_of.
        std::vector<qor_symbol *> all;
        qor_linklist *list = qor_vxl_obex_attrlist_get(x);
        for (long i = 0; i < linklist_getsize(list); ++i)
            if (auto *name = static_cast<qor_symbol *>(vxl_object_method(linklist_getindex(list, i), _vxl_sym_getname)))
                all.push_back(name);
        long n = 0;
        qor_symbol **wrapped = nullptr;
        if (void *o = qor_vxl_obex_vxlob_get(x))
            object_attr_getnames(o, &n, &wrapped);
        // A null array counts as empty, whatever n says.
        all.insert(all.end(), wrapped, wrapped + (wrapped ? n : 0));
        sysmem_freeptr(wrapped);
        if (all.empty())
            return vxl_err(VXL_ERR_NONE);
        // The array is handed over through names and is not freed here.
        auto *out = static_cast<qor_symbol **>(sysmem_newptr(long(all.size() * sizeof(qor_symbol *))));
        if (!out)
            return vxl_err(VXL_ERR_NONE);
        std::copy(all.begin(), all.end(), out);
        *count = long(all.size());
        *names = out;
        return vxl_err(VXL_ERR_NONE);
    });
}

VXL_API void *qor_vxl_obex_attr_getobject(void *x, qor_symbol *name)
{
    // A host-owned attribute hides one of the same name on the wrapped object.
    if (void *attr = vxl::qor::owned_attr(x, name))
        return attr;
    void *o = qor_vxl_obex_vxlob_get(x);
    return o ? vxl_object_attr_get(o, name) : nullptr;
}

// Searches in the same order as qor_vxl_obex_attr_getobject, so for a given name the two agree on
// whose attribute it is.
VXL_API void *qor_vxl_obex_attr_gettarget(void *x, qor_symbol *name)
{
    if (vxl::qor::owned_attr(x, name))
        return x;
    void *o = qor_vxl_obex_vxlob_get(x);
    return o && vxl_object_attr_get(o, name) ? o : nullptr;
}

VXL_API long quickref_symcompare(void *a, void *b)
{
    auto *sa = static_cast<qor_symbol *>(a), *sb = static_cast<qor_symbol *>(b);
    // Answers whether a may stand before b, not a three-way comparison: "abc" with "abd" gives 1,
    // the reverse gives 0, and equal names give 1. A null on either side gives 0.
    return sa && sb && std::strcmp(sa->s_name, sb->s_name) <= 0 ? 1 : 0;
}

} // extern "C"
