// Attribute objects and filters: the three attribute classes with their
// default accessors and the filtering wrappers, the clip and procedure
// filters, "getformat" and "gettext".
#include "core/attr.hpp"
#include "core/class_spec.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/qor_obex.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>

namespace {

// Lets an object's values be read and written as atom lists through small attribute objects, which
// either hold the value or point at it by byte offset inside the owner. A "get" or "set" message
// goes through attr_getmethod, which picks the plain accessor or, when a filter is installed, a
// wrapper: on a read the filter changes the atoms after the getter, on a write it changes a copy
// before the setter. Filters are counted in one locked map that all attributes share.
// vxl_attr_init must run first, since the constructors find their classes by name.
constexpr long atom_bytes = long(sizeof(qor_atom));
constexpr long filter_copy_max = 256; // atoms the write wrapper hands to a set filter

#define ATTR_SYMBOLS(S, T) T(clip_class, "vxl_attr_filter_clip") T(proc_class, "vxl_attr_filter_proc")
VXL_SYMBOLS(syms, ATTR_SYMBOLS);

// ---- filters, shared by reference ----

// An attribute holds one reference to each of its filters, and a clone shares
// them, so a filter held twice is freed once, by the last holder that is
// freed. A filter replaced by "filterget" or "filterset" goes back to the
// caller, who may still hold it: from then on no attribute frees it, until a
// caller installs it again and so hands it over once more. A filter that the
// typed filter functions made for an attribute was never the caller's; it is
// freed with its last holder however it goes.
struct filter_holders {
    // Counts the slots that point at the filter, so one attribute using it for both reading and
    // writing counts as two.
    long count = 0;
    // Stays set while other holders remain, even if they never replaced the filter; a fresh
    // hand-over clears it.
    bool given_back = false;
    // Overrules given_back: filter_release records no give-back while this is set.
    bool made_here = false;
};

// Keyed by the filter's address. The entry is erased before its filter is freed, so a later object
// at the same address starts with fresh flags.
struct filter_refs {
    std::mutex lock;
    std::unordered_map<void *, filter_holders> holders;
};

// The map is made on first use and never destroyed, so attributes freed while the program exits
// still find a live lock and map.
filter_refs &refs()
{
    static filter_refs *r = new filter_refs;
    return *r;
}

// Another holder: a clone, or (handed_over) an attribute the caller gave it to.
void filter_retain(void *f, bool handed_over = false)
{
    if (!f)
        return;
    std::lock_guard guard(refs().lock);
    // A filter seen for the first time gets an entry with count 0 here, which the next line makes
    // 1.
    filter_holders &h = refs().holders[f];
    ++h.count;
    if (handed_over)
        h.given_back = h.made_here = false;
}

// A holder lets the filter go: freed with its last holder unless it was given
// back (replaced) on the way.
void filter_release(void *f, bool give_back = false)
{
    if (!f)
        return;
    {
        std::lock_guard guard(refs().lock);
        auto it = refs().holders.find(f);
        // A filter that is not in the map has no counted holder, so it is left alone.
        if (it == refs().holders.end())
            return;
        filter_holders &h = it->second;
        // Say an attribute and its clone share a filter, count 2. Replacing it in the first sets
        // given_back and leaves 1; freeing the clone brings the count to 0, and the filter stays
        // alive for the caller.
        h.given_back = h.given_back || (give_back && !h.made_here);
        if (--h.count > 0)
            return;
        // Read before the erase, which ends the entry that h refers to.
        bool keep = h.given_back;
        refs().holders.erase(it);
        if (keep)
            return;
    }
    // Runs with the lock let go: freeing an object may run code that releases filters of its own,
    // and one thread can't lock a std::mutex twice.
    vxl_object_free(f);
}

} // namespace

// Has to follow the install: before it the map may have no entry to mark, and the hand-over in
// filter_retain clears the mark.
void vxl::filter_made_here(void *filter)
{
    std::lock_guard guard(refs().lock);
    auto it = refs().holders.find(filter);
    if (it != refs().holders.end())
        it->second.made_here = true;
}

