// Linked lists and hash tables, and their host classes.
#include "internal.hpp"

#include <algorithm>
#include <new>
#include <random>

// Keeps ordered pointer lists, symbol-keyed tables and atom arrays behind a C interface, and
// publishes the first two as classes whose methods forward to the same C functions.
// containers_setup creates the class records that the constructors allocate from, so it has to run
// before any object is made. Lists and tables store bare pointers and own them only by the call
// used: the clear and delete functions free live objects, while the chuck functions just forget
// them. Code that frees items detaches them from the container first, so that a destructor calling
// back finds it consistent.
struct qor_linklist {
    qor_object ob;
    std::vector<void *> items;
};

// A table keeps its pairs in entries and finds them through index. Between calls, entries.size()
// equals index.size() plus dead, and each position in index points at an entry holding that same
// key.
struct qor_hashtab {
    qor_object ob;
    // Entries in order of first storing; removed ones are tombstoned (key null)
    // and compacted once they are the majority.
    std::vector<std::pair<qor_symbol *, void *>> entries;
    // Holds live keys only, each with its position in entries. Whatever shifts entries must
    // rebuild these positions.
    std::unordered_map<qor_symbol *, size_t> index;
    // Tombstones now in entries; compact compares this with the total.
    size_t dead = 0;
};

// Owns its atoms by value. Objects that an atom may point to are not freed with the array.
struct qor_atomarray {
    qor_object ob;
    std::vector<qor_atom> atoms;
};

namespace qor {

qor_class *linklist_class = nullptr;
qor_class *hashtab_class = nullptr;

// Values may be plain pointers or numbers cast to pointers, so only those known as live objects
// are freed and the rest are left alone.
void free_item(void *item)
{
    if (object_islive(item))
        object_free(item);
}

// object_alloc returns raw storage with the object header filled in. Constructing the C++ members
// in place covers the header too, so it is saved before and put back after.
qor_hashtab *make_hashtab()
{
    auto *x = static_cast<qor_hashtab *>(object_alloc(hashtab_class));
    if (!x)
        return nullptr;
    qor_object header = x->ob;
    new (x) qor_hashtab;
    x->ob = header;
    return x;
}

} // namespace qor

namespace {

// Does for lists what make_hashtab does for tables. It doesn't start the library itself:
// linklist_new does so first, and the class constructor is reached only once the class exists.
qor_linklist *make_linklist()
{
    auto *x = static_cast<qor_linklist *>(object_alloc(qor::linklist_class));
    if (!x)
        return nullptr;
    qor_object header = x->ob;
    new (x) qor_linklist;
    x->ob = header;
    return x;
}

// Frees the items, then ends the vector's lifetime by hand, since the storage belongs to the
// object system. After linklist_chuck the list is already empty, so no item is freed here.
void linklist_destroy(qor_linklist *x)
{
    linklist_clear(x);
    x->items.~vector();
}

qor_class *atomarray_class = nullptr;

void atomarray_destroy(qor_atomarray *x)
{
    x->atoms.~vector();
}

// Clearing first frees the values; the explicit destructor then releases both containers but not
// the memory of x itself.
void hashtab_destroy(qor_hashtab *x)
{
    hashtab_clear(x);
    x->~qor_hashtab();
}

// The sign is tested before the cast to size_t, which would turn -1 into a huge number. A null
// list has no valid index.
bool in_range(const qor_linklist *x, long i)
{
    return x && i >= 0 && size_t(i) < x->items.size();
}

// Drops tombstones once they outnumber live entries, which keeps the cost of removal low on
// average. With 4 entries, 2 dead gives 4 <= 4 and nothing happens; 3 dead gives 6 > 4 and one
// entry remains.
void compact(qor_hashtab *x)
{
    if (x->dead * 2 <= x->entries.size())
        return;
    std::erase_if(x->entries, [](const auto &e) { return e.first == nullptr; });
    // Erasing moved the survivors down, so every stored position may be stale and the index is
    // built anew. Their relative order is unchanged.
    x->index.clear();
    for (size_t i = 0; i < x->entries.size(); ++i)
        x->index.emplace(x->entries[i].first, i);
    x->dead = 0;
}

// Removes a key; the value through *value. False when absent.
bool take_key(qor_hashtab *x, qor_symbol *key, void **value)
{
    // A null key is never stored, so looking one up just ends in false here.
    auto it = x->index.find(key);
    if (it == x->index.end())
        return false;
    // The value has to be read out before the slot is blanked, and it->second used before the
    // index entry is erased. compact comes last because it may move entries and leave e dangling.
    auto &e = x->entries[it->second];
    *value = e.second;
    e = {nullptr, nullptr};
    x->index.erase(it);
    ++x->dead;
    compact(x);
    return true;
}

// Unary plus turns a lambda without captures into a plain function pointer, which QOR_METHOD can
// take. A lambda with captures would not compile here.
template <class F> qor_method as_method(F f)
{
    return QOR_METHOD(+f);
}

void add_private(qor_class *c, qor_method m, const char *name)
{
    class_addmethod(c, m, name, QOR_A_CANT, 0);
}

} // namespace

