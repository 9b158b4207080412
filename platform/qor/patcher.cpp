// Patchers and their boxes, and host objects made by name through the
// factory table of loaders.
#include "internal.hpp"

#include <algorithm>
#include <new>

namespace {

struct heard_entry {
    qor_symbol *msg;
    void *sender;
    void *data;
};

struct patcher_rec;

struct box_rec {
    qor_object ob;
    patcher_rec *patcher; // null once the patcher is being freed
    void *object;
    std::vector<heard_entry> heard;
};

struct patcher_rec {
    qor_object ob;
    std::vector<box_rec *> boxes; // in order of making
    patcher_rec *parent;          // the patcher whose box holds this one, or null
};

qor_class *box_class = nullptr;
qor_class *patcher_class = nullptr;

// The notification a box receives as a client: (name, message, sender, data).
void *box_notify(box_rec *b, qor_symbol *, qor_symbol *msg, void *sender, void *data)
{
    b->heard.push_back({msg, sender, data});
    return nullptr;
}

void box_destroy(box_rec *b)
{
    if (b->patcher)
        std::erase(b->patcher->boxes, b);
    void *o = b->object;
    b->object = nullptr;
    if (o)
        object_free(o);
    b->~box_rec();
}

void patcher_destroy(patcher_rec *p)
{
    // Newest first, so an object made later (which may refer to earlier ones)
    // goes before them.
    std::vector<box_rec *> boxes = std::move(p->boxes);
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
        (*it)->patcher = nullptr;
        object_free(*it);
    }
    p->~patcher_rec();
}

long get_parent(patcher_rec *p, void *, long *count, qor_atom **atoms)
{
    if (!count || !atoms)
        return QOR_ERR_GENERIC;
    if (!*count || !*atoms) {
        *atoms = static_cast<qor_atom *>(sysmem_newptrclear(sizeof(qor_atom)));
        if (!*atoms)
            return QOR_ERR_GENERIC;
    }
    atom_setobj(*atoms, p->parent);
    *count = 1;
    return QOR_ERR_NONE;
}

void make_classes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qor::ensure_started();
        box_class = qor::make_class_record("box", nullptr, QOR_METHOD(box_destroy), sizeof(box_rec), "");
        class_addmethod(box_class, QOR_METHOD(box_notify), "notify", QOR_A_CANT, 0);
        patcher_class = qor::make_class_record("patcher", nullptr, QOR_METHOD(patcher_destroy),
                                               sizeof(patcher_rec), "");
        class_addattr(patcher_class, attr_offset_new("parentpatcher", gensym("object"), QOR_ATTR_SET_OPAQUE,
                                                     QOR_METHOD(get_parent), nullptr, 0));
    });
}

patcher_rec *as_patcher(void *p)
{
    make_classes();
    return object_islive(p) && object_class(p) == patcher_class ? static_cast<patcher_rec *>(p) : nullptr;
}

box_rec *as_box(void *b)
{
    make_classes();
    return object_islive(b) && object_class(b) == box_class ? static_cast<box_rec *>(b) : nullptr;
}

struct factory {
    std::mutex lock;
    std::unordered_map<qor_symbol *, qor_loaderfn> loaders;
    std::unordered_set<qor_symbol *> ran;
};

factory &loaders()
{
    static factory *f = new factory;
    return *f;
}

qor_symbol *box_space()
{
    static qor_symbol *s = gensym("box");
    return s;
}

// Runs the name's loader unless it has run before; true when it ran now.
bool run_loader(qor_symbol *name)
{
    factory &f = loaders();
    qor_loaderfn fn = nullptr;
    {
        std::lock_guard<std::mutex> guard(f.lock);
        auto it = f.loaders.find(name);
        if (it == f.loaders.end() || !f.ran.insert(name).second)
            return false;
        fn = it->second;
    }
    fn(); // outside the lock: a loader may make objects by name itself
    return true;
}

} // namespace