// With 8 values, room for 3 gives 3 atoms, and room for 10 gives 8 with *count lowered to 8. A
// caller that wants a new array passes a count of 0 or a null pointer, and afterwards frees the
// array itself.
vxl_err vxl::give_atoms(long n, long *count, qor_atom **atoms, qor_atom **dst)
{
    n = std::max(n, 0L);
    if (*count > 0 && *atoms) {
        *count = std::min(n, *count);
        *dst = *atoms;
        return VXL_ERR_NONE;
    }
    *count = 0;
    *atoms = *dst = nullptr;
    if (n == 0)
        return VXL_ERR_NONE;
    // Dividing first keeps n * atom_bytes from overflowing; a count too large for that is answered
    // like a failed allocation.
    auto *a = n <= LONG_MAX / atom_bytes ? static_cast<qor_atom *>(vxl_getbytes(n * atom_bytes)) : nullptr;
    // *count is already 0 and *dst null by now, so a getter can go on to convert zero atoms and
    // still return the error.
    if (!a)
        return VXL_ERR_OUT_OF_MEM;
    *atoms = *dst = a;
    *count = n;
    return VXL_ERR_NONE;
}

namespace {

using vxl::give_atoms;

// ---- the read convention ----

char *owner_bytes(void *owner, long offset)
{
    return static_cast<char *>(owner) + offset;
}

// ---- vxl_attribute: the value lives in the attribute ----

long value_bytes(const vxl_attribute *x)
{
    // This is also the size given back to vxl_freebytes, so size and type must still be those of
    // the allocation when the value is freed.
    return x->size * attr_typesize(x->attr.type);
}

// The byte count is worked out from size, so size may be cleared only after the free.
void free_value(vxl_attribute *x)
{
    if (x->data)
        vxl_freebytes(x->data, value_bytes(x));
    x->data = nullptr;
    x->size = 0;
}

vxl_err attribute_get(void *, vxl_attribute *x, long *count, qor_atom **atoms)
{
    if (!x || !count || !atoms)
        return VXL_ERR_INVALID_PTR;
    qor_atom *dst = nullptr;
    vxl_err err = give_atoms(x->size, count, atoms, &dst);
    attr_values_toatoms(x->attr.type, x->data, *count, dst);
    return err;
}

// An empty list keeps the old value and is no error. Otherwise the old array goes first, so a
// failed allocation leaves the attribute without a value, at size 0.
vxl_err attribute_set(void *, vxl_attribute *x, long count, qor_atom *atoms)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    if (count <= 0 || !atoms)
        return VXL_ERR_NONE;
    free_value(x);
    long esize = attr_typesize(x->attr.type);
    if (esize == 0)
        vxl_object_error(nullptr, "vxl.attribute: unknown type");
    // The test for esize 0 comes first because the overflow check divides by it.
    void *data = esize == 0 || count <= LONG_MAX / esize ? vxl_getbytes(count * esize) : nullptr;
    if (!data)
        return VXL_ERR_OUT_OF_MEM;
    x->data = data;
    x->size = count;
    attr_values_fromatoms(x->attr.type, data, count, atoms);
    return VXL_ERR_NONE;
}

// ---- vxl_attr_offset: one value inside the owner ----

vxl_err offset_get(void *owner, vxl_attr_offset *x, long *count, qor_atom **atoms)
{
    if (!x || !owner || !count || !atoms)
        return VXL_ERR_INVALID_PTR;
    qor_atom *dst = nullptr;
    // One value at most: a caller's array with room for 5 comes back with a count of 1.
    vxl_err err = give_atoms(1, count, atoms, &dst);
    attr_values_toatoms(x->attr.type, owner_bytes(owner, x->offset), *count, dst);
    return err;
}

// Takes the first atom and ignores the rest. Unlike attribute_set, it answers an empty list with
// an error.
vxl_err offset_set(void *owner, vxl_attr_offset *x, long count, qor_atom *atoms)
{
    if (!x || !owner || count <= 0 || !atoms)
        return VXL_ERR_INVALID_PTR;
    attr_values_fromatoms(x->attr.type, owner_bytes(owner, x->offset), 1, atoms);
    return VXL_ERR_NONE;
}

// ---- vxl_attr_offset_array: an array inside the owner ----

long array_max(const vxl_attr_offset_array *x)
{
    // The "size" message can store any number. A negative one counts as an empty array, which also
    // keeps the bounds of the clamp below in order.
    return std::max(x->size, 0L);
}

// The count field is the owner's to write and may hold anything: a value
// beyond the array would read past it, so it is held to 0..size.
long array_current(const vxl_attr_offset_array *x, void *owner)
{
    // Offset 0 means that the owner has no count field; the whole array then counts as in use.
    if (!x->offsetcount)
        return array_max(x);
    long n = 0;
    // Copying bytes reads the long at any offset, whatever its alignment. With size 8, a field of
    // 12 gives 8 and a field of -1 gives 0.
    std::memcpy(&n, owner_bytes(owner, x->offsetcount), sizeof n);
    return std::clamp(n, 0L, array_max(x));
}

