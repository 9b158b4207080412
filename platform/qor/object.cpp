// Classes, objects, dispatch and the per-object key store.
#include "internal.hpp"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

// Typed dispatch passes integer-class and float arguments in one call of a
// fixed wide signature. On the SysV x86-64 and AAPCS64 conventions integer and
// float arguments are assigned to separate register files in order, so a
// method of any mix of up to eight long/pointer and double arguments receives
// exactly its own values.
#if !defined(__x86_64__) && !defined(__aarch64__)
#error "typed dispatch needs the x86-64 or AArch64 calling convention"
#endif

namespace {

using raw_fn = void *(*)(void *, void *, void *, void *, void *, void *, void *, void *, void *);
using raw_new_fn = void *(*)(void *, void *, void *, void *, void *, void *, void *, void *);
using gimme_fn = void *(*)(void *, qor_symbol *, long, qor_atom *);
using gimmeback_fn = void *(*)(void *, qor_symbol *, long, qor_atom *, qor_atom *);
using gimme_new_fn = void *(*)(qor_symbol *, long, qor_atom *);
using wide_fn = void *(*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                          intptr_t, intptr_t, double, double, double, double, double, double,
                          double, double);
using free_fn = void (*)(void *);

// The caller picks F and nothing checks it, so it must match the way the method was written.
template <class F> F as_fn(qor_method m)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(m));
}

struct class_spaces {
    // Guards the map below, not the classes it points to.
    std::mutex lock;
    // Keyed by name space and class name, both compared as symbol pointers. One class may stand
    // under several keys.
    std::map<std::pair<qor_symbol *, qor_symbol *>, qor_class *> classes;
};

class_spaces &spaces()
{
    // Allocated once and not deleted, so the map outlives static destructors that may still look
    // up classes at exit.
    static class_spaces *s = new class_spaces;
    return *s;
}

qor_class *meta_class = nullptr;
qor_class *method_class = nullptr;
qor::syms well_known{};

// These types share one call shape: receiver, message symbol, atom count, atoms. QOR_A_GIMMEBACK
// is kept apart because it takes a further atom for its answer.
bool is_gimme_family(int t)
{
    return t == QOR_A_GIMME || t == QOR_A_DEFER || t == QOR_A_USURP || t == QOR_A_DEFER_LOW ||
           t == QOR_A_USURP_LOW;
}

void read_types(char *out, int first, va_list ap)
{
    std::memset(out, 0, QOR_MAX_ARGS + 1);
    int t = first;
    for (int i = 0; i < QOR_MAX_ARGS && t != 0; ++i) {
        out[i] = char(t);
        // A full list stops here without reading on; the memset has already put the closing 0 in
        // place. For the types long, float, 0 the loop stores two bytes, reads the 0 and ends.
        if (i + 1 < QOR_MAX_ARGS)
            t = va_arg(ap, int);
    }
}

void release_class(qor_class *c)
{
    // The record is freed by object_free; here only what it owns.
    if (c->methods)
        hashtab_clear(c->methods), object_free(c->methods);
    if (c->attributes)
        hashtab_clear(c->attributes), object_free(c->attributes);
    // The record came from calloc and placement new, so its members need an explicit destructor
    // call; std::free in object_free would not release what they hold.
    c->~qor_class();
}

void *method_getmesslist(qor_methodobj *m)
{
    return &m->entry;
}

// Fills the wide argument slots from atoms by a type list; false for a type
// that cannot be taken from atoms.
struct wide_args {
    // Nine slots: the receiver and up to eight arguments.
    intptr_t i[9];
    double d[8];
    int ni = 0, nd = 0;
    // Slot by slot: zeroing the whole record at once compiles to a string
    // store, which costs more than the rest of a typed message.
    wide_args()
    {
        for (intptr_t &v : i)
            v = 0;
        for (double &v : d)
            v = 0;
    }
};

