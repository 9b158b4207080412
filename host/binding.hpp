// State of the host binding made once by vxl_qor_init, shared by its parts.
#pragma once

#include "vexil/export.h"

#include <cstddef>

namespace vxl::qor {

struct binding_syms {
    qor_symbol *classex, *usercanset, *usercanget, *importattrs, *exportattrs, *exportsummary,
        *attr_modified, *hash_b, *dumpout, *int_, *float_, *attrindex, *getmethodtype, *attributes,
        *objectname, *matrixinputcount, *matrixinput, *inmode, *gettypes, *matrixoutputcount,
        *matrixoutput, *array, *qorwrapper, *getmesslist, *methods, *atomarray;
};
// Made by vxl_qor_init (and on first use, for callers that come before it).
const binding_syms &syms();

// Message names that method exposure never exposes.
struct ignore_list {
    static constexpr std::size_t capacity = 256;
    qor_symbol *names[capacity];
    std::size_t count;
};
const ignore_list &ignored();

} // namespace vxl::qor