vxl_err array_get(void *owner, vxl_attr_offset_array *x, long *count, qor_atom **atoms)
{
    if (!x || !owner || !count || !atoms)
        return VXL_ERR_INVALID_PTR;
    qor_atom *dst = nullptr;
    vxl_err err = give_atoms(array_current(x, owner), count, atoms, &dst);
    attr_values_toatoms(x->attr.type, owner_bytes(owner, x->offset), *count, dst);
    return err;
}

// Atoms beyond the array are dropped: 10 atoms for a size of 8 write 8. A null or empty list is a
// valid write of no values.
vxl_err array_set(void *owner, vxl_attr_offset_array *x, long count, qor_atom *atoms)
{
    if (!x || !owner)
        return VXL_ERR_INVALID_PTR;
    long max = array_max(x);
    long n = atoms && count > 0 ? std::min(count, max) : 0;
    char *base = owner_bytes(owner, x->offset);
    attr_values_fromatoms(x->attr.type, base, n, atoms);
    // With a count field the old values behind the new ones may stay, since array_get stops at the
    // count. Without one it returns the whole array, so the rest is zeroed: 3 values written to 8
    // longs clear elements 3 to 7. An array of atoms keeps its rest.
    if (x->offsetcount) {
        std::memcpy(owner_bytes(owner, x->offsetcount), &n, sizeof n);
    } else if (x->attr.type != _vxl_sym_atom) {
        long esize = attr_typesize(x->attr.type);
        std::memset(base + n * esize, 0, size_t((max - n) * esize));
    }
    return VXL_ERR_NONE;
}

// ---- the filtering wrappers ----

vxl_err filtered_get(void *owner, vxl_attr *x, long *count, qor_atom **atoms)
{
    if (!x || !x->filterget)
        return VXL_ERR_INVALID_PTR;
    vxl_err err = x->get(owner, x, count, atoms);
    // The filter changes the getter's atoms in place, in the caller's array or the new one. A read
    // that gave no atoms sends it nothing.
    if (count && atoms && *atoms && *count > 0)
        vxl_object_method(x->filterget, _vxl_sym_filter, _vxl_sym_filter, vxl::as_arg(*count),
                          *atoms, owner, x);
    return err;
}

vxl_err filtered_set(void *owner, vxl_attr *x, long count, qor_atom *atoms)
{
    if (!x || !x->filterset)
        return VXL_ERR_INVALID_PTR;
    // The filter works on a copy, so the caller's atoms stay as they were. A list of 300 is cut to
    // 256, and the setter sees the shortened count too.
    std::array<qor_atom, filter_copy_max> copy{};
    long n = atoms && count > 0 ? std::min(count, filter_copy_max) : 0;
    std::copy_n(atoms, n, copy.begin());
    // The filter's answer is not looked at; the setter runs with whatever the copy holds
    // afterwards.
    vxl_object_method(x->filterset, _vxl_sym_filter, _vxl_sym_filter, vxl::as_arg(n), copy.data(), owner, x);
    return x->set(owner, x, n, copy.data());
}

// ---- messages common to the attribute classes ----

qor_symbol *attr_getname(vxl_attr *x)
{
    return x ? x->name : _vxl_sym_nothing;
}

qor_symbol *attr_gettype(vxl_attr *x)
{
    return x ? x->type : _vxl_sym_nothing;
}

// The function returned is called with the owner, the attribute, the count and the atoms, filtered
// or not. Names other than "get" and "set" have no method.
qor_method attr_getmethod(vxl_attr *x, qor_symbol *which)
{
    if (!x)
        return nullptr;
    // The wrapper looks up x->get when it is called, so an accessor installed later by "setmethod"
    // is filtered as well.
    if (which == _vxl_sym_get)
        return x->filterget ? QOR_METHOD(filtered_get) : QOR_METHOD(x->get);
    if (which == _vxl_sym_set)
        return x->filterset ? QOR_METHOD(filtered_set) : QOR_METHOD(x->set);
    return nullptr;
}

// Replaces the accessor beneath the filter wrapper. A null function or another name changes
// nothing, so an accessor can't be removed this way.
vxl_err attr_setmethod(vxl_attr *x, qor_symbol *which, qor_method fn)
{
    if (x && fn) {
        if (which == _vxl_sym_get)
            x->get = vxl::method_as<vxl_attr_getter>(fn);
        else if (which == _vxl_sym_set)
            x->set = vxl::method_as<vxl_attr_setter>(fn);
    }
    return VXL_ERR_NONE;
}