bool convert_args(wide_args &w, const char *types, long argc, const qor_atom *argv)
{
    for (int k = 0; k < QOR_MAX_ARGS && types[k]; ++k) {
        // An argument with no atom left is converted from a null pointer, and atoms beyond the
        // type list are ignored. For a method typed long, float, symbol and sent 5 and 2.5, with
        // the receiver already in i[0], 5 goes to i[1], 2.5 to d[0] and the symbol taken from null
        // to i[2].
        const qor_atom *a = k < argc ? &argv[k] : nullptr;
        switch (types[k]) {
        case QOR_A_LONG:
        case QOR_A_DEFLONG:
            w.i[w.ni++] = intptr_t(atom_getlong(a));
            break;
        case QOR_A_FLOAT:
            w.d[w.nd++] = atom_getfloat(a);
            break;
        case QOR_A_SYM:
        case QOR_A_DEFSYM: {
            qor_symbol *s = atom_getsym(a);
            // Methods get the shared nothing symbol in place of null, so they can use the argument
            // without a test.
            w.i[w.ni++] = reinterpret_cast<intptr_t>(s ? s : well_known.nothing);
            break;
        }
        case QOR_A_OBJ:
            w.i[w.ni++] = reinterpret_cast<intptr_t>(atom_getobj(a));
            break;
        default:
            return false;
        }
    }
    return true;
}

void *wide_call(qor_method fn, const wide_args &w)
{
    auto f = as_fn<wide_fn>(fn);
    // Every slot is passed, used or not. In both conventions the caller cleans up the stack, so a
    // method that declares fewer parameters simply ignores the rest.
    return f(w.i[0], w.i[1], w.i[2], w.i[3], w.i[4], w.i[5], w.i[6], w.i[7], w.i[8], w.d[0], w.d[1],
             w.d[2], w.d[3], w.d[4], w.d[5], w.d[6], w.d[7]);
}

bool has_float(const char *types)
{
    for (int k = 0; k < QOR_MAX_ARGS && types[k]; ++k)
        if (types[k] == QOR_A_FLOAT)
            return true;
    return false;
}

qor_err add_message(qor_class *c, qor_method m, const char *name, const char *types)
{
    if (!c || !m || !name)
        return QOR_ERR_INVALID_PTR;
    qor_symbol *s = gensym(name);
    // A name can be added once per class; the first method stays.
    if (c->messages.count(s))
        return QOR_ERR_DUPLICATE;
    qor_methodobj *mo = qor::method_new(m, s, types);
    if (!mo)
        return QOR_ERR_OUT_OF_MEM;
    if (!c->methods)
        c->methods = qor::make_hashtab();
    c->messlist.push_back(mo);
    c->messlist_view.push_back(&mo->entry);
    // messentries holds copies closed by one empty entry, and a new entry goes in just before it:
    // after A and B the array is A, B, empty. Both this array and messlist_view can move when they
    // grow, so pointers handed out earlier may not survive another added message.
    if (c->messentries.empty())
        c->messentries.push_back(qor_messentry{});
    c->messentries.insert(c->messentries.end() - 1, mo->entry);
    c->messages.emplace(s, mo);
    hashtab_store(c->methods, s, mo);
    return QOR_ERR_NONE;
}

const qor_messentry *find_message(const void *o, qor_symbol *s)
{
    auto *ob = static_cast<const qor_object *>(o);
    // Looks only at the magic word, not at the set of live objects, so o must be null or point to
    // readable memory. object_method_typed tests object_islive before it comes here.
    if (!ob || ob->o_magic != QOR_OBJECT_MAGIC || !ob->o_class)
        return nullptr;
    if (ob->o_ext && ob->o_ext->methods) // the object's own messages come first
        if (const qor_messentry *own = qor::instance_message(ob, s))
            return own;
    const auto &msgs = ob->o_class->messages;
    auto it = msgs.find(s);
    return it == msgs.end() ? nullptr : &it->second->entry;
}

qor_class *bootstrap_meta()
{
    // The meta-class is an instance of itself.
    auto *c = static_cast<qor_class *>(std::calloc(1, sizeof(qor_class)));
    new (c) qor_class;
    // The header is filled by hand after construction, since object_alloc needs a class and none
    // exists yet.
    c->c_ob.o_class = c;
    c->c_ob.o_magic = QOR_OBJECT_MAGIC;
    c->c_sym = gensym("class");
    c->c_size = sizeof(qor_class);
    // object_free calls the free function of an object's class, and the class of a class is this
    // one, so class records are torn down by release_class.
    c->c_free = QOR_METHOD(release_class);
    qor::live_insert(c);
    return c;
}

