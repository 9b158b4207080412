// Internal records of the host stand-in, shared by its translation units.
#pragma once

#include "qor/qor.h"

#include <mutex>
#include <string>
#include <unordered_map>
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

// Host-owned state of one object, made on first use.
struct qor_objext {
    std::unordered_map<qor_symbol *, void *> obex;
    qor_instance_attrs attrs;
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
// app.cpp).
void image_setup();
void app_setup();
void containers_setup();
extern qor_class *linklist_class;
extern qor_class *hashtab_class;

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