long attr_getmethodtype(vxl_attr *x, qor_symbol *which)
{
    struct order {
        long get, set, code;
    };
    // Tested from the top, and the first match wins: a getter flagged both QOR_ATTR_GET_USURP_LOW
    // and QOR_ATTR_GET_DEFER answers QOR_A_USURP_LOW.
    static constexpr order tests[] = {
        {QOR_ATTR_GET_USURP_LOW, QOR_ATTR_SET_USURP_LOW, QOR_A_USURP_LOW},
        {QOR_ATTR_GET_USURP, QOR_ATTR_SET_USURP, QOR_A_USURP},
        {QOR_ATTR_GET_DEFER_LOW, QOR_ATTR_SET_DEFER_LOW, QOR_A_DEFER_LOW},
        {QOR_ATTR_GET_DEFER, QOR_ATTR_SET_DEFER, QOR_A_DEFER},
    };
    if (!x || (which != _vxl_sym_get && which != _vxl_sym_set))
        return QOR_A_GIMME;
    for (const order &t : tests)
        if (x->flags & (which == _vxl_sym_get ? t.get : t.set))
            return t.code;
    return QOR_A_GIMME;
}

// The flags say what is forbidden, hence the inversion. One instance per flag serves each
// permission message, and a null attribute permits nothing.
template <long Flag> long attr_allows(vxl_attr *x)
{
    return x && !(x->flags & Flag) ? 1 : 0;
}

// Installs a filter (null removes it). The attribute takes the new filter
// over; the one replaced is not freed but goes back to the caller.
vxl_err install_filter(vxl_attr *x, void **slot, void *filter)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // The wrappers send "filter" without asking again, so an object that doesn't answer it is
    // refused here, before a count changes.
    if (filter && !vxl_object_getmethod(filter, _vxl_sym_filter))
        return VXL_ERR_GENERIC;
    // The slot already counts as a holder; counting it again would keep the filter from ever being
    // freed.
    if (filter == *slot)
        return VXL_ERR_NONE;
    filter_retain(filter, true);
    filter_release(*slot, true);
    *slot = filter;
    return VXL_ERR_NONE;
}

vxl_err attr_filterget(vxl_attr *x, void *filter)
{
    // install_filter tests x before it looks at the slot, so the null slot is never followed.
    return install_filter(x, x ? &x->filterget : nullptr, filter);
}

vxl_err attr_filterset(vxl_attr *x, void *filter)
{
    return install_filter(x, x ? &x->filterset : nullptr, filter);
}

void *attr_get_filterset(vxl_attr *x)
{
    return x ? x->filterset : nullptr;
}

// "get" and "set" answer 0 whatever the method returned.
vxl_err attr_get(vxl_attr *x, void *owner, long *count, qor_atom **atoms)
{
    // Asking attr_getmethod instead of taking x->get is what makes the filter apply. A null
    // attribute yields no method, and count and atoms stay as the caller set them.
    if (auto get = vxl::method_as<vxl_attr_getter>(attr_getmethod(x, _vxl_sym_get)))
        get(owner, x, count, atoms);
    return VXL_ERR_NONE;
}

vxl_err attr_set(vxl_attr *x, void *owner, long count, qor_atom *atoms)
{
    if (auto set = vxl::method_as<vxl_attr_setter>(attr_getmethod(x, _vxl_sym_set)))
        set(owner, x, count, atoms);
    return VXL_ERR_NONE;
}

// The value's shape as dollar arguments $1..$k: one for a scalar, up to nine
// for an array. The atoms come from the host's atom_alloc_array.
vxl_err attr_getformat(vxl_attr *x, void *owner, long *count, qor_atom **atoms)
{
    if (!x || !count || !atoms)
        return VXL_ERR_INVALID_PTR;
    // Sent as a message because the classes answer it differently: the stored count, 1, or the
    // array's full size.
    long n = long(reinterpret_cast<intptr_t>(vxl_object_method(x, _vxl_sym_getsize)));
    // An array answers its full size, so from 5 up the value is read to learn how much is in use:
    // size 16 with 3 in use gives $1 to $3. An empty read keeps 16, which the limit of nine then
    // cuts.
    if (n >= 5) {
        long c = 0;
        qor_atom *a = nullptr;
        attr_get(x, owner, &c, &a);
        // The getter was handed a zero count and a null pointer, so by the read convention it
        // allocated this array for us to free.
        if (a)
            vxl_freebytes(a, c * atom_bytes);
        if (c > 0)
            n = c;
    }
    long k = n < 2 ? 1 : std::min(n, 9L);
    if (atom_alloc_array(k, count, atoms, nullptr) != QOR_ERR_NONE)
        return VXL_ERR_OUT_OF_MEM;
    for (long i = 0; i < k; ++i)
        atom_setdollar(&(*atoms)[i], i + 1);
    return VXL_ERR_NONE;
}