void start()
{
    // Runs inside call_once, so nothing called from here may go back through ensure_started or
    // sym(): entering the same flag again would deadlock. The code below therefore uses
    // well_known, make_class_record and register_class directly.
    well_known.nothing = gensym("");
    well_known.nobox = gensym("nobox");
    well_known.vexil = gensym("vexil");
    well_known.free = gensym("free");
    well_known.notify = gensym("notify");
    well_known.methods = gensym("methods");
    well_known.getmesslist = gensym("getmesslist");
    well_known.classname = gensym("classname");
    well_known.get = gensym("get");
    well_known.set = gensym("set");

    systhread_ismainthread(); // the thread that starts the host is its main thread
    meta_class = bootstrap_meta();
    // Method objects and hash tables must exist before any message is added.
    method_class = qor::make_class_record("method", nullptr, nullptr, sizeof(qor_methodobj), "");
    qor::containers_setup();
    qor::image_setup();
    qor::app_setup();
    qor::print_setup();
    qor::editor_setup();
    char cant[QOR_MAX_ARGS + 1] = {QOR_A_CANT};
    // Typed sends refuse this private method, while object_method_imp still calls it. It is added
    // only now because add_message needs both method_class and a hash table for the class.
    add_message(method_class, QOR_METHOD(method_getmesslist), "getmesslist", cant);
    qor::register_class(well_known.nobox, meta_class);
    qor::register_class(well_known.nobox, method_class);
}

} // namespace

namespace qor {

void ensure_started()
{
    static std::once_flag once;
    std::call_once(once, start);
    // The second stage uses the public entry points, which come back here: the
    // thread running it skips it, others wait for it.
    static std::once_flag attributes;
    thread_local bool adding = false;
    if (adding)
        return;
    // While app_add_attributes runs on this thread, a nested call, say through class_new, passes
    // the finished first stage and returns at the test above; entering the second call_once again
    // would deadlock.
    adding = true;
    std::call_once(attributes, qor::app_add_attributes);
    adding = false;
}

const syms &sym()
{
    ensure_started();
    return well_known;
}

qor_class *make_class_record(const char *name, qor_method mnew, qor_method mfree, long size,
                             const char *types)
{
    auto *c = static_cast<qor_class *>(object_alloc(meta_class));
    if (!c)
        return nullptr;
    // Placement new runs over the whole record, header included, so the class pointer and magic
    // set by object_alloc are saved and put back.
    qor_object header = c->c_ob;
    new (c) qor_class;
    c->c_ob = header;
    c->c_sym = gensym(name);
    c->c_new = mnew;
    c->c_free = mfree;
    // A size smaller than the header is raised to it, since object_alloc writes the header into
    // whatever it allocates.
    c->c_size = size < long(sizeof(qor_object)) ? long(sizeof(qor_object)) : size;
    std::memcpy(c->c_argtypes, types, std::min<size_t>(std::strlen(types), QOR_MAX_ARGS));
    return c;
}

qor_err register_class(qor_symbol *name_space, qor_class *c)
{
    if (!name_space || !c)
        return QOR_ERR_INVALID_PTR;
    class_spaces &s = spaces();
    std::lock_guard<std::mutex> guard(s.lock);
    // emplace leaves an existing entry alone. Registering the same class twice under one name
    // space is accepted; a different class with the same name gets QOR_ERR_DUPLICATE.
    auto [it, made] = s.classes.emplace(std::make_pair(name_space, c->c_sym), c);
    if (!made && it->second != c)
        return QOR_ERR_DUPLICATE;
    return QOR_ERR_NONE;
}

qor_objext *objext(qor_object *o)
{
    // Made on first use, so an object that has not needed a key store keeps a null o_ext, and
    // lookups test for that.
    if (!o->o_ext) {
        o->o_ext = new qor_objext;
        // A class that reserved a slot for the key store finds it there too.
        if (long off = o->o_class ? o->o_class->c_obexoffset : 0)
            *reinterpret_cast<void **>(reinterpret_cast<char *>(o) + off) = o->o_ext;
    }
    return o->o_ext;
}

qor_methodobj *method_new(qor_method m, qor_symbol *name, const char *types)
{
    auto *mo = static_cast<qor_methodobj *>(object_alloc(method_class));
    if (!mo)
        return nullptr;
    mo->entry.m_fun = m;
    mo->entry.m_sym = name;
    // Copies the full fixed length, so types must be a buffer of QOR_MAX_ARGS + 1 bytes, not a
    // short string.
    std::memcpy(mo->entry.m_type, types, QOR_MAX_ARGS + 1);
    return mo;
}

void release_objext(qor_object *o)
{
    delete o->o_ext;
    o->o_ext = nullptr;
}

} // namespace qor

