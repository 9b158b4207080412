// Library classes over the host's class records.
#include "core/attr_export.hpp"
#include "core/boundary.hpp"
#include "core/startup.hpp"
#include "vexil/error.h"
#include "vexil/object.h"

#include <cstdarg>
#include <string>

namespace {

// Stays null until vxl_class_init has made it.
qor_class *vxl_class_class = nullptr;

// Reads a type list closed by 0 from a variadic list, at most `max` values.
struct type_list {
    // Starts zeroed, so places after the end of a list read as 0 and can be passed on as "no
    // type".
    int t[QOR_MAX_ARGS + 1] = {};
};

type_list read_types(va_list ap, int max)
{
    type_list l;
    // Stopping at the 0 is essential: reading a variadic argument the caller did not pass is
    // undefined. A list must therefore end in 0 or supply all max values.
    for (int i = 0; i < max; ++i)
        if ((l.t[i] = va_arg(ap, int)) == 0)
            break;
    return l;
}

// The constructor of "vxl_class": a class made by name takes its type codes
// from the remaining pointer-sized arguments.
void *class_of_classes_new(const char *name, qor_method mnew, qor_method mfree, long size, intptr_t t0,
                           intptr_t t1, intptr_t t2, intptr_t t3)
{
    // Up to four type codes fit. Each is narrowed to the int that read_types expects, and the last
    // 0 closes the list when all four are used.
    return vxl_class_new(name, mnew, mfree, size, int(t0), int(t1), int(t2), int(t3), 0);
}

// The suffix keeps these entries apart from other extras stored on the class: "in" becomes
// "in_argsafe". Building the string can throw, so both callers run it inside a guard.
qor_symbol *argsafe_key(const char *argname)
{
    return gensym((std::string(argname) + "_argsafe").c_str());
}

} // namespace

namespace vxl {

qor_class *class_of_classes()
{
    return vxl_class_class;
}

} // namespace vxl