bool has_text(qor_symbol *type)
{
    const qor_symbol *textual[] = {_vxl_sym_long,    _vxl_sym_char,    _vxl_sym_symbol,
                                   _vxl_sym_float32, _vxl_sym_float64, _vxl_sym_atom};
    return std::find(std::begin(textual), std::end(textual), type) != std::end(textual);
}

// Cuts the text after max UTF-8 characters; true when it was longer.
bool cut_characters(std::string &text, long max)
{
    // A maximum of 0 or less means no limit.
    if (max <= 0)
        return false;
    long seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue; // a continuation byte
        // Cutting at the first byte of a character never splits one. With "aéb" and max 2 the cut
        // comes at byte 3, after both bytes of é. Text of exactly max characters reaches the end
        // of the loop and stays whole.
        if (seen++ == max) {
            text.resize(i);
            return true;
        }
    }
    return false;
}

// The value as text, shortened to the maximum atoms (numbers only) and
// characters with " ..." to show it. A caller without a buffer gets one from
// vxl_getbytes; a caller's buffer is always left terminated.
vxl_err attr_gettext(vxl_attr *x, void *owner, long *size, char **text, long maxatoms, long maxchars,
                     long flags)
{
    if (!x || !owner || !size || !text)
        return VXL_ERR_GENERIC;
    auto *type = static_cast<qor_symbol *>(vxl_object_method(x, _vxl_sym_gettype));
    // A host object that wraps the attribute's library object reads it there.
    if (void *wrapped = qor_vxl_obex_vxlob_get(owner); wrapped && object_attr_get(wrapped, x->name) == x)
        owner = wrapped;
    long count = 0;
    qor_atom *atoms = nullptr;
    object_attr_getvalueof(owner, x->name, &count, &atoms);
    vxl_err err = VXL_ERR_NONE;
    if (count > 0 && atoms && has_text(type)) {
        bool shortened = false;
        // Lowering count is enough to make the conversion stop early. Symbols and atoms are
        // limited by characters alone.
        if (type != _vxl_sym_symbol && type != _vxl_sym_atom && maxatoms > 0 && maxatoms < count) {
            count = maxatoms;
            shortened = true;
        }
        long tsize = 0;
        char *t = nullptr;
        if (atom_gettext(count, atoms, &tsize, &t, flags) == QOR_ERR_NONE && t) {
            std::string s(t);
            sysmem_freeptr(t);
            if (cut_characters(s, maxchars))
                shortened = true;
            if (shortened)
                s += " ...";
            // A buffer made here holds the whole text and its terminator: nine characters ask for
            // 10 bytes. A caller's own buffer leaves *size as it was.
            if (!*text || *size <= 0) {
                long want = long(s.size()) + 1;
                if (auto *buf = static_cast<char *>(vxl_getbytes(want))) {
                    *text = buf;
                    *size = want;
                } else {
                    err = VXL_ERR_OUT_OF_MEM;
                }
            }
            if (err == VXL_ERR_NONE) {
                // One byte is kept for the terminator: "1 2 3 ..." in a buffer of 8 becomes "1 2 3
                // .". This cut counts bytes, not characters.
                size_t n = std::min(s.size(), size_t(*size - 1));
                std::memcpy(*text, s.data(), n);
                (*text)[n] = 0;
            }
        }
    }
    // The host allocated the array, so the host's free takes it back. That call needs no size, so
    // it doesn't matter that count may have been lowered above.
    sysmem_freeptr(atoms);
    return err;
}

void *attr_register(vxl_attr *x, qor_symbol *name)
{
    return vxl_object_register(x, name);
}

// ---- making, cloning and freeing attributes ----

template <class T>
T *make_attr(qor_symbol *cls, const char *name, qor_symbol *type, long flags, vxl_attr_getter get,
             vxl_attr_setter set, qor_method dget, qor_method dset)
{
    if (!name)
        return nullptr;
    auto *x = static_cast<T *>(vxl_object_alloc(vxl_class_findbyname(cls)));
    if (!x)
        return nullptr;
    x->attr.name = gensym(name);
    x->attr.type = type;
    x->attr.flags = flags;
    // A null argument picks the class's default accessor, so a caller can replace the reading
    // alone and keep the default write.
    x->attr.get = get ? get : vxl::method_as<vxl_attr_getter>(dget);
    x->attr.set = set ? set : vxl::method_as<vxl_attr_setter>(dset);
    return x;
}

