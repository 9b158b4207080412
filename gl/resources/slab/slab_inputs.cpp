// The slab's inputs: its own textures filled from matrices, or textures of
// other objects referred to by name. The first input (or the first matrix
// ever) sets the outputs' size and type.
#include "gl/resources/slab/slab.hpp"

#include "matrix/matrix.hpp"
#include "vexil/attr.h"
#include "vexil/gl_texture.h"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <qor/console.h>
#include <qor/object.h>

#include <algorithm>

namespace vxl::slab {
namespace {

// The object an atom names, or null.
void *named_object(const qor_atom *a)
{
    if (a->a_type == QOR_A_OBJ) {
        void *o = atom_getobj(a);
        return object_islive(o) ? o : nullptr;
    }
    return a->a_type == QOR_A_SYM ? vxl_object_findregistered(atom_getsym(a)) : nullptr;
}

// A matrix answers a record a matrix could have; any other object (a
// texture answers a record of another layout) is no matrix.
bool matrix_record(void *m, vxl_matrix_info &info)
{
    info = {};
    vxl_object_method(m, _vxl_sym_getinfo, &info);
    return sound_record(info);
}

} // namespace

void *m_matrix(void *o, qor_symbol *msg, long argc, qor_atom *argv)
{
    vxl_gl_slab *x = as_slab(o);
    if (!x)
        return as_arg(VXL_ERR_INVALID_PTR);
    void *m = argc > 0 && argv ? named_object(argv) : nullptr;
    vxl_matrix_info info;
    if (!m || !matrix_record(m, info)) {
        post("vxl.gl.slab: couldn't get matrix object!");
        return as_arg(VXL_ERR_GENERIC);
    }
    const int64_t i = x->activeinput;
    if (i < 0 || i >= VXL_GL_SLAB_MAX_INPUTS)
        return nullptr;
    if (!x->own_textures[i] && !(x->own_textures[i] = make_texture(x, x->ob3d ? x->ob3d->drawto : nullptr)))
        return as_arg(VXL_ERR_OUT_OF_MEM);
    x->own[i] = 1;
    if (i == 0 || x->no_matrix_yet) {
        const long uyvy = x->colormode == syms().uyvy ? 2 : 1;
        const long size[2] = {long(info.dim[0]) * uyvy, info.dimcount > 1 ? long(info.dim[1]) : 1};
        adapt_outputs(x, size, info.type);
    }
    x->input_names[i] = nullptr;
    vxl_gl_texture_vxl_matrix(x->own_textures[i], msg, argc, argv);
    x->no_matrix_yet = 0;
    recalculate(x);
    return nullptr;
}

void *m_gl_texture(void *o, qor_symbol *, long argc, qor_atom *argv)
{
    vxl_gl_slab *x = as_slab(o);
    if (!x)
        return as_arg(VXL_ERR_INVALID_PTR);
    if (argc < 1 || !argv)
        return nullptr;
    const bool from_first = x->activeinput == 0;
    const long count = from_first ? std::min<long>(argc, VXL_GL_SLAB_MAX_INPUTS) : 1;
    if (from_first)
        x->inputs = std::max<int64_t>(x->inputs, count);
    for (long k = 0; k < count; ++k) {
        qor_symbol *name = vxl_atom_getsym(argv + k);
        if (name == _vxl_sym_nothing)
            return nullptr;
        void *t = vxl_object_findregistered(name);
        if (!t) {
            post("vxl.gl.slab: couldn't get texture object!");
            return as_arg(VXL_ERR_GENERIC);
        }
        const int64_t i = from_first ? k : x->activeinput;
        if (i < 0 || i >= VXL_GL_SLAB_MAX_INPUTS)
            continue;
        x->input_names[i] = name;
        x->own[i] = 0;
        if (i == 0) {
            long size[3] = {1, 1, 1};
            vxl_attr_getlong_array(t, syms().dim, 3, size);
            adapt_outputs(x, size, vxl_attr_getsym(t, syms().type));
        }
    }
    recalculate(x);
    return nullptr;
}

} // namespace vxl::slab
