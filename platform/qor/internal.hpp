// Internal records of the host stand-in, shared by its translation units.
#pragma once

#include "qor/qor.h"

#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct qor_linklist;

// A method object: a host object that carries one message entry, so that
// code can hang key-store entries and attributes on a message.
struct qor_methodobj {
    qor_object ob;
    qor_messentry entry;
};

struct qor_class {
    qor_object c_ob; // classes are objects of the host's meta-class "class"
    qor_symbol *c_sym = nullptr;
    qor_method c_new = nullptr;
    qor_method c_free = nullptr;
    long c_size = 0;
    char c_argtypes[QOR_MAX_ARGS + 1] = {};
    std::vector<qor_methodobj *> messlist;            // order of addition
    std::unordered_map<qor_symbol *, qor_methodobj *> messages;
    std::unordered_map<qor_symbol *, qor_messentry> typedwrappers;
    qor_hashtab *methods = nullptr;                   // class extra "methods"
    qor_hashtab *attributes = nullptr;                // attribute objects by name
    std::unordered_map<qor_symbol *, void *> extras;
    std::vector<std::pair<qor_symbol *, void *>> adornments;
    std::vector<qor_messentry *> messlist_view;       // for class_messlist
    std::vector<qor_messentry> messentries;           // the same, ended by a null name
    long c_flags = 0;                                 // the class flag word
    long c_obexoffset = 0;                            // where instances keep their key store
};

// Attributes added to one object, in order of addition; owned, and freed
// with the object (attr.cpp).
struct qor_instance_attrs {
    std::vector<std::pair<qor_symbol *, void *>> list;
    qor_instance_attrs() = default;
    qor_instance_attrs(const qor_instance_attrs &) = delete;
    qor_instance_attrs &operator=(const qor_instance_attrs &) = delete;
    ~qor_instance_attrs();
};

struct qor_patchstate; // outlets, proxies and the current inlet (outlet.cpp)

// Host-owned state of one object, made on first use; its destructor
// (message.cpp) frees what the object owns through it.
struct qor_objext {
    std::unordered_map<qor_symbol *, void *> obex;
    std::unordered_set<qor_symbol *> owned;   // keys whose values go with the object
    qor_instance_attrs attrs;
    qor_hashtab *methods = nullptr;           // the key "methods": messages of this object alone
    std::vector<qor_messentry> messentries;   // class's messages, then its own, null-name ended
    qor_patchstate *patch = nullptr;
    qor_objext() = default;
    qor_objext(const qor_objext &) = delete;
    qor_objext &operator=(const qor_objext &) = delete;
    ~qor_objext();
};

namespace qor {

// Set up the built-in classes once; every entry point that makes classes or
// objects calls it first.
void ensure_started();

// The set of live objects (live.cpp): an object is added when it is
// allocated and taken once when it is freed; true from live_take only for
// the one call that removed it.
void live_insert(const void *o);
bool live_take(const void *o);
bool live_contains(const void *o);

qor_class *make_class_record(const char *name, qor_method mnew, qor_method mfree, long size,
                             const char *types);
// Registration of a class without the start-up check (used while starting).
qor_err register_class(qor_symbol *name_space, qor_class *c);
qor_objext *objext(qor_object *o);
void release_objext(qor_object *o);

// Called by object_free first: true when the object was joined by name and
// only one reference is released (it stays).
bool registry_release(void *o);
// Called by object_free: drop what refers to the object.
void registry_object_freed(void *o);
void queue_object_freed(void *o);

// Built-in classes and objects, made at start-up (container.cpp, image.cpp,
// app.cpp, print.cpp).
void image_setup();
void app_setup();
// After start-up: the attributes of the application object.
void app_add_attributes();
void print_setup();
void editor_setup();
void containers_setup();
extern qor_class *linklist_class;
extern qor_class *hashtab_class;

// Method objects (object.cpp): one message entry each; null when out of memory.
qor_methodobj *method_new(qor_method m, qor_symbol *name, const char *types);
// The entry of a message added to this object alone (message.cpp); the
// caller has checked that it has some.
const qor_messentry *instance_message(const qor_object *o, qor_symbol *s);
// class_new tells the old-style calls which class this thread defines.
void class_made(qor_class *c);
// Drops the object's outlets, proxies and the wires that reach it (outlet.cpp).
void patch_release(qor_patchstate *p);
// A wire from an outlet to inlet n of an object (outlet.cpp).
qor_err wire_connect(qor_outlet *from, void *to, long inlet);

// An instance of a host-side record type: its C++ members made, header kept.
template <class T> T *make_object(qor_class *c)
{
    auto *x = static_cast<T *>(object_alloc(c));
    if (!x)
        return nullptr;
    qor_object header = x->ob;
    new (x) T;
    x->ob = header;
    return x;
}

// The object behind a pointer that carries the live-object mark, else null.
inline qor_object *as_object(const void *o)
{
    auto *ob = static_cast<qor_object *>(const_cast<void *>(o));
    return ob && ob->o_magic == QOR_OBJECT_MAGIC ? ob : nullptr;
}

// A message the object has no method for, taken as its attribute's: the
// name sets it (count, atoms), "get" and the name reads it (count out, atoms
// out); *result is the host error number. False when no attribute matches.
bool attr_message(void *o, qor_symbol *s, void *p1, void *p2, void **result);
// Copies an attribute's inspector metadata onto another attribute.
void attr_meta_copy(void *from, void *to);

// Frees the object of an answer no caller takes when it is an atom array.
void free_answer(const qor_atom &answer);
// Frees a container item when it is a live object.
void free_item(void *item);
// A hash table, without the start-up check (used while starting).
qor_hashtab *make_hashtab();

// Well-known symbols, made at start-up.
struct syms {
    qor_symbol *nothing, *nobox, *vexil, *free, *notify, *methods, *getmesslist, *classname,
        *get, *set;
};
const syms &sym();

} // namespace qor