namespace qor {

// Creates the three records, attaches the methods and then registers the classes. Each method is a
// thin wrapper giving the C function the pointer-returning shape of a method: integer results and
// error codes travel cast to a pointer, and functions without a result return null.
void containers_setup()
{
    // No constructor is given for tables, so they are made through hashtab_new; lists do have one.
    hashtab_class = make_class_record("hashtab", nullptr, QOR_METHOD(hashtab_destroy),
                                      sizeof(qor_hashtab), "");
    linklist_class = make_class_record("linklist", QOR_METHOD(make_linklist),
                                       QOR_METHOD(linklist_destroy),
                                       sizeof(qor_linklist), "");
    qor_class *h = hashtab_class;
    add_private(h, as_method([](qor_hashtab *x, qor_symbol *k, void *v) -> void * {
                    return reinterpret_cast<void *>(hashtab_store(x, k, v));
                }), "store");
    add_private(h, as_method([](qor_hashtab *x, qor_symbol *k, void **v) -> void * {
                    return reinterpret_cast<void *>(hashtab_lookup(x, k, v));
                }), "lookup");
    add_private(h, as_method([](qor_hashtab *x, qor_symbol *k) -> void * {
                    return reinterpret_cast<void *>(hashtab_delete(x, k));
                }), "delete");
    add_private(h, as_method([](qor_hashtab *x, qor_symbol *k) -> void * {
                    return reinterpret_cast<void *>(hashtab_chuckkey(x, k));
                }), "chuckkey");
    add_private(h, as_method([](qor_hashtab *x) -> void * { return hashtab_clear(x), nullptr; }), "clear");
    add_private(h, as_method([](qor_hashtab *x) -> void * { return hashtab_chuck(x), nullptr; }), "chuck");
    add_private(h, as_method([](qor_hashtab *x) -> void * {
                    return reinterpret_cast<void *>(hashtab_getsize(x));
                }), "getsize");
    add_private(h, as_method([](qor_hashtab *x, long *n, qor_symbol ***k) -> void * {
                    return reinterpret_cast<void *>(hashtab_getkeys(x, n, k));
                }), "getkeys");

    qor_class *l = linklist_class;
    add_private(l, as_method([](qor_linklist *x, void *item) -> void * {
                    return reinterpret_cast<void *>(linklist_append(x, item));
                }), "append");
    add_private(l, as_method([](qor_linklist *x) -> void * {
                    return reinterpret_cast<void *>(linklist_getsize(x));
                }), "getsize");
    add_private(l, as_method([](qor_linklist *x, long i) -> void * { return linklist_getindex(x, i); }),
                "getindex");
    add_private(l, as_method([](qor_linklist *x, void *item) -> void * {
                    return reinterpret_cast<void *>(linklist_objptr2index(x, item));
                }), "objptr2index");
    add_private(l, as_method([](qor_linklist *x, void **a, long n) -> void * {
                    return reinterpret_cast<void *>(linklist_makearray(x, a, n));
                }), "makearray");
    add_private(l, as_method([](qor_linklist *x, void *item, long i) -> void * {
                    return reinterpret_cast<void *>(linklist_insertindex(x, item, i));
                }), "insertindex");
    add_private(l, as_method([](qor_linklist *x, long i) -> void * {
                    return reinterpret_cast<void *>(linklist_deleteindex(x, i));
                }), "deleteindex");
    add_private(l, as_method([](qor_linklist *x, long i) -> void * {
                    return reinterpret_cast<void *>(linklist_chuckindex(x, i));
                }), "chuckindex");
    add_private(l, as_method([](qor_linklist *x) -> void * { return linklist_clear(x), nullptr; }), "clear");
    add_private(l, as_method([](qor_linklist *x) -> void * { return linklist_chuck(x), nullptr; }), "chuck");
    add_private(l, as_method([](qor_linklist *x) -> void * { return linklist_reverse(x), nullptr; }), "reverse");
    add_private(l, as_method([](qor_linklist *x, long n) -> void * { return linklist_rotate(x, n), nullptr; }),
                "rotate");
    add_private(l, as_method([](qor_linklist *x) -> void * { return linklist_shuffle(x), nullptr; }), "shuffle");
    add_private(l, as_method([](qor_linklist *x, long a, long b) -> void * {
                    return linklist_swap(x, a, b), nullptr;
                }), "swap");
    add_private(l, as_method([](qor_linklist *x, void **found, qor_cmpfn fn, void *data) -> void * {
                    return reinterpret_cast<void *>(linklist_findfirst(x, found, fn, data));
                }), "findfirst");
    add_private(l, as_method([](qor_linklist *x, qor_linklist **out, qor_cmpfn fn, void *data) -> void * {
                    return linklist_findall(x, out, fn, data), nullptr;
                }), "findall");
    // This form carries seven arguments and fills the eighth with null, as the wrapper already
    // takes the list and the symbol.
    add_private(l, as_method([](qor_linklist *x, qor_symbol *s, void *p1, void *p2, void *p3, void *p4,
                              void *p5, void *p6, void *p7) -> void * {
                    return linklist_methodall_imp(x, s, p1, p2, p3, p4, p5, p6, p7, nullptr), nullptr;
                }), "methodall");
    // The index takes up one more place, so only six arguments pass through and the last two are
    // null.
    add_private(l, as_method([](qor_linklist *x, long i, qor_symbol *s, void *p1, void *p2, void *p3,
                              void *p4, void *p5, void *p6) -> void * {
                    return linklist_methodindex_imp(x, i, s, p1, p2, p3, p4, p5, p6, nullptr, nullptr);
                }), "methodindex");
    add_private(l, as_method([](qor_linklist *x, qor_sortfn fn) -> void * { return linklist_sort(x, fn), nullptr; }),
                "sort");
    add_private(l, as_method([](qor_linklist *x, qor_funfn fn, void *arg) -> void * {
                    return linklist_funall(x, fn, arg), nullptr;
                }), "funall");
    add_private(l, as_method([](qor_linklist *x, long i, qor_funfn fn, void *arg) -> void * {
                    return linklist_funindex(x, i, fn, arg);
                }), "funindex");

    atomarray_class = make_class_record("atomarray", QOR_METHOD(atomarray_new),
                                        QOR_METHOD(atomarray_destroy), sizeof(qor_atomarray), "");
    // Registration comes after the methods are added, so a class is complete once it can be found
    // by name.
    register_class(gensym("nobox"), atomarray_class);
    register_class(gensym("nobox"), hashtab_class);
    register_class(gensym("nobox"), linklist_class);
}

} // namespace qor

