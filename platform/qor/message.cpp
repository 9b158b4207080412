// Messages of one object, old-style definition, class flags and the owned
// entries of the key store.
#include "internal.hpp"

#include <cstdarg>
#include <cstring>

namespace {

// The class addmess adds to, one per thread. class_new sets it through class_made, to null if the
// class could not be made.
thread_local qor_class *defining = nullptr;

// Reads a type list closed by 0, at most QOR_MAX_ARGS values.
void read_types(char *out, va_list ap)
{
    // One byte more than the list can hold, so a list of QOR_MAX_ARGS types still ends in 0.
    std::memset(out, 0, QOR_MAX_ARGS + 1);
    for (int i = 0; i < QOR_MAX_ARGS; ++i)
        if ((out[i] = char(va_arg(ap, int))) == 0)
            break;
}

qor_err add_typed(qor_class *c, qor_method m, const char *name, const char *t)
{
    return class_addmethod(c, m, name, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], 0);
}

// The list of an object with messages of its own: its class's, then its own.
void rebuild_messentries(qor_object *o)
{
    qor_objext *x = o->o_ext;
    std::vector<qor_messentry> all;
    for (const qor_messentry *e : o->o_class->messlist_view)
        all.push_back(*e);
    hashtab_funall(x->methods, [](void *item, void *arg) {
        static_cast<std::vector<qor_messentry> *>(arg)->push_back(static_cast<qor_methodobj *>(item)->entry);
    }, &all);
    // The empty entry ends the list for readers that get no count. Each rebuild replaces the whole
    // array, so a pointer from object_messlist is good only until the next object_addmethod on
    // that object.
    all.push_back(qor_messentry{});
    x->messentries = std::move(all);
}

const qor_messentry empty_list{};

} // namespace

qor_objext::~qor_objext()
{
    if (patch)
        qor::patch_release(patch);
    // Taken out first: a value's destructor may look at the store.
    std::vector<void *> values;
    // Only values under owned keys are collected; the others are dropped from the map without
    // being freed.
    for (qor_symbol *key : owned)
        if (auto it = obex.find(key); it != obex.end())
            values.push_back(it->second);
    owned.clear();
    obex.clear();
    // The table made by object_addmethod sits in the store as an owned value, so the loop below
    // frees it. Clearing the pointer first keeps message lookup from reaching a table that is
    // going away.
    methods = nullptr;
    for (void *v : values)
        qor::free_item(v);
}

namespace qor {

void class_made(qor_class *c)
{
    defining = c;
}

const qor_messentry *instance_message(const qor_object *o, qor_symbol *s)
{
    void *m = nullptr;
    if (hashtab_lookup(o->o_ext->methods, s, &m) != QOR_ERR_NONE || !m)
        return nullptr;
    return &static_cast<qor_methodobj *>(m)->entry;
}

} // namespace qor

