// Library classes made from their tables of messages and attributes.
#include "core/class_spec.hpp"
#include "vexil/error.h"
#include "vexil/symbols.h"

namespace vxl {
namespace {

// A value of its own takes precedence over an array size. make_attr tests in the same order, and
// has to, because each attribute class takes a different argument list.
qor_symbol *attr_class_of(const attr_row &r)
{
    if (r.own_value)
        return _vxl_sym_vxl_attribute;
    return r.size > 0 ? _vxl_sym_vxl_attr_offset_array : _vxl_sym_vxl_attr_offset;
}

// An attribute its getter computes has no field: offset 0 is the object's
// header, which a write the host lets through (user flags bind users only)
// would overwrite.
vxl_err refuse_write(void *, void *, long, qor_atom *)
{
    return VXL_ERR_GENERIC;
}

// A null result leaves writing to the attribute class's own setter. A row with offset 16 and no
// setter gets that; one with offset 0 and no setter gets refuse_write.
qor_method setter_of(const attr_row &r)
{
    return r.set || r.own_value || r.offset != 0 ? r.set : QOR_METHOD(refuse_write);
}

} // namespace

void *make_attr(const attr_row &r)
{
    void *a = nullptr;
    auto *name = const_cast<char *>(r.name);
    const qor_method set = setter_of(r);
    // Numbers pass through as_arg because the constructor's variadic arguments are read as
    // pointer-sized values. The order matters too: an array takes its size before the flags and
    // the count's offset before the value's.
    if (r.own_value)
        a = vxl_object_new(attr_class_of(r), name, *r.type, as_arg(r.flags), r.get, r.set);
    else if (r.size > 0)
        a = vxl_object_new(attr_class_of(r), name, *r.type, as_arg(r.size), as_arg(r.flags), r.get, set,
                           as_arg(intptr_t(r.count_offset)), as_arg(intptr_t(r.offset)));
    else
        a = vxl_object_new(attr_class_of(r), name, *r.type, as_arg(r.flags), r.get, set, as_arg(intptr_t(r.offset)));
    if (!a)
        return nullptr;
    add_inspector(a, r.ui);
    if (r.filter_set)
        vxl_attr_addfilterset_proc(a, r.filter_set);
    return a;
}

void add_inspector(void *attr, const inspector &ui)
{
    if (!attr)
        return;
    struct item {
        const char *name;
        qor_symbol *type; // how the host parses the text into the words read back
        const char *text;
    };
    // With whole_texts off, enumvals is split into separate words; with it on, the text stays one
    // symbol, spaces included.
    qor_symbol *const words = ui.whole_texts ? _vxl_sym_symbol : _vxl_sym_atom;
    qor_symbol *const number = ui.whole_texts ? _vxl_sym_symbol : _vxl_sym_long;
    // An item whose text is null is left off the attribute, so "basic" appears only when it is
    // true and is never written as 0.
    const item items[] = {
        {"label", _vxl_sym_symbol, ui.label},       {"style", _vxl_sym_symbol, ui.style},
        {"enumvals", words, ui.enumvals},           {"basic", number, ui.basic ? "1" : nullptr},
        {"category", _vxl_sym_symbol, ui.category}, {"introduced", _vxl_sym_symbol, ui.introduced},
    };
    for (const item &i : items)
        if (i.text)
            object_addattr_parse(attr, i.name, i.type, 0, i.text);
}

long add_methods(qor_class *c, std::span<const method_row> rows, long class_flags)
{
    long added = 0;
    for (const method_row &m : rows) {
        // With need 1 and skip 4, flags of 1 or 3 admit the row, while 0 and 5 do not. make_class
        // passes no flags, so it leaves out rows that need any bit.
        if (!applies(m.need, m.skip, class_flags))
            continue;
        // The closing 0 ends the type list when both codes are in use; a type2 of 0 ends it one
        // place earlier.
        vxl_err err = m.flags & method_typed_wrapper
                          ? vxl_class_addtypedwrapper(c, m.fn, m.name, m.type, m.type2, 0)
                          : vxl_class_addmethod(c, m.fn, m.name, m.type, m.type2, 0);
        if (err == VXL_ERR_NONE)
            ++added;
        if (m.flags & method_undocumented)
            class_method_attr_setlong(c, m.name, "undocumented", 1);
        if (m.flags & method_group_reference)
            class_method_attr_setlong(c, m.name, "groupreference", 1);
    }
    return added;
}

long add_attrs(qor_class *c, std::span<const attr_row> rows, long class_flags, on_clash clash)
{
    long added = 0;
    for (const attr_row &r : rows) {
        if (!applies(r.need, r.skip, class_flags))
            continue;
        void *a = make_attr(r);
        if (!a)
            continue;
        vxl_err err = vxl_class_addattr(c, a);
        // Only a name clash under replace gets a second try. The old entry has to leave the table
        // first, or the second add would meet the same clash.
        if (err == VXL_ERR_DUPLICATE && clash == on_clash::replace) {
            // The class's attribute of the name gives way (the table frees it).
            hashtab_delete(static_cast<qor_hashtab *>(class_attr_table(c)), gensym(r.name));
            err = vxl_class_addattr(c, a);
        }
        // Once added, the attribute belongs to the class. Otherwise it is still ours and is freed,
        // which is also where a clash under keep ends.
        if (err == VXL_ERR_NONE)
            ++added;
        else
            vxl_object_free(a);
    }
    return added;
}

qor_class *make_class(const class_spec &spec)
{
    qor_class *c = vxl_class_new(spec.name, spec.mnew, spec.mfree, spec.size, spec.new_type, 0);
    if (!c) {
        vxl_object_error(nullptr, "%s: could not make the class", spec.name);
        return nullptr;
    }
    // The counts are not looked at: a row that cannot be added is left out and the class is still
    // returned.
    add_methods(c, spec.methods);
    add_attrs(c, spec.attrs);
    return c;
}

qor_class *register_class(const class_spec &spec)
{
    qor_class *c = make_class(spec);
    if (c)
        vxl_class_register(c);
    return c;
}

void run_inits(std::span<const init_row> rows)
{
    // The steps run strictly in table order and their results are ignored, so one that fails does
    // not stop those after it.
    for (const init_row &r : rows)
        if (r.init)
            r.init();
}

} // namespace vxl