extern "C" {

VXL_API qor_class *vxl_class_new(const char *name, qor_method mnew, qor_method mfree, long size, ...)
{
    // Start-up comes before the host's class is made, so a caller need not have started the
    // library itself.
    initialize();
    va_list ap;
    va_start(ap, size);
    // One more code is read than for a message, because class_new takes the first on its own, as a
    // short, ahead of the other eight.
    type_list l = read_types(ap, QOR_MAX_ARGS + 1);
    va_end(ap);
    qor_class *c = class_new(name, mnew, mfree, size, nullptr, short(l.t[0]), l.t[1], l.t[2], l.t[3],
                             l.t[4], l.t[5], l.t[6], l.t[7], l.t[8], 0);
    if (!c)
        return nullptr;
    // Every class made here answers "class_vexil" with 1, which marks it as belonging to the
    // library.
    class_addmethod(c, QOR_METHOD(vxl_method_true), "class_vexil", QOR_A_CANT, 0);
    // Registered as QOR_A_GIMME so that the symbol and the whole argument list reach the function,
    // which hands them on to the XML document's read or write.
    class_addmethod(c, QOR_METHOD(vxl_object_importattrs), "importattrs", QOR_A_GIMME, 0);
    class_addmethod(c, QOR_METHOD(vxl_object_exportattrs), "exportattrs", QOR_A_GIMME, 0);
    return c;
}

VXL_API vxl_err vxl_class_addmethod(qor_class *c, qor_method m, const char *name, ...)
{
    va_list ap;
    va_start(ap, name);
    type_list l = read_types(ap, QOR_MAX_ARGS);
    va_end(ap);
    // The host reports in its own error codes; this converts them to the library's, as the other
    // wrappers here do.
    return vxl_err_from_qor_err(class_addmethod(c, m, name, l.t[0], l.t[1], l.t[2], l.t[3], l.t[4],
                                                l.t[5], l.t[6], l.t[7], 0));
}

VXL_API vxl_err vxl_class_addtypedwrapper(qor_class *c, qor_method m, const char *name, ...)
{
    va_list ap;
    va_start(ap, name);
    type_list l = read_types(ap, QOR_MAX_ARGS);
    va_end(ap);
    return vxl_err_from_qor_err(class_addtypedwrapper(c, m, name, l.t[0], l.t[1], l.t[2], l.t[3],
                                                      l.t[4], l.t[5], l.t[6], l.t[7], 0));
}

VXL_API qor_messentry *vxl_class_typedwrapper_get(qor_class *c, qor_symbol *name)
{
    return class_typedwrapper_get(c, name);
}

VXL_API vxl_err vxl_class_addattr(qor_class *c, void *attr)
{
    return vxl_err_from_qor_err(class_addattr(c, attr));
}

VXL_API vxl_err vxl_class_addadornment(qor_class *c, void *adornment)
{
    return vxl_err_from_qor_err(class_addadornment(c, adornment));
}

VXL_API void *vxl_class_adornment_get(qor_class *c, qor_symbol *classname)
{
    return class_adornment_get(c, classname);
}

VXL_API vxl_err vxl_class_register(qor_class *c)
{
    initialize();
    // Registration and vxl_class_findbyname use the same name space, vxl::ns(), so a class
    // registered here is found there.
    return vxl_err_from_qor_err(class_register(vxl::ns(), c));
}

VXL_API qor_class *vxl_class_findbyname(qor_symbol *name)
{
    initialize();
    return class_findbyname(vxl::ns(), name);
}

VXL_API vxl_err vxl_class_free(qor_class *c)
{
    return vxl_err_from_qor_err(class_free(c));
}

VXL_API qor_method vxl_class_method(qor_class *c, qor_symbol *name)
{
    return class_method(c, name);
}

VXL_API void *vxl_class_attr_get(qor_class *c, qor_symbol *name)
{
    return class_attr_get(c, name);
}

VXL_API qor_symbol *vxl_class_nameget(qor_class *c)
{
    return class_nameget(c);
}

// Records which method belongs to an argument name. With "in" and "process", the class stores the
// symbol "process" under "in_argsafe".
VXL_API vxl_err vxl_class_method_addargsafe(qor_class *c, const char *argname, const char *methname)
{
    if (!c || !argname || !methname)
        return VXL_ERR_INVALID_PTR;
    // Running out of memory while the key is built comes back as VXL_ERR_OUT_OF_MEM instead of an
    // exception.
    return vxl::guarded_err(
        [&] { return vxl_err_from_qor_err(class_extra_store(c, argsafe_key(argname), gensym(methname))); });
}

VXL_API qor_symbol *vxl_class_method_argsafe_get(qor_class *c, qor_symbol *argname)
{
    if (!c || !argname)
        return nullptr;
    // Null can mean that nothing was stored for the name or that building the key failed; the two
    // are not told apart.
    return vxl::guarded(nullptr, [&] {
        return static_cast<qor_symbol *>(class_extra_lookup(c, argsafe_key(argname->s_name)));
    });
}

VXL_API qor_symbol *vxl_object_method_argsafe_get(void *o, qor_symbol *argname)
{
    // The lookup goes by the object's class, so all instances of a class share the entries. An
    // object whose class is null gets null.
    return vxl_class_method_argsafe_get(object_class(o), argname);
}

VXL_API long vxl_method_true(void)
{
    return 1;
}

VXL_API long vxl_method_false(void)
{
    return 0;
}

VXL_API long vxl_class_init(void)
{
    // The instances of this class are themselves classes: the constructor returns a new qor_class
    // and the free method is vxl_class_free, so no size of its own is given.
    vxl_class_class = vxl_class_new("vxl_class", QOR_METHOD(class_of_classes_new), QOR_METHOD(vxl_class_free),
                                    0, QOR_A_CANT, 0);
    if (!vxl_class_class)
        vxl_object_error(nullptr, "couldn't allocate memory for class vxl_class");
    // The answer is 0 even when the class could not be made; the console message is the only sign
    // of that.
    return 0;
}

} // extern "C"