extern "C" {

QOR_API qor_err qor_factory_add(qor_symbol *name, qor_loaderfn loader)
{
    if (!name || !loader)
        return QOR_ERR_INVALID_PTR;
    factory &f = loaders();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.loaders.emplace(name, loader).second ? QOR_ERR_NONE : QOR_ERR_DUPLICATE;
}

QOR_API void *newinstance(qor_symbol *name, long argc, qor_atom *argv)
{
    if (!name || argc < 0 || (argc > 0 && !argv))
        return nullptr;
    qor::ensure_started();
    if (!class_findbyname(box_space(), name) && !(run_loader(name) && class_findbyname(box_space(), name))) {
        object_error(nullptr, "%s: no such object", name->s_name);
        return nullptr;
    }
    return object_new_typed(box_space(), name, argc, argv);
}

QOR_API void *patcher_new(void)
{
    make_classes();
    return qor::make_object<patcher_rec>(patcher_class);
}

QOR_API void *patcher_newbox(void *patcher, qor_symbol *classname, long argc, qor_atom *argv)
{
    patcher_rec *p = as_patcher(patcher);
    if (!p || !classname)
        return nullptr;
    auto *b = qor::make_object<box_rec>(box_class);
    if (!b)
        return nullptr;
    // "#B" names the box being made and "#P" the patcher loading it for as
    // long as its object's constructor runs.
    qor_symbol *hash_b = gensym("#B"), *hash_p = gensym("#P");
    void *outer = hash_b->s_thing, *outer_patcher = hash_p->s_thing;
    hash_b->s_thing = b;
    hash_p->s_thing = p;
    void *o = newinstance(classname, argc, argv);
    hash_b->s_thing = outer;
    hash_p->s_thing = outer_patcher;
    if (!o) {
        object_free(b);
        return nullptr;
    }
    b->object = o;
    b->patcher = p;
    object_obex_storeflags(o, hash_b, b, QOR_OBEX_REFERENCE);
    p->boxes.push_back(b);
    return b;
}

QOR_API void *patcher_newsubpatcher(void *patcher)
{
    patcher_rec *p = as_patcher(patcher);
    if (!p)
        return nullptr;
    auto *b = qor::make_object<box_rec>(box_class);
    auto *sub = b ? static_cast<patcher_rec *>(patcher_new()) : nullptr;
    if (!sub) {
        if (b)
            object_free(b);
        return nullptr;
    }
    sub->parent = p;
    b->object = sub;
    b->patcher = p;
    p->boxes.push_back(b);
    return b;
}

QOR_API void *box_getsubpatcher(void *box)
{
    box_rec *b = as_box(box);
    return b && as_patcher(b->object) ? b->object : nullptr;
}

QOR_API long patcher_boxcount(void *patcher)
{
    patcher_rec *p = as_patcher(patcher);
    return p ? long(p->boxes.size()) : 0;
}

QOR_API void *patcher_getbox(void *patcher, long index)
{
    patcher_rec *p = as_patcher(patcher);
    if (!p || index < 0 || size_t(index) >= p->boxes.size())
        return nullptr;
    return p->boxes[size_t(index)];
}

QOR_API qor_err patcher_connect(void *patcher, void *from, long outlet, void *to, long inlet)
{
    patcher_rec *p = as_patcher(patcher);
    box_rec *a = as_box(from), *b = as_box(to);
    if (!p || !a || !b || a->patcher != p || b->patcher != p)
        return QOR_ERR_INVALID_PTR;
    qor_outlet *out = outlet_nth(a->object, outlet);
    if (!out)
        return QOR_ERR_GENERIC;
    return qor::wire_connect(out, b->object, inlet);
}

QOR_API void *box_getobject(void *box)
{
    box_rec *b = as_box(box);
    return b ? b->object : nullptr;
}

QOR_API void *box_getpatcher(void *box)
{
    box_rec *b = as_box(box);
    return b ? b->patcher : nullptr;
}

QOR_API long box_heardcount(void *box)
{
    box_rec *b = as_box(box);
    return b ? long(b->heard.size()) : 0;
}

QOR_API qor_err box_heard(void *box, long index, qor_symbol **msg, void **sender, void **data)
{
    box_rec *b = as_box(box);
    if (!b || index < 0 || size_t(index) >= b->heard.size())
        return QOR_ERR_GENERIC;
    const heard_entry &e = b->heard[size_t(index)];
    if (msg)
        *msg = e.msg;
    if (sender)
        *sender = e.sender;
    if (data)
        *data = e.data;
    return QOR_ERR_NONE;
}

} // extern "C"
