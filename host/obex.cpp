// The object extension record of host objects that wrap a library object,
// the class extension record that finds it, and the binding's start-up.
#include "host/binding.hpp"
#include "vexil/linklist.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/qor_obex.h"
#include "vexil/qor_usurp.h"
#include "vexil/symbols.h"

#include <initializer_list>

// These fix the record layouts at build time. With 8-byte pointers an obex takes 56 bytes and its
// box starts at byte 48, so box is the last field; adding or moving a field stops the build here.
static_assert(sizeof(qor_vxl_classex) == 24);
static_assert(sizeof(obex) == 7 * sizeof(void *));
static_assert(offsetof(obex, box) == 6 * sizeof(void *));

namespace {

constexpr long class_flag_clear = 0x10000, class_flag_set = 0x20000;

// An offset past the host header, aligned for a pointer.
bool offset_sane(long offset)
{
    return offset >= long(sizeof(qor_object)) && offset % long(sizeof(void *)) == 0;
}

// ... and one that an instance of `size` bytes holds.
bool offset_fits(long offset, long size)
{
    // Subtracting from the size, not adding to the offset, keeps a huge offset from overflowing.
    // With 8-byte pointers and a size of 96, offset 88 passes this comparison and 96 does not,
    // since the whole pointer must fit.
    return offset_sane(offset) && offset <= size - long(sizeof(void *));
}

// The caller owns the record until a message list takes it. Null means there was no memory.
qor_vxl_classex *classex_new(long offset)
{
    auto *r = static_cast<qor_vxl_classex *>(vxl_getbytes(sizeof(qor_vxl_classex)));
    if (r)
        *r = {offset, nullptr, 0};
    return r;
}

// Where the record pointer lives in this instance; null when the class has no
// usable record.
obex **record_slot(void *x)
{
    // A null x gives a null record here, so the test below stops before object_class is asked
    // about it.
    qor_vxl_classex *cx = qor_vxl_classex_get(x);
    if (!cx || !offset_fits(long(cx->obexoffset), class_getsize(object_class(x))))
        return nullptr;
    return reinterpret_cast<obex **>(static_cast<char *>(x) + cx->obexoffset);
}

// Gives a host object its record and fills it. x comes back even when no record could be made, so
// later code must cope with getters that return null. classname picks the library class whose
// coalesced methods join the usurp list; null leaves those out.
void *complete(void *x, qor_symbol *classname)
{
    qor_class *c = object_class(x);
    // This changes the class, not the instance. Repeating it for later instances gives the same
    // flags.
    class_setflags(c, (class_getflags(c) & ~class_flag_clear) | class_flag_set);
    auto *r = static_cast<obex *>(vxl_getbytes(sizeof(obex)));
    if (!r)
        return x;
    *r = obex{};
    qor_vxl_obex_set(x, r);
    // qor_vxl_obex_set reports success even when there is no slot, so reading the record back is
    // the test of whether it was stored.
    if (qor_vxl_obex_get(x) != r) {
        vxl_freebytes(r, sizeof(obex)); // a class without a usable record keeps none
        return x;
    }
    qor_vxl_obex_vxlob_set(x, nullptr);
    // The list is built once: a coalesced message added to x after this point gets no coalescing
    // object from here.
    r->usurplist = vxl_usurplist_build(x, classname);
    // Keeps what the symbol is bound to at this moment; a later change of that binding does not
    // reach the record.
    r->box = vxl::qor::syms().hash_b->s_thing;
    return x;
}

// Frees a list and what it holds; null does nothing.
void free_list(void *list)
{
    if (list)
        vxl_object_free(list);
}

} // namespace

namespace vxl::qor {

const ignore_list &ignored()
{
    // Built on the first call, which vxl_qor_init makes; later calls return the same list.
    static const ignore_list made = [] {
        ignore_list l{};
        for (qor_symbol *s : {syms().importattrs, syms().exportattrs, syms().exportsummary})
            l.names[l.count++] = s;
        return l;
    }();
    return made;
}

} // namespace vxl::qor

