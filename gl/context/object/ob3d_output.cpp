// Geometry output of 3D objects: chunks drawn through the renderer, or sent
// to listeners as registered matrices, optionally in world coordinates.
#include "gl/context/object/ob3d.hpp"
#include "core/boundary.hpp"
#include "gl/context/object/vertex_cells.hpp"
#include "vexil/anim_node.h"
#include "vexil/attr.h"
#include "vexil/gl.h"
#include "vexil/object.h"
#include "vexil/ob3d_io.h"
#include "vexil/symbols.h"
#include "vexil/vecmath.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace vxl::ob3d;

namespace {

#define OUTPUT_SYMBOLS(S, T) S(matrixoutput) S(typedmess)
VXL_SYMBOLS(osyms, OUTPUT_SYMBOLS);

bool named(qor_symbol *s)
{
    return s && s != _vxl_sym_nothing;
}

// The chunk's matrix under its name, registering it under a new one when it
// has none; false when registering failed.
bool ensure_named(void *&matrix, qor_symbol *&name)
{
    if (named(name))
        return true;
    qor_symbol *n = vxl_symbol_unique();
    void *registered = vxl_object_register(matrix, n);
    if (!registered)
        return false;
    matrix = registered;
    name = n;
    return true;
}

// Registers the matrix under a name a listener already knows; the matrix
// stays unregistered when that fails. A name another object holds by now is
// not joined: the copy would be freed for that object.
void keep_name(void *&matrix, qor_symbol *&name, qor_symbol *wanted)
{
    if (!matrix || !named(wanted) || vxl_object_findregistered(wanted))
        return;
    if (void *registered = vxl_object_register(matrix, wanted)) {
        matrix = registered;
        name = wanted;
    }
}

// The object's current transform from its animation node; the node's
// "matrixoutput" leaves its parent's transform out while it updates.
void refresh_transform(t_ob3d *x)
{
    const syms_t &s = syms();
    void *node = anim_node(x);
    if (!node)
        return;
    set_long(node, osyms().matrixoutput, 1);
    vxl_object_method(node, s.update, vxl::as_arg(1));
    set_long(node, osyms().matrixoutput, 0);
    vxl_attr_getfloat_array(node, s.worldtransform, 16, x->matrix);
}

// Points of a vertex matrix in place: only float32 cells of three planes or
// more hold a point, anything else is left as it is.
void transform_vertices(void *m, const vxl_mat4 &t)
{
    vxl::gl::each_vertex_cell(m, 3, [&](char *cell, long) {
        vxl_vec3 p, q;
        std::memcpy(&p, cell, sizeof p);
        vxl_mat4_mult_vec3(&q, &t, &p);
        std::memcpy(cell, &q, sizeof q);
    });
}

// matrixoutput 2: a transformed copy of the chunks, whose matrices keep
// the names the last copy had so that listeners see the same names.
void keep_transformed_copy(t_ob3d *x, vxl_glchunk *chunk)
{
    std::vector<std::pair<qor_symbol *, qor_symbol *>> names;
    for (auto *k = static_cast<vxl_glchunk *>(x->kept_chunk); k; k = k->next_chunk)
        names.emplace_back(k->m_vertex_name, k->m_index_name);
    vxl_glchunk_delete(static_cast<vxl_glchunk *>(x->kept_chunk));
    x->kept_chunk = nullptr;
    vxl_glchunk *copy = nullptr;
    vxl_glchunk_copy(&copy, chunk);
    x->kept_chunk = copy;
    vxl_ob3d_transform_chunk(x, copy);
    size_t i = 0;
    for (vxl_glchunk *k = copy; k && i < names.size(); k = k->next_chunk, ++i) {
        keep_name(k->m_vertex, k->m_vertex_name, names[i].first);
        keep_name(k->m_index, k->m_index_name, names[i].second);
    }
}

} // namespace

extern "C" {

VXL_API long prepare_chunk_for_output(vxl_glchunk *chunk, qor_atom *atoms)
{
    if (!chunk || !atoms || !chunk->m_vertex)
        return 0;
    if (!ensure_named(chunk->m_vertex, chunk->m_vertex_name))
        return 0;
    if (chunk->m_index && !ensure_named(chunk->m_index, chunk->m_index_name))
        return 0;
    long n = 0;
    atom_setsym(atoms + n++, chunk->m_vertex_name);
    if (chunk->m_index)
        atom_setsym(atoms + n++, chunk->m_index_name);
    atom_setsym(atoms + n++, chunk->prim ? chunk->prim : _vxl_sym_nothing);
    qor_symbol *const flags[] = {ps_ignore_textures, ps_ignore_normals, ps_ignore_colors, ps_ignore_edges};
    for (int b = 0; b < 4; ++b)
        if (chunk->m_flags & (int64_t(1) << b))
            atom_setsym(atoms + n++, flags[b]);
    return n;
}

VXL_API void notify_draw_chunk(vxl_glchunk *chunk, void *object)
{
    for (; chunk && object; chunk = chunk->next_chunk) {
        qor_atom atoms[8];
        const long n = prepare_chunk_for_output(chunk, atoms + 1);
        if (!n)
            continue;
        atom_setsym(atoms, osyms().matrixoutput);
        qor_atomarray *array = atomarray_new(n + 1, atoms);
        if (!array)
            continue;
        vxl_object_notify(object, osyms().typedmess, array);
        object_free(array);
    }
}

VXL_API vxl_err vxl_ob3d_transform_chunk(t_ob3d *x, vxl_glchunk *chunk)
{
    if (!x)
        return VXL_ERR_NONE;
    refresh_transform(x);
    vxl_mat4 t;
    vxl_mat4_from_array(&t, x->matrix);
    for (; chunk; chunk = chunk->next_chunk)
        transform_vertices(chunk->m_vertex, t);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_ob3d_draw_chunk(t_ob3d *x, vxl_glchunk *chunk)
{
    if (!x || !chunk)
        return VXL_ERR_INVALID_PTR;
    const syms_t &s = syms();
    if (x->boundcalc && !x->matrixoutput && x->vxlob)
        vxl_object_method(x->vxlob, s.calcbounds, chunk, nullptr);
    if (!x->matrixoutput) {
        if (x->render_ptr) {
            qor_atom a;
            atom_setlong(&a, qor_atom_long(reinterpret_cast<intptr_t>(chunk)));
            // Private, since the atom holds a pointer: the plain call reaches it.
            vxl_object_method(x->render_ptr, ps_vxl_glchunk, ps_vxl_glchunk, vxl::as_arg(1), &a);
        }
        return VXL_ERR_NONE;
    }
    if (!x->vxlob)
        return VXL_ERR_NONE;
    if (x->matrixoutput == 2) {
        // Nothing is sent when the names the listeners know cannot be kept.
        const vxl_err e = vxl::guarded_err([&] {
            keep_transformed_copy(x, chunk);
            return vxl_err(VXL_ERR_NONE);
        });
        if (e)
            return e;
        x->output_chunk = x->kept_chunk;
    } else {
        x->output_chunk = chunk;
    }
    vxl_object_notify(x->vxlob, ps_draw_chunk, nullptr);
    notify_draw_chunk(static_cast<vxl_glchunk *>(x->output_chunk), x->vxlob);
    // The class frees its own chunk after drawing: never hand it out later.
    if (x->output_chunk != x->kept_chunk)
        x->output_chunk = nullptr;
    return VXL_ERR_NONE;
}

} // extern "C"