extern "C" {

QOR_API qor_err typedmess(void *o, qor_symbol *s, long argc, qor_atom *argv)
{
    if (!object_islive(o))
        return QOR_ERR_INVALID_PTR;
    const qor_messentry *e = object_mess(o, s);
    const char *mname = s ? s->s_name : "";
    // A receiver of every message takes the ones it has no method for.
    static qor_symbol *anything = gensym("anything");
    // Looked up only when the object has no method of that name, so a private method is still
    // refused below rather than passed to the catch-all.
    const qor_messentry *any = e ? nullptr : object_mess(o, anything);
    if (any && any->m_type[0] == QOR_A_GIMME) {
        // Called with the original symbol, so the receiver can tell which message arrived.
        reinterpret_cast<void *(*)(void *, qor_symbol *, long, qor_atom *)>(any->m_fun)(o, s, argc, argv);
        return QOR_ERR_NONE;
    }
    // The console names the object: the texts leave its class out.
    if (!e) {
        object_error(o, "doesn't understand \"%s\"", mname);
        return QOR_ERR_GENERIC;
    }
    if (e->m_type[0] == QOR_A_CANT) {
        object_error(o, "\"%s\" is private", mname);
        return QOR_ERR_GENERIC;
    }
    return object_method_typed(o, s, argc, argv, nullptr);
}

QOR_API qor_method zgetfn(void *o, qor_symbol *s)
{
    return object_getmethod(o, s);
}

QOR_API qor_err object_addmethod(void *o, qor_method m, const char *name, ...)
{
    qor_object *ob = qor::as_object(o);
    if (!ob || !m || !name)
        return QOR_ERR_INVALID_PTR;
    char types[QOR_MAX_ARGS + 1];
    va_list ap;
    va_start(ap, name);
    read_types(types, ap);
    va_end(ap);
    qor_objext *x = qor::objext(ob);
    qor_symbol *s = gensym(name);
    if (!x->methods) {
        qor_hashtab *table = hashtab_new(0);
        if (!table)
            return QOR_ERR_OUT_OF_MEM;
        // Flags of 0 make the store own the table, which ties its life to the object's.
        object_obex_storeflags(ob, qor::sym().methods, table, 0);
        x->methods = table;
    }
    void *existing = nullptr;
    // Only the object's own table is checked: a name the class already has is accepted, and
    // dispatch finds the object's version first.
    if (hashtab_lookup(x->methods, s, &existing) == QOR_ERR_NONE)
        return QOR_ERR_DUPLICATE;
    qor_methodobj *mo = qor::method_new(m, s, types);
    if (!mo)
        return QOR_ERR_OUT_OF_MEM;
    hashtab_store(x->methods, s, mo);
    rebuild_messentries(ob);
    return QOR_ERR_NONE;
}

QOR_API const qor_messentry *object_messlist(const void *o)
{
    qor_object *ob = qor::as_object(o);
    if (!ob || !ob->o_class)
        return nullptr;
    if (ob->o_ext && ob->o_ext->methods)
        return ob->o_ext->messentries.data();
    return class_messentries(ob->o_class);
}

QOR_API const qor_messentry *class_messentries(const qor_class *c)
{
    if (!c)
        return nullptr;
    return c->messentries.empty() ? &empty_list : c->messentries.data();
}

QOR_API qor_err addmess(qor_method m, const char *name, ...)
{
    if (!defining)
        return QOR_ERR_INVALID_PTR;
    char types[QOR_MAX_ARGS + 1];
    va_list ap;
    va_start(ap, name);
    read_types(types, ap);
    va_end(ap);
    return add_typed(defining, m, name, types);
}

QOR_API qor_err addbang(qor_method m)
{
    return addmess(m, "bang", 0);
}

QOR_API void *newobject(qor_class *c)
{
    return object_alloc(c);
}

QOR_API qor_err freeobject(void *o)
{
    return object_free(o);
}

QOR_API long class_getflags(const qor_class *c)
{
    return c ? c->c_flags : 0;
}

QOR_API void class_setflags(qor_class *c, long flags)
{
    if (c)
        c->c_flags = flags;
}

QOR_API long class_getsize(const qor_class *c)
{
    return c ? c->c_size : 0;
}

QOR_API qor_err class_obexoffset_set(qor_class *c, long offset)
{
    // The slot must lie past the header, be pointer-aligned and fit in the object, because
    // qor::objext writes a pointer there. With a size of 64 and 8-byte pointers the last offset
    // accepted is 56; 60 fails the alignment test and 64 the bound.
    if (!c || offset < long(sizeof(qor_object)) || offset % long(sizeof(void *)) != 0 ||
        offset > c->c_size - long(sizeof(void *)))
        return QOR_ERR_INVALID_PTR;
    c->c_obexoffset = offset;
    return QOR_ERR_NONE;
}

QOR_API long class_obexoffset_get(const qor_class *c)
{
    return c ? c->c_obexoffset : 0;
}

QOR_API qor_err object_obex_storeflags(void *o, qor_symbol *key, void *value, long flags)
{
    qor_object *ob = qor::as_object(o);
    if (!ob || !key)
        return QOR_ERR_INVALID_PTR;
    qor_objext *x = qor::objext(ob);
    void *old = nullptr;
    // Read before the flags below change who owns the key; it decides the fate of the old value,
    // not the new one.
    bool old_owned = x->owned.count(key) != 0;
    if (auto it = x->obex.find(key); it != x->obex.end())
        old = it->second;
    x->obex[key] = value;
    if (flags & QOR_OBEX_REFERENCE)
        x->owned.erase(key);
    else
        x->owned.insert(key);
    // The old value goes last, when the map already holds the new one, so a destructor that looks
    // at the store does not find what is being freed. Storing the same pointer again only updates
    // its ownership.
    if (old_owned && old && old != value)
        qor::free_item(old);
    return QOR_ERR_NONE;
}

} // extern "C"
