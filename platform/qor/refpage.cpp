// Reference-page attributes of messages, kept in each method object's key store.
#include "internal.hpp"
#include "qor/refpage.h"

namespace {

// Finds a message's method object in its class and keeps integer attributes in that object's key
// store. Setting and getting go through the class and message name, while the two flag queries
// take the method object directly and reduce the stored value to 0 or 1.
qor_methodobj *method_of(const qor_class *c, const char *message)
{
    if (!c || !message)
        return nullptr;
    auto it = c->messages.find(gensym(message));
    return it == c->messages.end() ? nullptr : it->second;
}

char flag_of(void *method, const char *attr)
{
    void *value = nullptr;
    // The liveness test comes first so that a dead pointer never reaches the lookup.
    if (!object_islive(method) || object_obex_lookup(method, gensym(attr), &value) != QOR_ERR_NONE)
        return 0;
    return value ? 1 : 0;
}

} // namespace

extern "C" {

QOR_API qor_err class_method_attr_setlong(qor_class *c, const char *message, const char *attr,
                                          qor_atom_long value)
{
    qor_methodobj *m = method_of(c, message);
    if (!m || !attr)
        return QOR_ERR_GENERIC;
    // The number itself is stored in the pointer, so nothing is allocated. A stored 0 becomes null
    // and reads back just like a missing attribute.
    return object_obex_store(m, gensym(attr), reinterpret_cast<void *>(intptr_t(value)));
}

QOR_API qor_atom_long class_method_attr_getlong(const qor_class *c, const char *message, const char *attr)
{
    qor_methodobj *m = method_of(c, message);
    void *value = nullptr;
    if (!m || !attr || object_obex_lookup(m, gensym(attr), &value) != QOR_ERR_NONE)
        return 0;
    return qor_atom_long(reinterpret_cast<intptr_t>(value));
}

QOR_API char object_refpage_method_is_undocumented(void *, void *method)
{
    return flag_of(method, "undocumented");
}

QOR_API char object_refpage_method_is_groupreference(void *, void *method)
{
    return flag_of(method, "groupreference");
}

} // extern "C"