// A copy of the record after the object header; the copy shares the filters.
template <class T> T *clone_record(const T *x)
{
    auto *c = static_cast<T *>(vxl_object_alloc(vxl_object_class(const_cast<T *>(x))));
    if (!c)
        return nullptr;
    constexpr size_t header = sizeof(qor_object);
    // The header belongs to the new object and must not be overwritten. The rest is a flat copy,
    // so a pointer such as data is shared until the caller replaces it.
    std::memcpy(reinterpret_cast<char *>(c) + header, reinterpret_cast<const char *>(x) + header,
                sizeof(T) - header);
    // Without these counts, freeing one of the two attributes would free filters that the other
    // still uses.
    filter_retain(c->attr.filterget);
    filter_retain(c->attr.filterset);
    return c;
}

// Releases without giving back: an attribute that is freed takes its filters with it, unless
// another slot still holds them or an earlier replacement gave them back.
void release_filters(vxl_attr *x)
{
    filter_release(x->filterget);
    filter_release(x->filterset);
    x->filterget = x->filterset = nullptr;
}

void *attribute_new(const char *name, qor_symbol *type, long flags, vxl_attr_getter get,
                    vxl_attr_setter set)
{
    return make_attr<vxl_attribute>(_vxl_sym_vxl_attribute, name, type, flags, get, set,
                                    QOR_METHOD(attribute_get), QOR_METHOD(attribute_set));
}

void attribute_free(vxl_attribute *x)
{
    release_filters(&x->attr);
    free_value(x);
}

void *attribute_clone(vxl_attribute *x)
{
    vxl_attribute *c = clone_record(x);
    if (!c)
        return nullptr;
    long bytes = value_bytes(x);
    // Overwrites the copied pointer at once, even with null, so the two attributes never free the
    // same array.
    c->data = x->data ? vxl_getbytes(bytes) : nullptr;
    if (x->data && !c->data) {
        c->size = 0; // nothing to free but the filters
        // Runs attribute_free on the clone, which takes back the filter counts that clone_record
        // added.
        vxl_object_free(c);
        return nullptr;
    }
    if (c->data)
        std::memcpy(c->data, x->data, size_t(bytes));
    return c;
}

long attribute_getsize(vxl_attribute *x)
{
    return x ? x->size : 0;
}

void *offset_new(const char *name, qor_symbol *type, long flags, vxl_attr_getter get,
                 vxl_attr_setter set, long offset)
{
    auto *x = make_attr<vxl_attr_offset>(_vxl_sym_vxl_attr_offset, name, type, flags, get, set,
                                         QOR_METHOD(offset_get), QOR_METHOD(offset_set));
    if (x)
        x->offset = offset;
    return x;
}

void offset_free(vxl_attr_offset *x)
{
    release_filters(&x->attr);
}

void *offset_clone(vxl_attr_offset *x)
{
    return clone_record(x);
}

long offset_getsize(vxl_attr_offset *)
{
    return 1;
}

// The offset counts bytes from the start of the owner. The default accessors use the new place
// from their next call on; no value is moved.
vxl_err offset_setoffset(vxl_attr_offset *x, long offset)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    x->offset = offset;
    return VXL_ERR_NONE;
}

long offset_getoffset(vxl_attr_offset *x)
{
    return x ? x->offset : 0;
}

// size counts elements, while offsetcount and offset count bytes from the start of the owner. The
// count's offset comes before the array's in the argument list.
void *array_new(const char *name, qor_symbol *type, long size, long flags, vxl_attr_getter get,
                vxl_attr_setter set, long offsetcount, long offset)
{
    auto *x = make_attr<vxl_attr_offset_array>(_vxl_sym_vxl_attr_offset_array, name, type, flags, get,
                                               set, QOR_METHOD(array_get), QOR_METHOD(array_set));
    if (x) {
        x->size = size;
        x->offsetcount = offsetcount;
        x->offset = offset;
    }
    return x;
}

void array_free(vxl_attr_offset_array *x)
{
    release_filters(&x->attr);
}

void *array_clone(vxl_attr_offset_array *x)
{
    return clone_record(x);
}

// The three long fields of an array attribute, each with a setter and a getter.
template <long vxl_attr_offset_array::*Field> vxl_err array_setfield(vxl_attr_offset_array *x, long v)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    // The field is a template argument, so each row in array_messages gets a plain function of its
    // own to register.
    x->*Field = v;
    return VXL_ERR_NONE;
}

