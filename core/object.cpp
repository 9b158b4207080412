// Library objects: creation by class name, messages and registration.
#include "core/startup.hpp"
#include "vexil/error.h"
#include "vexil/object.h"

#include <cstdarg>

namespace {

// Wraps the host's object calls so that creation, registration and attachment take place in the
// library's own namespace, while messages and class queries go to the host unchanged. The variadic
// forms read eight pointer arguments and pass them on as fixed ones, so callers must supply all
// eight. Creation by name first makes sure the library is initialized. Host error codes are
// converted to the library's type, except in vxl_object_method_typed, which returns the host's
// own.
struct eight {
    void *p[8];
};

// Takes the arguments in order, reading past the end if fewer than eight were passed. The va_list
// may only be ended afterwards.
eight read_eight(va_list ap)
{
    eight e;
    for (void *&p : e.p)
        p = va_arg(ap, void *);
    return e;
}

// 1 when the object's attribute of that name answers the flag message
// ("usercanset", "usercanget") with non-zero; 0 without such an attribute.
long attr_allows(void *o, qor_symbol *name, const char *flag)
{
    // The attribute itself is asked by message, so any non-zero answer becomes 1.
    void *attr = object_attr_get(o, name);
    return attr && object_method(attr, gensym(flag)) ? 1 : 0;
}

} // namespace

extern "C" {

VXL_API void *vxl_object_new_imp(qor_symbol *classname, void *p1, void *p2, void *p3, void *p4,
                                 void *p5, void *p6, void *p7, void *p8)
{
    // Runs before the lookup, because the class name can only be found once the library's classes
    // are registered. vxl_object_new goes through here too.
    initialize();
    return object_new_imp(vxl::ns(), classname, p1, p2, p3, p4, p5, p6, p7, p8);
}

VXL_API void *(vxl_object_new)(qor_symbol *classname, ...)
{
    va_list ap;
    va_start(ap, classname);
    eight e = read_eight(ap);
    va_end(ap);
    return vxl_object_new_imp(classname, e.p[0], e.p[1], e.p[2], e.p[3], e.p[4], e.p[5], e.p[6], e.p[7]);
}

VXL_API void *vxl_object_alloc(qor_class *c)
{
    return object_alloc(c);
}

VXL_API vxl_err vxl_object_free(void *o)
{
    return vxl_err_from_qor_err(object_free(o));
}

VXL_API void *vxl_object_method_imp(void *o, qor_symbol *s, void *p1, void *p2, void *p3, void *p4,
                                    void *p5, void *p6, void *p7, void *p8)
{
    return object_method_imp(o, s, p1, p2, p3, p4, p5, p6, p7, p8);
}

VXL_API void *(vxl_object_method)(void *o, qor_symbol *s, ...)
{
    va_list ap;
    va_start(ap, s);
    eight e = read_eight(ap);
    va_end(ap);
    return object_method_imp(o, s, e.p[0], e.p[1], e.p[2], e.p[3], e.p[4], e.p[5], e.p[6], e.p[7]);
}

VXL_API qor_err vxl_object_method_typed(void *o, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv)
{
    return object_method_typed(o, s, argc, argv, rv);
}

VXL_API qor_method vxl_object_getmethod(void *o, qor_symbol *s)
{
    return object_getmethod(o, s);
}

VXL_API qor_class *vxl_object_class(void *o)
{
    return object_class(o);
}

VXL_API qor_symbol *vxl_object_classname(void *o)
{
    return object_classname(o);
}

VXL_API long vxl_object_classname_compare(void *o, qor_symbol *name)
{
    // Symbols are unique per text, so comparing pointers compares names. A null name never
    // matches, even when the object has no class name.
    return name && object_classname(o) == name ? 1 : 0;
}

VXL_API void *vxl_object_attr_get(void *o, qor_symbol *name)
{
    return object_attr_get(o, name); // the object's own attributes before its class's
}

VXL_API long vxl_object_attr_usercanset(void *o, qor_symbol *name)
{
    return attr_allows(o, name, "usercanset");
}

VXL_API long vxl_object_attr_usercanget(void *o, qor_symbol *name)
{
    return attr_allows(o, name, "usercanget");
}

VXL_API void *vxl_object_register(void *o, qor_symbol *name)
{
    // The host takes the name before the object, the reverse of this function's order. Callers
    // should keep the returned pointer.
    return object_register(vxl::ns(), name, o);
}

VXL_API vxl_err vxl_object_unregister(void *o)
{
    return vxl_err_from_qor_err(object_unregister(o));
}

VXL_API void *vxl_object_findregistered(qor_symbol *name)
{
    return object_findregistered(vxl::ns(), name);
}

VXL_API qor_symbol *vxl_object_findregisteredbyptr(void *o)
{
    // The host's search covers every namespace and reports where it found the object. One
    // registered outside the library's namespace is answered with null, as if it had no name.
    qor_symbol *space = nullptr, *name = nullptr;
    if (object_findregisteredbyptr(&space, &name, o) != QOR_ERR_NONE || space != vxl::ns())
        return nullptr;
    return name;
}

VXL_API void *vxl_object_attach(qor_symbol *name, void *client)
{
    // Attaching goes by name, so the client need not hold the object. The result is null when that
    // fails, which the listener uses to go on polling.
    return object_attach(vxl::ns(), name, client);
}

VXL_API vxl_err vxl_object_detach(qor_symbol *name, void *client)
{
    return vxl_err_from_qor_err(object_detach(vxl::ns(), name, client));
}

VXL_API vxl_err vxl_object_notify(void *o, qor_symbol *msg, void *data)
{
    // The host call gives no result to convert, so the answer is 0 in every case.
    object_notify(o, msg, data);
    return 0;
}

VXL_API long vxl_object_exportsummary(void)
{
    return 0;
}

} // extern "C"