extern "C" {

VXL_API void vxl_qor_init(void)
{
    vxl::qor::ignored(); // the binding's symbols, and the names it never exposes
    vxl_usurp_init();
}

VXL_API qor_vxl_classex *qor_vxl_classex_setup(long obexoffset)
{
    initialize();
    if (!offset_sane(obexoffset)) // the class's size is checked at each use
        return nullptr;
    qor_vxl_classex *r = classex_new(obexoffset);
    // The record travels as the function pointer of a private message, which is how
    // qor_vxl_classex_get finds it from an instance. Once addmess succeeds the message list refers
    // to the record, so it is freed on failure only.
    if (r && addmess(reinterpret_cast<qor_method>(r), _vxl_sym_qor_vxl_classex->s_name, QOR_A_CANT, 0) !=
                 QOR_ERR_NONE) {
        vxl_freebytes(r, sizeof(qor_vxl_classex));
        return nullptr;
    }
    return r;
}

VXL_API qor_err qor_vxl_class_obex_setup(qor_class *c, long obexoffset)
{
    initialize();
    // The class is at hand here, so an offset past its end is refused at once.
    if (!c || !offset_fits(obexoffset, class_getsize(c)))
        return QOR_ERR_INVALID_PTR;
    qor_vxl_classex *r = classex_new(obexoffset);
    if (!r)
        return 0;
    qor_symbol *name = _vxl_sym_qor_vxl_classex;
    if (class_addmethod(c, reinterpret_cast<qor_method>(r), name->s_name, QOR_A_CANT, 0) != QOR_ERR_NONE) {
        vxl_freebytes(r, sizeof(qor_vxl_classex));
        return QOR_ERR_DUPLICATE;
    }
    // The message list already points to the record, so it is kept even if this store fails.
    return class_extra_store(c, name, r);
}

VXL_API qor_vxl_classex *qor_vxl_classex_get(void *x)
{
    const qor_messentry *e = x ? object_messlist(x) : nullptr;
    if (!e)
        return nullptr;
    // Matches by symbol and casts the stored pointer back to a record; that entry must not be
    // called as a function. The list ends at the entry with a null symbol.
    for (; e->m_sym; ++e)
        if (e->m_sym == _vxl_sym_qor_vxl_classex)
            return reinterpret_cast<qor_vxl_classex *>(e->m_fun);
    return nullptr;
}

VXL_API void *qor_vxl_obex_new(qor_class *c, qor_symbol *classname)
{
    void *x = newobject(c);
    return x ? complete(x, classname) : nullptr;
}

VXL_API void *qor_vxl_object_alloc(qor_class *c, qor_symbol *classname)
{
    void *x = object_alloc(c);
    return x ? complete(x, classname) : nullptr;
}

// For an object that already exists. vxlob is read only for its class name: complete leaves the
// record's vxlob null, so qor_vxl_obex_vxlob_set must follow to link the two.
VXL_API void qor_vxl_object_wrap_complete(void *x, void *vxlob)
{
    if (object_class(x))
        complete(x, vxlob ? vxl_object_classname(vxlob) : nullptr);
}

VXL_API void qor_vxl_obex_free(void *x)
{
    obex **slot = record_slot(x);
    // With no usable slot, or on a second call after the slot was cleared, there is nothing to
    // free.
    obex *r = slot ? *slot : nullptr;
    if (!r)
        return;
    // The lists go before the record because the proxies were given the address of its
    // inletnumber. vxlob, dumpout and box are not freed here.
    free_list(r->usurplist);
    free_list(r->proxylist);
    free_list(r->adornmentlist);
    vxl_freebytes(r, sizeof(obex));
    *slot = nullptr; // nothing that runs before the host object goes reads a freed record
}

VXL_API void qor_vxl_object_free(void *x)
{
    qor_vxl_obex_free(x);
}

VXL_API obex *qor_vxl_obex_get(void *x)
{
    obex **slot = record_slot(x);
    return slot ? *slot : nullptr;
}

// Also returns no error when the class has no usable record and nothing was stored. A record
// already in the slot is overwritten, not freed.
VXL_API vxl_err qor_vxl_obex_set(void *x, obex *record)
{
    if (!x)
        return VXL_ERR_GENERIC;
    if (obex **slot = record_slot(x))
        *slot = record;
    return VXL_ERR_NONE;
}

VXL_API void *qor_vxl_obex_vxlob_get(void *x)
{
    obex *r = qor_vxl_obex_get(x);
    return r ? r->vxlob : nullptr;
}

VXL_API void qor_vxl_obex_vxlob_set(void *x, void *vxlob)
{
    obex *r = qor_vxl_obex_get(x);
    if (!r)
        return;
    // The library object gets a reference back to its wrapper, so either can be found from the
    // other. A null vxlob clears just the record's side.
    if (vxlob)
        object_obex_storeflags(vxlob, vxl::qor::syms().qorwrapper, x, QOR_OBEX_REFERENCE);
    r->vxlob = vxlob;
}

// Makes the getter and setter of one field. Without a record the getter gives null and the setter
// does nothing. A setter does not free the value it replaces.
#define VXL_OBEX_SLOT(field, type, get, set)                                                         \
    VXL_API type get(void *x)                                                                      \
    {                                                                                              \
        obex *r = qor_vxl_obex_get(x);                                                             \
        return r ? r->field : nullptr;                                                             \
    }                                                                                              \
    VXL_API void set(void *x, type v)                                                              \
    {                                                                                              \
        if (obex *r = qor_vxl_obex_get(x))                                                         \
            r->field = v;                                                                          \
    }

VXL_OBEX_SLOT(usurplist, qor_linklist *, qor_vxl_obex_usurplist_get, qor_vxl_obex_usurplist_set)
VXL_OBEX_SLOT(proxylist, qor_linklist *, qor_vxl_obex_proxylist_get, qor_vxl_obex_proxylist_set)
VXL_OBEX_SLOT(dumpout, void *, qor_vxl_obex_dumpout_get, qor_vxl_obex_dumpout_set)
VXL_OBEX_SLOT(adornmentlist, qor_linklist *, qor_vxl_obex_adornmentlist_get, qor_vxl_obex_adornmentlist_set)
VXL_OBEX_SLOT(box, void *, qor_vxl_obex_box_get, qor_vxl_obex_box_set)
#undef VXL_OBEX_SLOT

VXL_API long qor_vxl_obex_inletnumber_get(void *x)
{
    // The host supplies the number, so this needs no record, while the setter does.
    return proxy_getinlet(x);
}

VXL_API void qor_vxl_obex_inletnumber_set(void *x, long n)
{
    if (obex *r = qor_vxl_obex_get(x))
        r->inletnumber = n;
}

} // extern "C"