template <long vxl_attr_offset_array::*Field> long array_getfield(vxl_attr_offset_array *x)
{
    return x ? x->*Field : 0;
}

// ---- the filters ----

void *clip_new()
{
    auto *f = static_cast<vxl_attr_filter_clip *>(vxl_object_alloc(vxl_class_findbyname(syms().clip_class)));
    if (!f)
        return nullptr;
    // A new filter holds values to 0..1 without scaling until its fields are set.
    f->type = _vxl_sym_float64;
    f->scale = 1;
    f->min = 0;
    f->max = 1;
    f->usescale = 0;
    f->usemin = 1;
    f->usemax = 1;
    return f;
}

// Scales first, then applies min, then max: 0.7 with scale 2 and limits 0..1 becomes 1.4, then 1.
// If min is above max, max wins when both are in use. A NaN fails both comparisons and passes the
// limits unchanged.
vxl_err clip_filter(vxl_attr_filter_clip *f, qor_symbol *, long count, qor_atom *atoms)
{
    if (!f)
        return VXL_ERR_INVALID_PTR;
    bool integral = f->type == _vxl_sym_char || f->type == _vxl_sym_long;
    bool real = f->type == _vxl_sym_float32 || f->type == _vxl_sym_float64;
    if (!atoms || !(integral || real))
        return VXL_ERR_NONE;
    for (long i = 0; i < count; ++i) {
        double v = atom_getfloat(&atoms[i]);
        if (f->usescale)
            v *= f->scale;
        if (f->usemin && v < f->min)
            v = f->min;
        if (f->usemax && v > f->max)
            v = f->max;
        // The float goes in first even for whole-number types, so that the host does the
        // conversion: 5 scaled by 0.5 becomes 2.5 and is then stored as 2.
        atom_setfloat(&atoms[i], v);
        if (integral) // toward zero, by the host's rule that keeps NaN and huge values defined
            atom_setlong(&atoms[i], atom_getlong(&atoms[i]));
    }
    return VXL_ERR_NONE;
}

void *proc_new(vxl_attr_filterproc proc)
{
    auto *f = static_cast<vxl_attr_filter_proc *>(vxl_object_alloc(vxl_class_findbyname(syms().proc_class)));
    if (f)
        f->proc = proc;
    return f;
}

// The procedure takes the owner and the attribute first, while the message carries them last.
// Without a procedure the atoms stay unchanged and the answer is an error.
vxl_err proc_filter(vxl_attr_filter_proc *f, qor_symbol *, long count, qor_atom *atoms, void *owner,
                    void *attr)
{
    if (!f || !f->proc || !owner || !attr)
        return VXL_ERR_INVALID_PTR;
    return f->proc(owner, attr, count, atoms);
}

// Null is accepted and leaves a filter that changes nothing.
vxl_err proc_setproc(vxl_attr_filter_proc *f, vxl_attr_filterproc proc)
{
    if (f)
        f->proc = proc;
    return VXL_ERR_NONE;
}

qor_method proc_getproc(vxl_attr_filter_proc *f)
{
    return f ? QOR_METHOD(f->proc) : nullptr;
}

// ---- registration ----

const vxl::method_row common_messages[] = {
    {"getname", QOR_METHOD(attr_getname)},
    {"gettype", QOR_METHOD(attr_gettype)},
    {"getmethod", QOR_METHOD(attr_getmethod)},
    {"setmethod", QOR_METHOD(attr_setmethod)},
    {"getmethodtype", QOR_METHOD(attr_getmethodtype)},
    {"canget", QOR_METHOD(attr_allows<QOR_ATTR_GET_OPAQUE>)},
    {"canset", QOR_METHOD(attr_allows<QOR_ATTR_SET_OPAQUE>)},
    {"usercanget", QOR_METHOD(attr_allows<QOR_ATTR_GET_OPAQUE_USER>)},
    {"usercanset", QOR_METHOD(attr_allows<QOR_ATTR_SET_OPAQUE_USER>)},
    {"filterget", QOR_METHOD(attr_filterget)},
    {"filterset", QOR_METHOD(attr_filterset)},
    {"get_filterset", QOR_METHOD(attr_get_filterset)},
    {"get", QOR_METHOD(attr_get)},
    {"getvalueof", QOR_METHOD(attr_get)},
    {"set", QOR_METHOD(attr_set)},
    {"setvalueof", QOR_METHOD(attr_set)},
    {"getformat", QOR_METHOD(attr_getformat)},
    {"gettext", QOR_METHOD(attr_gettext)},
    {"register", QOR_METHOD(attr_register)},
    {"class_vxl_attribute", QOR_METHOD(vxl_method_true)},
};

