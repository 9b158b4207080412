// State of the host binding made once by vxl_qor_init, shared by its parts.
#pragma once

#include "core/class_spec.hpp"
#include "vexil/export.h"

#include <cstddef>

namespace vxl::qor {

// Made by vxl_qor_init (and on first use, for callers that come before it).
#define BINDING_SYMBOLS(S, T)                                                                      \
    S(usercanset) S(usercanget) S(importattrs) S(exportattrs) S(exportsummary) S(attr_modified)    \
    T(hash_b, "#B") S(dumpout) T(int_, "int") T(float_, "float") S(attrindex) S(getmethodtype)     \
    S(attributes) S(objectname) S(matrixinputcount) S(matrixinput) S(inmode) S(gettypes)           \
    S(matrixoutputcount) S(matrixoutput) S(array) S(qorwrapper) S(getmesslist) S(methods)          \
    S(atomarray) T(attrlist, "qor_vxl_attrlist")
VXL_SYMBOLS(syms, BINDING_SYMBOLS);

// Message names that method exposure never exposes.
struct ignore_list {
    static constexpr std::size_t capacity = 256;
    qor_symbol *names[capacity];
    std::size_t count;
};
const ignore_list &ignored();

} // namespace vxl::qor
