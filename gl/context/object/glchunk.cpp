// Geometry chunks: making, deep copying and deleting chains of them, and
// widening a bounding box over chunk vertices or a geometry cache.
#include "gl/context/gl_headers.hpp"
#include "gl/context/object/vertex_cells.hpp"
#include "vexil/error.h"
#include "vexil/frommatrix.h"
#include "vexil/glchunk.h"
#include "vexil/matrix.h"
#include "vexil/matrix_info.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

vxl_glchunk *chunk_alloc(qor_symbol *prim)
{
    auto *c = static_cast<vxl_glchunk *>(sysmem_newptrclear(sizeof(vxl_glchunk)));
    if (c) {
        c->prim = prim ? prim : _vxl_sym_nothing;
        c->m_vertex_name = c->m_index_name = _vxl_sym_nothing;
    }
    return c;
}

void *matrix_of(qor_symbol *type, long planecount, std::initializer_list<long> dims)
{
    vxl_matrix_info info;
    vxl_matrix_info_default(&info);
    info.type = type;
    info.planecount = planecount;
    info.dimcount = long(dims.size());
    long d = 0;
    for (long n : dims)
        info.dim[d++] = n;
    return vxl_object_new(_vxl_sym_vxl_matrix, &info);
}

vxl_glchunk *made_or_deleted(vxl_glchunk *c, bool ok)
{
    if (ok)
        return c;
    vxl_glchunk_delete(c);
    return nullptr;
}

// A new matrix of the source's shape holding its cells, or null.
void *matrix_copy(void *source)
{
    vxl_matrix_info info;
    vxl_matrix_info_default(&info);
    vxl_object_method(source, _vxl_sym_getinfo, &info);
    void *m = vxl_object_new(_vxl_sym_vxl_matrix, &info);
    if (m)
        vxl_object_method(m, _vxl_sym_frommatrix, source, nullptr);
    return m;
}

// Copies one chunk without its chain; false when a matrix could not be made.
bool copy_one(vxl_glchunk *dst, const vxl_glchunk *src)
{
    dst->m_flags = src->m_flags;
    if (src->m_vertex && !(dst->m_vertex = matrix_copy(src->m_vertex)))
        return false;
    if (src->m_index && !(dst->m_index = matrix_copy(src->m_index)))
        return false;
    return true;
}

// Calls fn(x, y, z) for every vertex of a vertex matrix; planes past the
// matrix's count read as 0.
template <typename Fn> void each_vertex(void *m, Fn fn)
{
    vxl::gl::each_vertex_cell(m, 1, [&](const char *cell, long planecount) {
        float p[3] = {0, 0, 0};
        std::memcpy(p, cell, size_t(std::min<long>(planecount, 3)) * sizeof(float));
        fn(p);
    });
}

void widen(float bounds[6], const float *p)
{
    for (int k = 0; k < 3; ++k) {
        bounds[k] = std::min(bounds[k], p[k]);
        bounds[k + 3] = std::max(bounds[k + 3], p[k]);
    }
}

} // namespace

extern "C" {

VXL_API vxl_glchunk *vxl_glchunk_new(qor_symbol *prim, long planecount, long vertexcount, long indexcount)
{
    if (planecount < 0 || vertexcount < 0 || indexcount < 0)
        return nullptr;
    vxl_glchunk *c = chunk_alloc(prim);
    if (!c)
        return nullptr;
    c->m_vertex = matrix_of(_vxl_sym_float32, planecount, {vertexcount});
    if (c->m_vertex && indexcount)
        c->m_index = matrix_of(_vxl_sym_long, 1, {indexcount});
    return made_or_deleted(c, c->m_vertex && (!indexcount || c->m_index));
}

VXL_API vxl_glchunk *vxl_glchunk_grid_new(qor_symbol *prim, long planecount, long width, long height)
{
    if (planecount < 0 || width < 0 || height < 0)
        return nullptr;
    vxl_glchunk *c = chunk_alloc(prim);
    if (!c)
        return nullptr;
    c->m_vertex = matrix_of(_vxl_sym_float32, planecount, {width, height});
    return made_or_deleted(c, c->m_vertex != nullptr);
}

VXL_API void vxl_glchunk_delete(vxl_glchunk *chunk)
{
    // Along the chain, so that a long chain needs no deep stack.
    while (chunk) {
        vxl_glchunk *next = chunk->next_chunk;
        vxl_object_free(chunk->m_vertex);
        vxl_object_free(chunk->m_index);
        sysmem_freeptr(chunk);
        chunk = next;
    }
}

VXL_API vxl_err vxl_glchunk_copy(vxl_glchunk **out, vxl_glchunk *source)
{
    if (!out)
        return VXL_ERR_INVALID_PTR;
    *out = nullptr;
    if (!source)
        return VXL_ERR_NONE;
    vxl_glchunk *head = chunk_alloc(source->prim);
    if (!head)
        return VXL_ERR_NONE;
    if (!copy_one(head, source)) {
        vxl_glchunk_delete(head);
        return VXL_ERR_OUT_OF_MEM;
    }
    // A later chunk that cannot be copied ends the copy's chain there.
    vxl_glchunk *tail = head;
    for (vxl_glchunk *s = source->next_chunk; s; s = s->next_chunk) {
        vxl_glchunk *c = chunk_alloc(s->prim);
        if (!c)
            break;
        if (!copy_one(c, s)) {
            vxl_glchunk_delete(c);
            break;
        }
        tail = tail->next_chunk = c;
    }
    *out = head;
    return VXL_ERR_NONE;
}

VXL_API void calc_bounds_from_chunk(vxl_glchunk *chunk, float bounds[6])
{
    if (!bounds)
        return;
    for (; chunk; chunk = chunk->next_chunk)
        each_vertex(chunk->m_vertex, [&](const float *p) { widen(bounds, p); });
}

VXL_API void calc_bounds_from_cache(vxl_gl_cache *cache, float bounds[6])
{
    if (!cache || !bounds || !cache->data || cache->datatype != GL_FLOAT || cache->count <= 0 ||
        cache->planes <= 0)
        return;
    const auto *v = static_cast<const float *>(cache->data);
    const int64_t n = std::min<int64_t>(cache->planes, 3);
    // Only the elements the block holds.
    const int64_t held = std::min<int64_t>(cache->count, cache->bytesize / int64_t(sizeof(float)) / cache->planes);
    for (int64_t i = 0; i < held; ++i) {
        float p[3] = {0, 0, 0};
        std::copy_n(v + i * cache->planes, n, p);
        widen(bounds, p);
    }
}

} // extern "C"