extern "C" {

QOR_API qor_linklist *linklist_new(void)
{
    qor::ensure_started();
    return make_linklist();
}

// Frees the list but not its contents. Emptying it first matters, because linklist_destroy would
// otherwise free every live item.
QOR_API void linklist_chuck(qor_linklist *x)
{
    if (!x)
        return;
    x->items.clear(); // the items stay with whoever owns them
    object_free(x);
}

QOR_API void linklist_clear(qor_linklist *x)
{
    if (!x)
        return;
    // The items are swapped into a local vector before any is freed. A destructor that reads or
    // edits this list then sees it empty and can't disturb the loop.
    std::vector<void *> items;
    items.swap(x->items);
    for (void *item : items)
        qor::free_item(item);
}

QOR_API long linklist_getsize(const qor_linklist *x)
{
    return x ? long(x->items.size()) : 0;
}

QOR_API void *linklist_getindex(const qor_linklist *x, long index)
{
    return in_range(x, index) ? x->items[size_t(index)] : nullptr;
}

// Compares pointers, not contents, and gives the first position when an item occurs more than
// once.
QOR_API long linklist_objptr2index(const qor_linklist *x, const void *item)
{
    if (!x)
        return -1;
    auto it = std::find(x->items.begin(), x->items.end(), item);
    return it == x->items.end() ? -1 : long(it - x->items.begin());
}

// Copies pointers into the caller's array without passing on ownership. With 5 items and maxcount
// 3, the first 3 are copied and 3 is returned.
QOR_API long linklist_makearray(const qor_linklist *x, void **array, long maxcount)
{
    if (!x || !array || maxcount <= 0)
        return 0;
    long n = std::min(maxcount, long(x->items.size()));
    std::copy_n(x->items.begin(), n, array);
    return n;
}

// An index equal to the size is allowed and appends: in a list of 3, indexes 0 to 3 are valid and
// 4 gives -1.
QOR_API long linklist_insertindex(qor_linklist *x, void *item, long index)
{
    if (!x || index < 0 || size_t(index) > x->items.size())
        return -1;
    x->items.insert(x->items.begin() + index, item);
    return index;
}

QOR_API long linklist_append(qor_linklist *x, void *item)
{
    if (!x)
        return -1;
    x->items.push_back(item);
    return long(x->items.size()) - 1;
}

QOR_API long linklist_deleteindex(qor_linklist *x, long index)
{
    if (!in_range(x, index))
        return -1;
    void *item = x->items[size_t(index)];
    // The item leaves the list before it is freed, so its destructor doesn't find a dying pointer
    // in it.
    x->items.erase(x->items.begin() + index);
    qor::free_item(item);
    return index;
}

// Removes without freeing. Its result is a flag, unlike linklist_deleteindex: removing index 0
// returns 1 here but 0 there, where failure is -1.
QOR_API long linklist_chuckindex(qor_linklist *x, long index)
{
    if (!in_range(x, index))
        return 0;
    x->items.erase(x->items.begin() + index);
    return 1;
}

QOR_API void linklist_reverse(qor_linklist *x)
{
    if (x)
        std::reverse(x->items.begin(), x->items.end());
}

// A positive count moves items towards the end, with those pushed off returning at the front. A
// count of 2 turns a b c d e into d e a b c.
QOR_API void linklist_rotate(qor_linklist *x, long count)
{
    if (!x || x->items.empty())
        return;
    long n = long(x->items.size());
    // Brings any count into 0 to n - 1, also negative ones, whose remainder in C++ is negative.
    // With n = 5 and count = -1 this is (-1 + 5) % 5 = 4, so the split is at position 1 and the
    // first item goes last.
    long k = ((count % n) + n) % n;
    std::rotate(x->items.begin(), x->items.begin() + (n - k), x->items.end());
}

QOR_API void linklist_shuffle(qor_linklist *x)
{
    if (!x)
        return;
    // One generator per thread, seeded at that thread's first shuffle, so threads share no
    // generator state and need no lock for it.
    static thread_local std::mt19937 rng{std::random_device{}()};
    std::shuffle(x->items.begin(), x->items.end(), rng);
}

// Does nothing unless both indexes are valid, so a bad one can't leave half a swap.
QOR_API void linklist_swap(qor_linklist *x, long a, long b)
{
    if (in_range(x, a) && in_range(x, b))
        std::swap(x->items[size_t(a)], x->items[size_t(b)]);
}

// Tests items in list order and stops at the first for which fn returns nonzero. Since a stored
// item may itself be null, the returned index, not *found, tells whether there was a match.
QOR_API long linklist_findfirst(const qor_linklist *x, void **found, qor_cmpfn fn, void *data)
{
    if (found)
        *found = nullptr;
    if (!x || !fn)
        return -1;
    for (size_t i = 0; i < x->items.size(); ++i) {
        if (fn(x->items[i], data)) {
            if (found)
                *found = x->items[i];
            return long(i);
        }
    }
    return -1;
}

// Collects all matches in list order. The result list is made at the first match, so *out stays
// null when there is none. Because fn runs while the list is being walked, it must not add or
// remove items.
QOR_API void linklist_findall(const qor_linklist *x, qor_linklist **out, qor_cmpfn fn, void *data)
{
    if (!out)
        return;
    *out = nullptr;
    if (!x || !fn)
        return;
    for (void *item : x->items) {
        if (!fn(item, data))
            continue;
        // The new list shares its items with x. Release it with linklist_chuck when x should keep
        // them; freeing it outright would free the items too.
        if (!*out && !(*out = linklist_new()))
            return;
        (*out)->items.push_back(item);
    }
}

QOR_API void linklist_methodall_imp(qor_linklist *x, qor_symbol *s, void *p1, void *p2, void *p3,
                                    void *p4, void *p5, void *p6, void *p7, void *p8)
{
    if (!x)
        return;
    std::vector<void *> items = x->items; // a method may edit the list
    for (void *item : items)
        object_method_imp(item, s, p1, p2, p3, p4, p5, p6, p7, p8);
}

QOR_API void *linklist_methodindex_imp(qor_linklist *x, long index, qor_symbol *s, void *p1,
                                       void *p2, void *p3, void *p4, void *p5, void *p6, void *p7,
                                       void *p8)
{
    // A bad index and a stored null both come back as null here, and then no message is sent.
    void *item = linklist_getindex(x, index);
    return item ? object_method_imp(item, s, p1, p2, p3, p4, p5, p6, p7, p8) : nullptr;
}

// fn must return nonzero only when a belongs strictly before b. Returning nonzero for equal items
// breaks the ordering std::stable_sort relies on; with zero for both orders, equal items keep
// their places.
QOR_API void linklist_sort(qor_linklist *x, qor_sortfn fn)
{
    if (x && fn)
        std::stable_sort(x->items.begin(), x->items.end(),
                         [fn](void *a, void *b) { return fn(a, b) != 0; });
}

QOR_API void linklist_funall(qor_linklist *x, qor_funfn fn, void *arg)
{
    if (!x || !fn)
        return;
    // Walks a copy, so fn may add or remove entries in the list without invalidating the loop.
    // Such edits don't change which pointers are visited in this call.
    std::vector<void *> items = x->items;
    for (void *item : items)
        fn(item, arg);
}

// Returns the item even when fn is null, so it also works as a plain lookup.
QOR_API void *linklist_funindex(qor_linklist *x, long index, qor_funfn fn, void *arg)
{
    void *item = linklist_getindex(x, index);
    if (item && fn)
        fn(item, arg);
    return item;
}

// Copies the atoms, so the caller's array may go away afterwards. A count of zero is valid with
// null atoms and gives an empty array; a null pointer with a positive count is refused.
QOR_API qor_atomarray *atomarray_new(long count, const qor_atom *atoms)
{
    qor::ensure_started();
    if (count < 0 || (count > 0 && !atoms))
        return nullptr;
    auto *x = static_cast<qor_atomarray *>(object_alloc(atomarray_class));
    if (!x)
        return nullptr;
    qor_object header = x->ob;
    new (x) qor_atomarray;
    x->ob = header;
    x->atoms.assign(atoms, atoms + count);
    return x;
}

// Lends the internal storage instead of copying it. The pointer holds until the atoms are replaced
// or the object is freed, and the caller must not free it.
QOR_API qor_err atomarray_getatoms(const qor_atomarray *x, long *count, qor_atom **atoms)
{
    if (!x || !count || !atoms)
        return QOR_ERR_INVALID_PTR;
    *count = long(x->atoms.size());
    *atoms = const_cast<qor_atom *>(x->atoms.data());
    return QOR_ERR_NONE;
}

QOR_API qor_err atomarray_copyatoms(const qor_atomarray *x, long *count, qor_atom **atoms)
{
    if (!x || !count || !atoms)
        return QOR_ERR_INVALID_PTR;
    // One atom more than needed is requested, so an empty array still asks for a block of nonzero
    // size. The caller owns the copy. On failure the outputs are left untouched.
    auto *copy = static_cast<qor_atom *>(sysmem_newptr(long((x->atoms.size() + 1) * sizeof(qor_atom))));
    if (!copy)
        return QOR_ERR_OUT_OF_MEM;
    std::copy(x->atoms.begin(), x->atoms.end(), copy);
    *count = long(x->atoms.size());
    *atoms = copy;
    return QOR_ERR_NONE;
}

// Replaces all atoms and ends pointers handed out by atomarray_getatoms. For the same reason,
// atoms must not point into this array's own storage.
QOR_API qor_err atomarray_setatoms(qor_atomarray *x, long count, const qor_atom *atoms)
{
    if (!x || count < 0 || (count > 0 && !atoms))
        return QOR_ERR_INVALID_PTR;
    x->atoms.assign(atoms, atoms + count);
    return QOR_ERR_NONE;
}

QOR_API long atomarray_getsize(const qor_atomarray *x)
{
    return x ? long(x->atoms.size()) : 0;
}

QOR_API qor_err object_getvalueof(void *o, long *count, qor_atom **atoms)
{
    if (!count || !atoms)
        return QOR_ERR_INVALID_PTR;
    *count = 0;
    *atoms = nullptr;
    // Only atom arrays have a value to give. The liveness test comes first so that object_class
    // isn't asked about a dead pointer.
    if (!object_islive(o) || object_class(o) != atomarray_class)
        return QOR_ERR_GENERIC;
    return atomarray_copyatoms(static_cast<qor_atomarray *>(o), count, atoms);
}

// The size argument is ignored, as the containers grow on demand.
QOR_API qor_hashtab *hashtab_new(long)
{
    qor::ensure_started();
    return qor::make_hashtab();
}

QOR_API qor_err hashtab_store(qor_hashtab *x, qor_symbol *key, void *value)
{
    if (!x || !key)
        return QOR_ERR_INVALID_PTR;
    // The position offered is where the next entry will go: with 3 entries a new key gets 3, and
    // the append below fills exactly that slot. For a known key emplace changes nothing and yields
    // the old position, so the value is replaced in place and the key keeps its order. The former
    // value isn't freed.
    auto [it, made] = x->index.emplace(key, x->entries.size());
    if (made)
        x->entries.emplace_back(key, value);
    else
        x->entries[it->second].second = value;
    return QOR_ERR_NONE;
}

// Clears *value before anything else, so a failed lookup leaves null there. A stored null is told
// from an absent key by the returned code alone.
QOR_API qor_err hashtab_lookup(const qor_hashtab *x, qor_symbol *key, void **value)
{
    if (value)
        *value = nullptr;
    if (!x || !value)
        return QOR_ERR_INVALID_PTR;
    auto it = x->index.find(key);
    if (it == x->index.end())
        return QOR_ERR_GENERIC;
    *value = x->entries[it->second].second;
    return QOR_ERR_NONE;
}

QOR_API qor_err hashtab_delete(qor_hashtab *x, qor_symbol *key)
{
    void *value = nullptr;
    if (!x || !take_key(x, key, &value))
        return QOR_ERR_GENERIC;
    // The key is already gone by now, so a destructor that looks it up or stores it again meets a
    // consistent table.
    qor::free_item(value);
    return QOR_ERR_NONE;
}

// The value taken out is dropped on purpose: it stays with whoever owns it.
QOR_API qor_err hashtab_chuckkey(qor_hashtab *x, qor_symbol *key)
{
    void *value = nullptr;
    return x && take_key(x, key, &value) ? QOR_ERR_NONE : QOR_ERR_GENERIC;
}

QOR_API void hashtab_clear(qor_hashtab *x)
{
    if (!x)
        return;
    // All three members are reset before the first value is freed, so a destructor may use the
    // table again, even to store new keys.
    decltype(x->entries) entries;
    entries.swap(x->entries);
    x->index.clear();
    x->dead = 0;
    for (auto &e : entries)
        if (e.first)
            qor::free_item(e.second);
}

// Forgets the values before freeing the table, since hashtab_destroy would otherwise free the live
// objects among them.
QOR_API void hashtab_chuck(qor_hashtab *x)
{
    if (!x)
        return;
    x->entries.clear();
    x->index.clear();
    object_free(x);
}

// Counts the index and not entries, which may hold tombstones: 4 entries with 1 dead count as 3.
QOR_API long hashtab_getsize(const qor_hashtab *x)
{
    return x ? long(x->index.size()) : 0;
}

// Returns a block of keys in storing order that the caller must free. The spare slot keeps the
// request above zero bytes for an empty table, so success comes with a block even then.
QOR_API qor_err hashtab_getkeys(const qor_hashtab *x, long *count, qor_symbol ***keys)
{
    if (!x || !count || !keys)
        return QOR_ERR_INVALID_PTR;
    auto **out = static_cast<qor_symbol **>(sysmem_newptr(long((x->index.size() + 1) * sizeof(qor_symbol *))));
    if (!out)
        return QOR_ERR_OUT_OF_MEM;
    long n = 0;
    for (auto &e : x->entries)
        if (e.first)
            out[n++] = e.first;
    *count = n;
    *keys = out;
    return QOR_ERR_NONE;
}

QOR_API void hashtab_funall(qor_hashtab *x, qor_funfn fn, void *arg)
{
    if (!x || !fn)
        return;
    // Works on a copy, because a callback that stores or removes keys could reallocate or compact
    // entries under the loop. Only the value is passed on, without its key.
    auto entries = x->entries;
    for (auto &e : entries)
        if (e.first)
            fn(e.second, arg);
}

// Like hashtab_funall but for object values. Liveness is tested just before each call, so an
// object freed by an earlier callback is skipped.
QOR_API void hashtab_objfunall(qor_hashtab *x, qor_funfn fn, void *arg)
{
    if (!x || !fn)
        return;
    auto entries = x->entries;
    for (auto &e : entries)
        if (e.first && object_islive(e.second))
            fn(e.second, arg);
}

} // extern "C"