// Only an atom array is an answer made for the caller; any other object
// belongs to someone and stays alive.
void qor::free_answer(const qor_atom &answer)
{
    static qor_symbol *atomarray = gensym("atomarray");
    if (answer.a_type == QOR_A_OBJ && object_classname(answer.a_w.w_obj) == atomarray)
        object_free(answer.a_w.w_obj);
}

extern "C" {

QOR_API qor_class *class_new(const char *name, qor_method mnew, qor_method mfree, long size,
                             qor_method, int type, ...)
{
    if (!name)
        return nullptr;
    qor::ensure_started();
    char types[QOR_MAX_ARGS + 1];
    va_list ap;
    va_start(ap, type);
    read_types(types, type, ap);
    va_end(ap);
    qor_class *c = qor::make_class_record(name, mnew, mfree, size, types);
    // Told even when the record could not be made: addmess then fails on null instead of adding to
    // the class defined before.
    qor::class_made(c);
    return c;
}

QOR_API qor_err class_addmethod(qor_class *c, qor_method m, const char *name, ...)
{
    char types[QOR_MAX_ARGS + 1];
    va_list ap;
    va_start(ap, name);
    read_types(types, va_arg(ap, int), ap);
    va_end(ap);
    return add_message(c, m, name, types);
}

QOR_API qor_err class_addtypedwrapper(qor_class *c, qor_method m, const char *name, ...)
{
    if (!c || !m || !name)
        return QOR_ERR_INVALID_PTR;
    qor_messentry e{};
    va_list ap;
    va_start(ap, name);
    read_types(e.m_type, va_arg(ap, int), ap);
    va_end(ap);
    // A wrapper stands in for a private method in typed sends and takes the atoms unconverted, so
    // only these two atom-array forms are accepted.
    if (e.m_type[0] != QOR_A_GIMME && e.m_type[0] != QOR_A_GIMMEBACK)
        return QOR_ERR_GENERIC;
    e.m_fun = m;
    e.m_sym = gensym(name);
    auto [it, made] = c->typedwrappers.emplace(e.m_sym, e);
    return made ? QOR_ERR_NONE : QOR_ERR_DUPLICATE;
}

QOR_API qor_messentry *class_typedwrapper_get(const qor_class *c, qor_symbol *name)
{
    if (!c)
        return nullptr;
    auto it = c->typedwrappers.find(name);
    return it == c->typedwrappers.end() ? nullptr : const_cast<qor_messentry *>(&it->second);
}

QOR_API qor_err class_addattr(qor_class *c, void *attr)
{
    if (!c || !attr)
        return QOR_ERR_INVALID_PTR;
    // The attribute names itself through its getname message, and that name becomes its key in the
    // table.
    auto *name = static_cast<qor_symbol *>(object_method(attr, gensym("getname")));
    if (!name || name == well_known.nothing)
        return QOR_ERR_INVALID_PTR;
    if (!c->attributes)
        c->attributes = qor::make_hashtab();
    void *existing = nullptr;
    if (hashtab_lookup(c->attributes, name, &existing) == QOR_ERR_NONE)
        return QOR_ERR_DUPLICATE;
    return hashtab_store(c->attributes, name, attr);
}

QOR_API void *class_attr_get(const qor_class *c, qor_symbol *name)
{
    void *attr = nullptr;
    if (c && c->attributes)
        hashtab_lookup(c->attributes, name, &attr);
    return attr;
}

QOR_API void *class_attr_table(const qor_class *c)
{
    return c ? c->attributes : nullptr;
}

QOR_API qor_err class_register(qor_symbol *name_space, qor_class *c)
{
    qor::ensure_started();
    return qor::register_class(name_space, c);
}

QOR_API qor_class *class_findbyname(qor_symbol *name_space, qor_symbol *name)
{
    qor::ensure_started();
    class_spaces &s = spaces();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.classes.find(std::make_pair(name_space, name));
    return it == s.classes.end() ? nullptr : it->second;
}

QOR_API qor_err class_free(qor_class *c)
{
    // Liveness comes first because the next test reads the object's header; that test keeps an
    // ordinary object from being freed as a class.
    if (!c || !object_islive(c) || c->c_ob.o_class != meta_class)
        return QOR_ERR_INVALID_PTR;
    {
        // Every name the class was registered under goes, so a later lookup cannot return freed
        // memory. The inner block drops the lock before object_free runs the class's teardown.
        class_spaces &s = spaces();
        std::lock_guard<std::mutex> guard(s.lock);
        for (auto it = s.classes.begin(); it != s.classes.end();)
            it = it->second == c ? s.classes.erase(it) : std::next(it);
    }
    return object_free(c);
}

QOR_API qor_err class_copy(qor_symbol *src_space, qor_symbol *src_name, qor_symbol *dst_space,
                           qor_symbol *dst_name)
{
    qor_class *src = class_findbyname(src_space, src_name);
    if (!src || !dst_space || !dst_name)
        return QOR_ERR_INVALID_PTR;
    qor_class *c = qor::make_class_record(dst_name->s_name, src->c_new, src->c_free, src->c_size,
                                          src->c_argtypes);
    if (!c)
        return QOR_ERR_OUT_OF_MEM;
    // The copy gets method objects of its own, so it does not depend on those of the source.
    // Extras, by contrast, are copied as pointers and both classes share the values.
    for (qor_methodobj *m : src->messlist)
        add_message(c, m->entry.m_fun, m->entry.m_sym->s_name, m->entry.m_type);
    c->typedwrappers = src->typedwrappers;
    c->extras = src->extras;
    qor_err e = qor::register_class(dst_space, c);
    // The refused copy never entered the map, so there is no entry to remove and object_free is
    // enough.
    if (e != QOR_ERR_NONE)
        object_free(c);
    return e;
}

QOR_API qor_symbol *class_nameget(const qor_class *c)
{
    return c ? c->c_sym : nullptr;
}

QOR_API qor_err class_extra_store(qor_class *c, qor_symbol *key, void *value)
{
    if (!c || !key)
        return QOR_ERR_INVALID_PTR;
    c->extras[key] = value;
    return QOR_ERR_NONE;
}

QOR_API void *class_extra_lookup(const qor_class *c, qor_symbol *key)
{
    if (!c)
        return nullptr;
    // This key answers with the class's own method table, whatever class_extra_store put under it;
    // null until the class has its first message.
    if (key == well_known.methods)
        return c->methods;
    auto it = c->extras.find(key);
    return it == c->extras.end() ? nullptr : it->second;
}

QOR_API qor_messentry *class_mess(const qor_class *c, qor_symbol *name)
{
    if (!c)
        return nullptr;
    auto it = c->messages.find(name);
    return it == c->messages.end() ? nullptr : &it->second->entry;
}

QOR_API qor_method class_method(const qor_class *c, qor_symbol *name)
{
    qor_messentry *e = class_mess(c, name);
    return e ? e->m_fun : nullptr;
}

QOR_API qor_messentry **class_messlist(const qor_class *c, long *count)
{
    if (count)
        *count = c ? long(c->messlist_view.size()) : 0;
    return c ? const_cast<qor_messentry **>(c->messlist_view.data()) : nullptr;
}

QOR_API qor_err class_addadornment(qor_class *c, void *adornment)
{
    if (!c || !adornment)
        return QOR_ERR_INVALID_PTR;
    // One adornment per class of adornment: its class name is the key.
    qor_symbol *name = object_classname(adornment);
    for (auto &a : c->adornments)
        if (a.first == name)
            return QOR_ERR_DUPLICATE;
    c->adornments.emplace_back(name, adornment);
    return QOR_ERR_NONE;
}

QOR_API void *class_adornment_get(const qor_class *c, qor_symbol *classname)
{
    if (!c)
        return nullptr;
    for (auto &a : c->adornments)
        if (a.first == classname)
            return a.second;
    return nullptr;
}

QOR_API void *object_alloc(qor_class *c)
{
    if (!c)
        return nullptr;
    // Zeroed memory gives a new object a null o_ext and cleared fields after the header.
    auto *o = static_cast<qor_object *>(std::calloc(1, size_t(c->c_size)));
    if (!o)
        return nullptr;
    o->o_class = c;
    o->o_magic = QOR_OBJECT_MAGIC;
    qor::live_insert(o);
    return o;
}

QOR_API int object_islive(const void *o)
{
    return o && qor::live_contains(o) ? 1 : 0;
}

QOR_API qor_err object_free(void *o)
{
    if (!o || !object_islive(o))
        return QOR_ERR_INVALID_PTR;
    if (qor::registry_release(o))
        return QOR_ERR_NONE; // joined by name: the last one to let go frees it
    // When two calls race past the check above, the one live_take refuses leaves with an error
    // before touching the object.
    if (!qor::live_take(o))
        return QOR_ERR_INVALID_PTR;
    auto *ob = static_cast<qor_object *>(o);
    qor::registry_object_freed(o);
    qor::queue_object_freed(o);
    // The class's free function runs while the key store is still attached, so it can read its
    // values; release_objext then frees the owned ones, and the record itself goes last.
    if (ob->o_class && ob->o_class->c_free)
        as_fn<free_fn>(ob->o_class->c_free)(o);
    qor::release_objext(ob);
    ob->o_magic = 0;
    std::free(o);
    return QOR_ERR_NONE;
}

QOR_API void *object_new_imp(qor_symbol *name_space, qor_symbol *classname, void *p1, void *p2,
                             void *p3, void *p4, void *p5, void *p6, void *p7, void *p8)
{
    qor::ensure_started();
    qor_class *c = class_findbyname(name_space, classname);
    if (!c || !c->c_new)
        return nullptr;
    // For these constructors p1 carries the atom count and p2 the atom array, and the class name
    // is passed first as there is no receiver.
    if (is_gimme_family(c->c_argtypes[0]))
        return as_fn<gimme_new_fn>(c->c_new)(classname, long(intptr_t(p1)),
                                                        static_cast<qor_atom *>(p2));
    return as_fn<raw_new_fn>(c->c_new)(p1, p2, p3, p4, p5, p6, p7, p8);
}

QOR_API void *object_new_typed(qor_symbol *name_space, qor_symbol *classname, long argc,
                               qor_atom *argv)
{
    qor::ensure_started();
    qor_class *c = class_findbyname(name_space, classname);
    if (!c || !c->c_new || argc < 0 || (argc > 0 && !argv))
        return nullptr;
    if (is_gimme_family(c->c_argtypes[0]))
        return as_fn<gimme_new_fn>(c->c_new)(classname, argc, argv);
    wide_args w;
    // A constructor has no receiver, so its arguments start at i[0]: for the types long, float the
    // long is in i[0] and the float in d[0].
    if (!convert_args(w, c->c_argtypes, argc, argv))
        return nullptr;
    return wide_call(c->c_new, w);
}

QOR_API qor_class *object_class(const void *o)
{
    auto *ob = static_cast<const qor_object *>(o);
    return ob && ob->o_magic == QOR_OBJECT_MAGIC ? ob->o_class : nullptr;
}

QOR_API qor_symbol *object_classname(const void *o)
{
    qor_class *c = object_class(o);
    return c ? c->c_sym : nullptr;
}

QOR_API void *object_method_imp(void *o, qor_symbol *s, void *p1, void *p2, void *p3, void *p4,
                                void *p5, void *p6, void *p7, void *p8)
{
    const qor_messentry *e = find_message(o, s);
    // With no method of that name, qor::attr_message gets to answer; if it does not, the result is
    // null, which a caller cannot tell from a method that returned null.
    if (!e) {
        void *result = nullptr;
        return qor::attr_message(o, s, p1, p2, &result) ? result : nullptr;
    }
    int t = e->m_type[0];
    if (is_gimme_family(t))
        return as_fn<gimme_fn>(e->m_fun)(o, s, long(intptr_t(p1)), static_cast<qor_atom *>(p2));
    if (t == QOR_A_GIMMEBACK)
        return as_fn<gimmeback_fn>(e->m_fun)(o, s, long(intptr_t(p1)), static_cast<qor_atom *>(p2),
                                                        static_cast<qor_atom *>(p3));
    if (has_float(e->m_type))
        return nullptr; // a double cannot travel in a pointer-sized slot
    // Private methods arrive here too: the untyped call does not test for QOR_A_CANT. Arguments
    // are passed unconverted, so the caller must match the method's own parameters.
    return as_fn<raw_fn>(e->m_fun)(o, p1, p2, p3, p4, p5, p6, p7, p8);
}

QOR_API qor_err object_method_typed(void *o, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv)
{
    if (!object_islive(o))
        return QOR_ERR_INVALID_PTR;
    if (argc < 0 || (argc > 0 && !argv))
        return QOR_ERR_INVALID_PTR;
    const qor_messentry *e = find_message(o, s);
    // A private method is replaced by the class's typed wrapper of the same name. Without one e
    // becomes null, and object_method_typedfun reports QOR_ERR_GENERIC as for an unknown message.
    if (e && e->m_type[0] == QOR_A_CANT)
        e = class_typedwrapper_get(static_cast<qor_object *>(o)->o_class, s);
    return object_method_typedfun(o, const_cast<qor_messentry *>(e), s, argc, argv, rv);
}

QOR_API qor_err object_method_typedfun(void *o, qor_messentry *e, qor_symbol *s, long argc, qor_atom *argv,
                                       qor_atom *rv)
{
    if (!object_islive(o))
        return QOR_ERR_INVALID_PTR;
    if (argc < 0 || (argc > 0 && !argv))
        return QOR_ERR_INVALID_PTR;
    if (!e || !e->m_fun || e->m_type[0] == QOR_A_CANT)
        return QOR_ERR_GENERIC;
    int t = e->m_type[0];
    if (is_gimme_family(t)) {
        // The return value is dropped and rv is left unwritten; of the forms handled here only
        // QOR_A_GIMMEBACK is given it to fill.
        as_fn<gimme_fn>(e->m_fun)(o, s, argc, argv);
        return QOR_ERR_NONE;
    }
    if (t == QOR_A_GIMMEBACK) {
        // The method needs somewhere to write even when the caller wants no answer. An atom array
        // left in scratch would then have no owner, so free_answer releases it; with rv given,
        // that falls to the caller.
        qor_atom scratch{};
        as_fn<gimmeback_fn>(e->m_fun)(o, s, argc, argv, rv ? rv : &scratch);
        if (!rv)
            qor::free_answer(scratch);
        return QOR_ERR_NONE;
    }
    wide_args w;
    w.i[w.ni++] = reinterpret_cast<intptr_t>(o);
    if (!convert_args(w, e->m_type, argc, argv))
        return QOR_ERR_GENERIC;
    wide_call(e->m_fun, w);
    return QOR_ERR_NONE;
}

QOR_API qor_method object_getmethod(const void *o, qor_symbol *s)
{
    const qor_messentry *e = find_message(o, s);
    return e ? e->m_fun : nullptr;
}

QOR_API qor_messentry *object_mess(const void *o, qor_symbol *s)
{
    return const_cast<qor_messentry *>(find_message(o, s));
}

QOR_API qor_err object_obex_store(void *o, qor_symbol *key, void *value)
{
    auto *ob = static_cast<qor_object *>(o);
    if (!ob || ob->o_magic != QOR_OBJECT_MAGIC || !key)
        return QOR_ERR_INVALID_PTR;
    // Ownership of the key is left as it was: a new key has none, so its value is not freed with
    // the object. object_obex_storeflags is the call that hands a value over.
    qor::objext(ob)->obex[key] = value;
    return QOR_ERR_NONE;
}

QOR_API qor_err object_obex_lookup(const void *o, qor_symbol *key, void **value)
{
    auto *ob = static_cast<const qor_object *>(o);
    // Cleared before the other tests, so on each error path a caller that passed value reads null,
    // not an old pointer.
    if (value)
        *value = nullptr;
    if (!ob || ob->o_magic != QOR_OBJECT_MAGIC || !value)
        return QOR_ERR_INVALID_PTR;
    if (!ob->o_ext)
        return QOR_ERR_GENERIC;
    auto it = ob->o_ext->obex.find(key);
    if (it == ob->o_ext->obex.end())
        return QOR_ERR_GENERIC;
    *value = it->second;
    return QOR_ERR_NONE;
}

QOR_API qor_common_symbols *common_symbols_gettable(void)
{
    // Built once, on the first call, and sym() starts the host if need be. The values are given by
    // position, so their order must follow the members of qor_common_symbols.
    static qor_common_symbols table = [] {
        const qor::syms &s = qor::sym();
        return qor_common_symbols{s.nothing, s.free, s.notify, s.get, s.set, s.classname, s.vexil, s.nobox};
    }();
    return &table;
}

} // extern "C"
