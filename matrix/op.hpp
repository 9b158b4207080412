// The operator registry: name symbol to operator record, filled once at
// start-up. Not part of the public headers; exported only so that the
// library's own tests can reach it.
#pragma once

#include "vexil/op.h"

extern "C" {

// The record stored under the name, or null.
VXL_API vxl_op_fn *vxl_op_fn_lookup(qor_symbol *name);
// 0 after storing; "EROR" when the name is already stored (nothing changes),
// the name or record is null, or there is no registry yet.
VXL_API vxl_err vxl_op_fn_store(qor_symbol *name, vxl_op_fn *fn);
// The record's kernel for "char", "long", "float32" or "float64";
// vxl_op_vector_ignore for a name not stored or any other type.
VXL_API vxl_op_kernel vxl_op_sym2fn(qor_symbol *name, qor_symbol *type);
// Creates and fills the registry; nothing when it exists.
VXL_API void vxl_op_vector_init(void);
}

namespace vxl {
// Registers the record class "vxl_op_fn"; run by vxl_op_init before the
// registry is filled.
void op_fn_class_init();
// The words the host's inspector offers for the operator object's "op": one
// per operator of the registry, in the order of its table.
const char *op_inspector_words();
} // namespace vxl
