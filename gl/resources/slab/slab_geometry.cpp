// The slab's geometry: a quad, a grid of quads or edge lines over `rect`,
// with one coordinate array per input.
#include "gl/resources/slab/slab.hpp"

#include "gl/context/gl_headers.hpp"
#include "vexil/ob3d.h"

#include <cstdint>
#include <new>
#include <string_view>

namespace vxl::slab {
namespace {

// The arrays for `vertices` vertices and `sets` coordinate sets; false,
// with nothing kept, when a size overflows or storage cannot be had.
bool allocate(vxl_gl_slab *x, int64_t vertices, int64_t sets)
{
    int64_t vertex_floats = 0, coord_floats = 0;
    if (__builtin_mul_overflow(vertices, int64_t(3), &vertex_floats) ||
        __builtin_mul_overflow(vertices, int64_t(2), &coord_floats) ||
        vertex_floats > int64_t(SIZE_MAX / sizeof(float)))
        return false;
    x->vertex_array = new (std::nothrow) float[size_t(vertex_floats)];
    x->coord_arrays = new (std::nothrow) float *[size_t(sets)]();
    x->coord_sets = sets;
    bool made = x->vertex_array && x->coord_arrays;
    for (int64_t k = 0; made && k < sets; ++k)
        made = (x->coord_arrays[k] = new (std::nothrow) float[size_t(coord_floats)]) != nullptr;
    if (!made) {
        free_geometry(x);
        return false;
    }
    x->vertex_bytes = vertex_floats * int64_t(sizeof(float));
    x->coord_bytes = coord_floats * int64_t(sizeof(float));
    return true;
}

// Appends vertices and, per set, their coordinates.
struct writer {
    vxl_gl_slab *x;
    int64_t at = 0;