// "getsize" is not among the common messages because its meaning differs by class. attr_getformat
// sends it, so a new attribute class needs its own.
const vxl::method_row value_messages[] = {
    {"getsize", QOR_METHOD(attribute_getsize)},
    {"object_clone", QOR_METHOD(attribute_clone)},
};

const vxl::method_row offset_messages[] = {
    {"getsize", QOR_METHOD(offset_getsize)},
    {"offset", QOR_METHOD(offset_setoffset)},
    {"getoffset", QOR_METHOD(offset_getoffset)},
    {"object_clone", QOR_METHOD(offset_clone)},
};

using arr = vxl_attr_offset_array;
const vxl::method_row array_messages[] = {
    {"offset", QOR_METHOD(array_setfield<&arr::offset>)},
    {"getoffset", QOR_METHOD(array_getfield<&arr::offset>)},
    {"offsetcount", QOR_METHOD(array_setfield<&arr::offsetcount>)},
    {"getoffsetcount", QOR_METHOD(array_getfield<&arr::offsetcount>)},
    {"size", QOR_METHOD(array_setfield<&arr::size>)},
    {"getsize", QOR_METHOD(array_getfield<&arr::size>)},
    {"object_clone", QOR_METHOD(array_clone)},
};

const vxl::method_row clip_messages[] = {{"filter", QOR_METHOD(clip_filter)}};

// The clip filter's fields are attributes of its class.
using clip = vxl_attr_filter_clip;
// Types are given as addresses of the symbol variables, so a symbol is read when its row is used
// and not while this table is being set up.
const vxl::attr_row clip_fields[] = {
    {"type", &_vxl_sym_symbol, 0, offsetof(clip, type)},
    {"scale", &_vxl_sym_float64, 0, offsetof(clip, scale)},
    {"min", &_vxl_sym_float64, 0, offsetof(clip, min)},
    {"max", &_vxl_sym_float64, 0, offsetof(clip, max)},
    {"usescale", &_vxl_sym_char, 0, offsetof(clip, usescale)},
    {"usemin", &_vxl_sym_char, 0, offsetof(clip, usemin)},
    {"usemax", &_vxl_sym_char, 0, offsetof(clip, usemax)},
};

const vxl::method_row proc_messages[] = {
    {"filter", QOR_METHOD(proc_filter)},
    {"setproc", QOR_METHOD(proc_setproc)},
    {"getproc", QOR_METHOD(proc_getproc)},
};

// An attribute class: the messages of every attribute, then its own.
void register_attr_class(const char *name, qor_method mnew, qor_method mfree, long size,
                         std::span<const vxl::method_row> own)
{
    // Registering comes last, so the class has all its messages before it can be found by name. If
    // no class was made, nothing is registered.
    if (qor_class *c = vxl::make_class({name, mnew, mfree, size, QOR_A_CANT, common_messages})) {
        vxl::add_methods(c, own);
        vxl_class_register(c);
    }
}

} // namespace

extern "C" {

// The attribute classes need a free method to let go of filters and values. The two filter classes
// have none, since their records own nothing else.
VXL_API vxl_err vxl_attr_init(void)
{
    register_attr_class("vxl_attribute", QOR_METHOD(attribute_new), QOR_METHOD(attribute_free),
                        sizeof(vxl_attribute), value_messages);
    register_attr_class("vxl_attr_offset", QOR_METHOD(offset_new), QOR_METHOD(offset_free),
                        sizeof(vxl_attr_offset), offset_messages);
    register_attr_class("vxl_attr_offset_array", QOR_METHOD(array_new), QOR_METHOD(array_free),
                        sizeof(vxl_attr_offset_array), array_messages);
    vxl::register_class({"vxl_attr_filter_clip", QOR_METHOD(clip_new), nullptr, sizeof(clip), QOR_A_CANT,
                         clip_messages, clip_fields});
    vxl::register_class({"vxl_attr_filter_proc", QOR_METHOD(proc_new), nullptr, sizeof(vxl_attr_filter_proc),
                         QOR_A_CANT, proc_messages});
    return VXL_ERR_NONE;
}

// gensym keeps one symbol per spelling, so comparing the pointers compares the names.
VXL_API long vxl_attr_symcompare(void *attr, qor_symbol *name)
{
    return attr && name && vxl_object_method(attr, _vxl_sym_getname) == name ? 1 : 0;
}

} // extern "C"
