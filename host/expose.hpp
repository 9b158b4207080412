// Where exposure registers host messages: the host class being defined (old
// style), a given host class, or one host object. Method exposure, host-owned
// attributes and the standard messages all register through it.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/export.h"

#include <span>
#include <string>

namespace vxl::qor {

struct target {
    enum variant { old_style, new_style, per_instance } kind;
    qor_class *cls = nullptr; // new style
    void *object = nullptr;   // per instance

    static target defining() { return {old_style}; }
    static target of_class(qor_class *c) { return {new_style, c}; }
    static target of_object(void *x) { return {per_instance, nullptr, x}; }

    // A message with one argument type (count and atoms, or private).
    qor_err add(qor_method m, const char *name, int type) const;
    // A message of a method type: 8 plain, 65 to 68 a public dispatcher and
    // its private worker; false for any other type (nothing registered).
    bool add_typed(long methodtype, qor_method worker, const char *name) const;
    // The rows whose condition holds for the flags, in table order, each by
    // its type as add_typed or add registers it (their method flags are the
    // library's and mean nothing here).
    void add(std::span<const vxl::method_row> rows, long flags = 0) const;
};

// The library class's methods, then its attributes, as messages on the
// target; nothing without a class.
void expose_class(const target &t, qor_class *vxlclass, int64_t flags);

// The attribute's setter under its name and getter under "get" and its name,
// each when users may use that direction, typed by the attribute's
// "getmethodtype". OMEM when the getter's name cannot be made.
vxl_err expose_attribute(const target &t, void *attr, qor_method setter, qor_method getter);

// The selector's text after a leading "get" as a symbol (the empty symbol
// for "get" alone), else null.
qor_symbol *after_get(qor_symbol *s);

// The host-owned attribute of that name, or null.
void *owned_attr(void *x, qor_symbol *name);

// An attribute value read into a fresh array, freed with the reader.
struct value {
    long count = 0;
    qor_atom *atoms = nullptr;
    value() = default;
    value(const value &) = delete;
    value &operator=(const value &) = delete;
    ~value() { sysmem_freeptr(atoms); }
    long size() const { return atoms && count > 0 ? count : 0; }
};

} // namespace vxl::qor