    void vertex(double px, double py)
    {
        float *v = x->vertex_array + 3 * at;
        v[0] = float(px);
        v[1] = float(py);
        v[2] = x->depth;
    }
    void coord(int64_t set, double s, double t)
    {
        float *c = x->coord_arrays[set] + 2 * at;
        c[0] = float(s);
        c[1] = float(t);
    }
};

const float *texrect_of(const vxl_gl_slab *x, int64_t input)
{
    return x->texrect + 4 * input;
}

void build_quad(vxl_gl_slab *x)
{
    const float *r = x->rect, *t = texrect_of(x, 0);
    const int corners[4][2] = {{0, 1}, {2, 1}, {2, 3}, {0, 3}};
    writer w{x};
    for (const auto &c : corners) {
        w.vertex(r[c[0]], r[c[1]]);
        for (int64_t k = 0; k < x->coord_sets; ++k)
            w.coord(k, t[c[0]], t[c[1]]);
        ++w.at;
    }
    x->cells = 1;
    x->vertices = 4;
}

// Each cell's corners come from its indices, so the grid has exactly
// subdiv[0] x subdiv[1] cells whatever the rounding of the steps.
void build_grid(vxl_gl_slab *x, int64_t columns, int64_t rows)
{
    const float *r = x->rect;
    auto at = [](double from, double to, int64_t i, int64_t n) { return from + (to - from) * double(i) / double(n); };
    const int64_t corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    writer w{x};
    for (int64_t j = 0; j < rows; ++j)
        for (int64_t i = 0; i < columns; ++i)
            for (const auto &c : corners) {
                w.vertex(at(r[0], r[2], i + c[0], columns), at(r[1], r[3], j + c[1], rows));
                for (int64_t k = 0; k < x->coord_sets; ++k) {
                    const float *t = texrect_of(x, k);
                    w.coord(k, at(t[0], t[2], i + c[0], columns), at(t[1], t[3], j + c[1], rows));
                }
                ++w.at;
            }
    x->cells = columns * rows;
    x->vertices = 4 * x->cells;
}

// One line per selected edge, half an output texel inside `rect` so that it
// lands on the border texels. Set 0 runs along the same edge of input 0's
// texture rectangle; the other sets look one texel inward, or, with the
// edge's wrap flag, at the texels on the opposite side.
void build_edges(vxl_gl_slab *x)
{
    const float *r = x->rect, *t = texrect_of(x, 0);
    const double w_out = double(x->dim[0]), h_out = double(x->dim[1]);
    const double hx = (r[2] - r[0]) / (2 * w_out), hy = (r[3] - r[1]) / (2 * h_out);
    const double ds = (t[2] - t[0]) / w_out, dt = (t[3] - t[1]) / h_out;
    struct edge {
        double x0, y0, x1, y1; // the line in `rect`
        double s0, t0, s1, t1; // the line in the texture rectangle
        double inward_s, inward_t, across_s, across_t;
    };
    const edge lines[4] = {
        {r[0] + hx, r[1], r[0] + hx, r[3], t[0] + ds / 2, t[1], t[0] + ds / 2, t[3], ds, 0, t[2] - t[0] - ds, 0},
        {r[2] - hx, r[1], r[2] - hx, r[3], t[2] - ds / 2, t[1], t[2] - ds / 2, t[3], -ds, 0, ds - (t[2] - t[0]), 0},
        {r[0], r[1] + hy, r[2], r[1] + hy, t[0], t[1] + dt / 2, t[2], t[1] + dt / 2, 0, dt, 0, t[3] - t[1] - dt},
        {r[0], r[3] - hy, r[2], r[3] - hy, t[0], t[3] - dt / 2, t[2], t[3] - dt / 2, 0, -dt, 0, dt - (t[3] - t[1])},
    };
    writer w{x};
    x->cells = 0;
    for (int e = 0; e < 4; ++e) {
        if (!x->edges[e])
            continue;
        const edge &l = lines[e];
        const double os = x->wrap[e] ? l.across_s : l.inward_s, ot = x->wrap[e] ? l.across_t : l.inward_t;
        for (int end = 0; end < 2; ++end) {
            w.vertex(end ? l.x1 : l.x0, end ? l.y1 : l.y0);
            const double s = end ? l.s1 : l.s0, tt = end ? l.t1 : l.t0;
            for (int64_t k = 0; k < x->coord_sets; ++k)
                w.coord(k, k ? s + os : s, k ? tt + ot : tt);
            ++w.at;
        }
        ++x->cells;
    }
    x->vertices = 2 * x->cells;
}

} // namespace

void delete_list(vxl_gl_slab *x)
{
    if (x->list > 0 && vxl_ob3d_set_context(x) == VXL_ERR_NONE)
        glDeleteLists(GLuint(x->list), 1);
    x->list = -1;
}

void free_geometry(vxl_gl_slab *x)
{
    delete_list(x);
    delete[] x->vertex_array;
    x->vertex_array = nullptr;
    for (int64_t k = 0; x->coord_arrays && k < x->coord_sets; ++k)
        delete[] x->coord_arrays[k];
    delete[] x->coord_arrays;
    x->coord_arrays = nullptr;
    x->vertex_bytes = x->coord_bytes = x->cells = x->vertices = 0;
}

vxl_err build_geometry(vxl_gl_slab *x)
{
    free_geometry(x);
    const bool grid = named(x->shape, "grid"), edges = named(x->shape, "edges");
    const int64_t columns = x->subdiv[0], rows = x->subdiv[1];
    int64_t cells = 4;
    if (grid && __builtin_mul_overflow(columns, rows, &cells))
        return VXL_ERR_INVALID_PTR;
    int64_t vertices = 0;
    if (__builtin_mul_overflow(cells, int64_t(4), &vertices) || !allocate(x, vertices, x->inputs))
        return VXL_ERR_INVALID_PTR;
    x->primitive = edges ? GL_LINES : GL_QUADS;
    if (named(x->shape, "quad"))
        build_quad(x);
    else if (grid && x->rect[3] > x->rect[1] && x->rect[2] > x->rect[0])
        build_grid(x, columns, rows);
    else if (edges)
        build_edges(x);
    return VXL_ERR_NONE;
}

} // namespace vxl::slab