namespace {

using proxy_maker = qor_proxy *(*)(void *, long, long *);

vxl_err add_proxy(void *x, long id, proxy_maker make, bool at_head)
{
    obex *r = qor_vxl_obex_get(x);
    if (!r)
        return VXL_ERR_GENERIC;
    // Made on first use. If the proxy below cannot be made the list stays, and the next call
    // reuses it.
    if (!r->proxylist && !(r->proxylist = linklist_new()))
        return VXL_ERR_OUT_OF_MEM;
    // The proxies of one object share this inletnumber field, so the record must outlive them.
    qor_proxy *p = make(x, id, &r->inletnumber);
    if (!p)
        return VXL_ERR_OUT_OF_MEM;
    if (at_head)
        linklist_insertindex(r->proxylist, p, 0);
    else
        linklist_append(r->proxylist, p);
    return VXL_ERR_NONE;
}

} // namespace

extern "C" {

VXL_API vxl_err qor_vxl_obex_proxy_new(void *x, long id)
{
    return add_proxy(x, id, proxy_new, false);
}

VXL_API vxl_err qor_vxl_obex_proxy_append(void *x, long id)
{
    // Inserting at the head puts the newest appended proxy at index 0, which is where
    // qor_vxl_obex_proxy_deletetail looks for the last one.
    return add_proxy(x, id, proxy_append, true);
}

VXL_API vxl_err qor_vxl_obex_proxy_deletetail(void *x)
{
    obex *r = qor_vxl_obex_get(x);
    if (!r || !r->proxylist || linklist_getsize(r->proxylist) == 0)
        return VXL_ERR_GENERIC;
    auto *p = static_cast<qor_proxy *>(linklist_getindex(r->proxylist, 0));
    // The proxy leaves the list before it is deleted, so the list does not hold a dead pointer.
    linklist_chuckindex(r->proxylist, 0);
    proxy_delete(p);
    return VXL_ERR_NONE;
}

VXL_API vxl_err qor_vxl_obex_proxy_resize(void *x, long count)
{
    obex *r = qor_vxl_obex_get(x);
    if (!r)
        return VXL_ERR_GENERIC;
    if (count < 0)
        count = 0;
    auto size = [r] { return r->proxylist ? linklist_getsize(r->proxylist) : 0; };
    // A size above a count of zero or more means the list exists and is not empty, so each call
    // removes one and the loop ends.
    while (size() > count)
        qor_vxl_obex_proxy_deletetail(x);
    // With one proxy and a count of 3 this appends ids 2 and 3. On failure the ones already added
    // stay.
    while (size() < count)
        if (vxl_err e = qor_vxl_obex_proxy_append(x, size() + 1))
            return e; // the host's limit on inlets, or memory
    return VXL_ERR_NONE;
}

VXL_API void qor_vxl_obex_dumpout(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    obex *r = qor_vxl_obex_get(x);
    // Without a dumpout outlet the reply is dropped and no error is reported.
    if (r && r->dumpout)
        outlet_anything(static_cast<qor_outlet *>(r->dumpout), s, argc, argv);
}

VXL_API vxl_err qor_vxl_obex_addadornment(void *x, void *adornment)
{
    obex *r = qor_vxl_obex_get(x);
    if (!r || !adornment)
        return VXL_ERR_GENERIC;
    // This is a library list, made by class name and filled by message, unlike the host list that
    // holds the proxies. The adornment belongs to it from the append on and is freed with it by
    // qor_vxl_obex_free.
    if (!r->adornmentlist &&
        !(r->adornmentlist = static_cast<qor_linklist *>(vxl_object_new(_vxl_sym_vxl_linklist))))
        return VXL_ERR_OUT_OF_MEM;
    vxl_object_method(r->adornmentlist, _vxl_sym_append, adornment);
    return VXL_ERR_NONE;
}

VXL_API void *qor_vxl_obex_adornment_get(void *x, qor_symbol *classname)
{
    obex *r = qor_vxl_obex_get(x);
    if (!r || !r->adornmentlist)
        return nullptr;
    void *found = nullptr;
    auto same_class = [](void *item, void *name) -> long {
        return vxl_object_classname_compare(item, static_cast<qor_symbol *>(name));
    };
    // The search stops at the first match, so of two adornments with one class name the one nearer
    // the front is returned.
    vxl_linklist_findfirst(r->adornmentlist, &found, same_class, classname);
    return found;
}

VXL_API void qor_vxl_obex_gimmeback(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    void *o = qor_vxl_obex_vxlob_get(x);
    if (!o)
        return;
    // Zeroed so that a method that sets no answer leaves no stray object type for the test below.
    qor_atom answer{};
    object_method_typed(o, s, argc, argv, &answer);
    // Only an atom array was made for this answer; another object is someone's.
    if (answer.a_type == QOR_A_OBJ && object_classname(answer.a_w.w_obj) == vxl::qor::syms().atomarray)
        freeobject(answer.a_w.w_obj);
}

} // extern "C"
