// The render state: software matrix stacks, the lighting matrix, draw depth
// and the texture bound on each unit.
#include "vexil/gl_state.h"
#include "core/class_spec.hpp"
#include "gl/context/scene/ob3d_draw.hpp"
#include "numerics/vecmath.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"
#include "vexil/vecmath.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <initializer_list>

namespace {

// Turns the degrees of vxl_gl_state_rotate into radians: 90 x 0.017453292 is about 1.5708.
constexpr float deg_to_rad = 0.017453292f;
constexpr long units = VXL_GL_STATE_TEXTURE_UNITS;

#define GL_STATE_SYMBOLS(S, T) S(modelview) S(projection)
VXL_SYMBOLS(syms, GL_STATE_SYMBOLS);

// Popped matrices kept for the next pushes on this thread: every object's
// draw pushes both stacks and pops them again. None are kept while the memory
// registry is on, so that it sees every block come and go.
class spare_matrices {
public:
    // Runs when the thread ends: the pool owns the blocks it kept, so it frees them with the size
    // they were allocated with.
    ~spare_matrices()
    {
        while (count_ > 0)
            vxl_freebytes(blocks_[--count_], sizeof(vxl_mat4));
    }
    // A block comes back with the values of its last use, so the caller must fill it. Null means
    // that the caller has to allocate.
    vxl_mat4 *take() { return count_ > 0 && !registering() ? blocks_[--count_] : nullptr; }
    // True hands the block over to the pool. On false, with 16 blocks already kept or the registry
    // on, the caller still owns it and must free it.
    bool keep(vxl_mat4 *m)
    {
        if (count_ == std::size(blocks_) || registering())
            return false;
        blocks_[count_++] = m;
        return true;
    }

private:
    // The flag is read atomically but relaxed, since no other data is ordered by it.
    static bool registering() { return std::atomic_ref<long>(_vxl_memreg).load(std::memory_order_relaxed) != 0; }
    vxl_mat4 *blocks_[16] = {};
    size_t count_ = 0;
};
// One pool per thread needs no lock. A matrix pushed on one thread may be popped on another: its
// block then joins the second thread's pool.
thread_local spare_matrices spares;

// A pass over both stacks takes the thread's spares once and hands them on.
void release_matrix(vxl_mat4 *m, spare_matrices &pool = spares)
{
    // Null is never offered to the pool, because take uses null to say that it has nothing to
    // give.
    if (!m || !pool.keep(m))
        vxl_freebytes(m, sizeof(vxl_mat4));
}

// The block is recycled or new, and holds a copy of from, or the identity when from is null.
// Returns null when memory runs out.
vxl_mat4 *new_matrix(const vxl_mat4 *from, spare_matrices &pool = spares)
{
    vxl_mat4 *m = pool.take();
    if (!m)
        m = static_cast<vxl_mat4 *>(vxl_getbytes(sizeof(vxl_mat4)));
    if (m) {
        if (from)
            *m = *from;
        else
            vxl_mat4_identity(m);
    }
    return m;
}

// The last list entry is the top. Null for a null or empty stack; the matrix stays the stack's
// own, so the pointer must not be used after a pop.
vxl_mat4 *top(qor_linklist *stack)
{
    const long n = stack ? linklist_getsize(stack) : 0;
    return n > 0 ? static_cast<vxl_mat4 *>(linklist_getindex(stack, n - 1)) : nullptr;
}

float *top_values(qor_linklist *stack)
{
    vxl_mat4 *m = top(stack);
    return m ? m->vals : nullptr;
}

// The stack operations behind the exported ones, called directly by the
// draw pipeline's pushes and pops around every object.
vxl_err push(qor_linklist *stack, spare_matrices &pool = spares)
{
    if (!stack)
        return VXL_ERR_INVALID_PTR;
    // Starting from a copy of the top keeps the current transformation unchanged by the push
    // itself. An empty stack has a null top, which gives the identity.
    vxl_mat4 *m = new_matrix(top(stack), pool);
    if (!m)
        return VXL_ERR_OUT_OF_MEM;
    // The list did not take the matrix, so it is still ours to give back.
    if (linklist_append(stack, m) < 0) {
        release_matrix(m, pool);
        return VXL_ERR_OUT_OF_MEM;
    }
    return VXL_ERR_NONE;
}

// Pops the top, whose values go to kept first when it is given.
long pop(qor_linklist *stack, float *kept = nullptr, spare_matrices &pool = spares)
{
    // Returns how many matrices remain: 2 after popping from 3. It is 0 both when the last one
    // went and when there was nothing to pop.
    const long n = stack ? linklist_getsize(stack) : 0;
    if (n < 1)
        return 0;
    auto *m = static_cast<vxl_mat4 *>(linklist_getindex(stack, n - 1));
    // The copy must come before the release, after which the block may be freed or filled by the
    // next push.
    if (kept && m)
        std::copy_n(m->vals, 16, kept);
    // The entry leaves the list before its block is released, so the list never points at a block
    // that is already in use elsewhere.
    linklist_chuckindex(stack, n - 1);
    release_matrix(m, pool);
    return n - 1;
}

// Symbols are compared by pointer. A mode other than modelview, null included, selects the
// projection stack.
qor_linklist *stack_of(vxl_gl_state *s, qor_symbol *mode)
{
    return mode == syms().modelview ? s->modelview_stack : s->projection_stack;
}

qor_linklist *current(vxl_gl_state *s)
{
    return stack_of(s, s->matrix_mode);
}

// The top that an operation changes: an emptied stack starts again from the
// identity, so unbalanced pops never leave an operation without a matrix.
vxl_mat4 *writable_top(vxl_gl_state *s)
{
    qor_linklist *stack = current(s);
    if (vxl_mat4 *t = top(stack))
        return t;
    // This push can fail, which leaves the stack empty and the result null; callers turn that into
    // an out-of-memory error.
    push(stack);
    return top(stack);
}

// top = top x m, so that m applies to vertices before the rest of the stack.
vxl_err post_multiply(vxl_gl_state *s, const vxl_mat4 &m)
{
    // The exported operations leave the check of the state to this function and to load, and test
    // just their own array arguments.
    if (!s)
        return VXL_ERR_INVALID_PTR;
    vxl_mat4 *t = writable_top(s);
    if (!t)
        return VXL_ERR_OUT_OF_MEM;
    // The top is both an operand and the destination. Translating by 5 and then scaling by 2 takes
    // x = 1 to 2 and then to 7.
    vxl_mat4_mult(t, t, &m);
    return VXL_ERR_NONE;
}

vxl_mat4 identity()
{
    vxl_mat4 m;
    vxl_mat4_identity(&m);
    return m;
}

vxl_mat4 from_floats(const float *f)
{
    vxl_mat4 m;
    vxl_mat4_from_array(&m, f);
    return m;
}

// Replaces the top alone; the matrices below it keep their values for later pops.
vxl_err load(vxl_gl_state *s, const vxl_mat4 &m)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    vxl_mat4 *t = writable_top(s);
    if (!t)
        return VXL_ERR_OUT_OF_MEM;
    *t = m;
    return VXL_ERR_NONE;
}

// Both stacks in turn, the modelview last so that it stays the mode.
template <class F> vxl_err both_stacks(vxl_gl_state *s, F f)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    // The mode is set before f runs because load finds its stack through it. Whatever the mode was
    // before the pass, it is modelview afterwards.
    for (qor_symbol *mode : {syms().projection, syms().modelview}) {
        s->matrix_mode = mode;
        f(mode);
    }
    return VXL_ERR_NONE;
}

} // namespace

namespace vxl::ob3d {

void pop_kept(vxl_gl_state *s, float projection[16], bool extra_projection, float modelview[16])
{
    // Looked up once here, as the pool is thread-local and up to three pops follow.
    spare_matrices &pool = spares;
    pop(s->projection_stack, projection, pool);
    // The second projection pop keeps nothing: the values wanted are those of the first top, the
    // one the object was drawn with.
    if (extra_projection)
        pop(s->projection_stack, nullptr, pool);
    pop(s->modelview_stack, modelview, pool);
}

} // namespace vxl::ob3d

extern "C" {

// A new stack already holds one identity matrix, so its top can be used at once. Returns null when
// either the list or that matrix cannot be made.
VXL_API qor_linklist *vxl_gl_state_matrix_stack_create(void)
{
    qor_linklist *stack = linklist_new();
    if (stack && push(stack) != VXL_ERR_NONE) {
        linklist_chuck(stack);
        return nullptr;
    }
    return stack;
}

VXL_API vxl_err vxl_gl_state_matrix_stack_push(qor_linklist *stack)
{
    return push(stack);
}

VXL_API long vxl_gl_state_matrix_stack_pop(qor_linklist *stack)
{
    return pop(stack);
}

// Accepts null, which lets vxl_gl_state_destroy clean up a state that was only partly built.
VXL_API void vxl_gl_state_matrix_stack_destroy(qor_linklist *stack)
{
    if (!stack)
        return;
    // Popping sends each matrix back through release_matrix before the list goes. With three
    // matrices pop answers 2, 1 and 0, and the 0 ends the loop.
    while (pop(stack) > 0) {
    }
    linklist_chuck(stack);
}

// Points at the sixteen values inside the top matrix, so writing through it changes the stack.
// Null when the stack is empty.
VXL_API float *vxl_gl_state_matrix_stack_top(qor_linklist *stack)
{
    return top_values(stack);
}

VXL_API vxl_gl_state *vxl_gl_state_create(void *scenegraph)
{
    auto *s = static_cast<vxl_gl_state *>(vxl_getbytes(sizeof(vxl_gl_state)));
    if (!s)
        return nullptr;
    *s = vxl_gl_state{};
    // The owner is borrowed: vxl_gl_state_destroy does not free it.
    s->owner = scenegraph;
    s->modelview_stack = vxl_gl_state_matrix_stack_create();
    s->projection_stack = vxl_gl_state_matrix_stack_create();
    // The state was cleared first, so a stack that could not be made is null here and destroy can
    // take the half-built state.
    if (!s->modelview_stack || !s->projection_stack) {
        vxl_gl_state_destroy(s);
        return nullptr;
    }
    const vxl_mat4 one = identity();
    vxl_mat4_to_array(&one, s->lighting_matrix);
    s->matrix_mode = syms().modelview;
    // Lights come from the state's own graph until vxl_gl_state_parent or
    // vxl_gl_state_parent_lighting names another.
    s->lighting_graph = scenegraph;
    return s;
}

VXL_API vxl_err vxl_gl_state_destroy(vxl_gl_state *s)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    vxl_gl_state_matrix_stack_destroy(s->modelview_stack);
    vxl_gl_state_matrix_stack_destroy(s->projection_stack);
    vxl_freebytes(s, sizeof(vxl_gl_state));
    return VXL_ERR_NONE;
}

VXL_API qor_linklist *vxl_gl_state_get_stack(vxl_gl_state *s, qor_symbol *mode)
{
    return s ? stack_of(s, mode) : nullptr;
}

VXL_API vxl_err vxl_gl_state_matrix_mode(vxl_gl_state *s, qor_symbol *mode)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    // The symbol is stored unchecked; stack_of decides what it means at each use.
    s->matrix_mode = mode;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_state_push_matrix(vxl_gl_state *s)
{
    return s ? push(current(s)) : vxl_err(VXL_ERR_INVALID_PTR);
}

// Popping an empty stack is no error. The next operation that needs a top starts again from the
// identity.
VXL_API vxl_err vxl_gl_state_pop_matrix(vxl_gl_state *s)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    pop(current(s));
    return VXL_ERR_NONE;
}

// Use vxl_gl_state_pop as the counterpart: it undoes the matrices and also resets the lighting
// graph.
VXL_API vxl_err vxl_gl_state_push(vxl_gl_state *s)
{
    return vxl_gl_state_push_matrices(s);
}

VXL_API vxl_err vxl_gl_state_push_matrices(vxl_gl_state *s)
{
    spare_matrices &pool = spares;
    // Capturing the pool by reference is sound because the lambda runs only inside this call, on
    // the same thread.
    return both_stacks(s, [s, &pool](qor_symbol *mode) { push(stack_of(s, mode), pool); });
}

VXL_API vxl_err vxl_gl_state_pop_matrices(vxl_gl_state *s)
{
    spare_matrices &pool = spares;
    return both_stacks(s, [s, &pool](qor_symbol *mode) { pop(stack_of(s, mode), nullptr, pool); });
}

VXL_API vxl_err vxl_gl_state_pop(vxl_gl_state *s)
{
    const vxl_err err = vxl_gl_state_pop_matrices(s);
    // The lighting graph is not saved by a push. It returns to the state's owner here, whatever it
    // was before the matching push.
    if (s)
        s->lighting_graph = s->owner;
    return err;
}

VXL_API vxl_err vxl_gl_state_parent(vxl_gl_state *s, vxl_gl_state *parent)
{
    if (!s || !parent)
        return VXL_ERR_INVALID_PTR;
    // Overwrites both tops of s with the parent's. A caller that needs the old values pushes
    // first, as ob3d_draw_begin does. The parent's own matrix mode is not touched.
    both_stacks(s, [s, parent](qor_symbol *mode) {
        // An emptied parent stack stands for the identity.
        const vxl_mat4 *from = top(stack_of(parent, mode));
        load(s, from ? *from : identity());
    });
    s->lighting_graph = parent->lighting_graph;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_state_parent_lighting(vxl_gl_state *s, vxl_gl_state *parent)
{
    if (!s || !parent)
        return VXL_ERR_INVALID_PTR;
    s->lighting_graph = parent->lighting_graph;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_state_load_matrix(vxl_gl_state *s, const float *m)
{
    return m ? load(s, from_floats(m)) : vxl_err(VXL_ERR_INVALID_PTR);
}

VXL_API vxl_err vxl_gl_state_load_identity(vxl_gl_state *s)
{
    return load(s, identity());
}

VXL_API vxl_err vxl_gl_state_mult_matrix(vxl_gl_state *s, const float *m)
{
    return m ? post_multiply(s, from_floats(m)) : vxl_err(VXL_ERR_INVALID_PTR);
}

// Takes three floats. The top is multiplied, not replaced, so the offset is measured along the
// axes already in force.
VXL_API vxl_err vxl_gl_state_translate(vxl_gl_state *s, const float *t)
{
    if (!t)
        return VXL_ERR_INVALID_PTR;
    vxl_mat4 m = identity();
    const vxl_vec3 v{t[0], t[1], t[2]};
    vxl_mat4_set_translation(&m, &v);
    return post_multiply(s, m);
}

// Takes four floats: the angle in degrees, then the axis. {90, 0, 1, 0} is a quarter turn about y.
VXL_API vxl_err vxl_gl_state_rotate(vxl_gl_state *s, const float *angle_axis)
{
    if (!angle_axis)
        return VXL_ERR_INVALID_PTR;
    vxl_mat4 m = identity();
    vxl_vec3 axis{angle_axis[1], angle_axis[2], angle_axis[3]};
    // The axis may have a length other than 1, such as (0, 2, 0), so it is brought to unit length
    // before the rotation is built.
    vxl_vec3_normalize(&axis);
    vxl_mat4_from_axisangle(&m, &axis, angle_axis[0] * deg_to_rad);
    return post_multiply(s, m);
}

VXL_API vxl_err vxl_gl_state_scale(vxl_gl_state *s, const float *v)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    vxl_mat4 m = identity();
    const vxl_vec3 f{v[0], v[1], v[2]};
    vxl_mat4_set_scale(&m, &f);
    return post_multiply(s, m);
}

// Like the projections below, this multiplies the top. For a fresh view the caller sets the mode
// and loads the identity first, as camera_step does.
VXL_API vxl_err vxl_gl_state_look_at(vxl_gl_state *s, const float *eye, const float *center, const float *up)
{
    if (!eye || !center || !up)
        return VXL_ERR_INVALID_PTR;
    vxl_mat4 m = identity();
    const vxl_vec3 e{eye[0], eye[1], eye[2]}, c{center[0], center[1], center[2]}, u{up[0], up[1], up[2]};
    vxl_mat4_look_at(&m, &e, &c, &u);
    return post_multiply(s, m);
}

VXL_API vxl_err vxl_gl_state_perspective(vxl_gl_state *s, float fovy, float aspect, float znear, float zfar)
{
    vxl_mat4 m = identity();
    vxl_mat4_perspective(&m, fovy, aspect, znear, zfar);
    return post_multiply(s, m);
}

VXL_API vxl_err vxl_gl_state_ortho(vxl_gl_state *s, float left, float right, float bottom, float top, float znear,
                                   float zfar)
{
    vxl_mat4 m = identity();
    vxl_mat4_ortho(&m, left, right, bottom, top, znear, zfar);
    return post_multiply(s, m);
}

// The symmetric orthographic volume is derived from an angle and an aspect instead of four edges.
VXL_API vxl_err vxl_gl_state_ortho_view(vxl_gl_state *s, float fovy, float aspect, float znear, float zfar)
{
    vxl_mat4 m = identity();
    vxl::mat4_ortho_view(&m, fovy, aspect, znear, zfar);
    return post_multiply(s, m);
}

// Reads the modelview whatever the matrix mode is. Unlike the operations, it does not refill an
// emptied stack but returns null, so callers bring their own identity.
VXL_API float *vxl_gl_state_modelview_matrix(vxl_gl_state *s)
{
    return s ? top_values(s->modelview_stack) : nullptr;
}

VXL_API float *vxl_gl_state_projection_matrix(vxl_gl_state *s)
{
    return s ? top_values(s->projection_stack) : nullptr;
}

VXL_API vxl_err vxl_gl_state_set_lighting_matrix(vxl_gl_state *s)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    const vxl_mat4 *m = top(s->modelview_stack);
    const vxl_mat4 one = identity();
    // The values are copied, so later pushes, pops and changes of the modelview leave the lighting
    // matrix alone until the next call.
    vxl_mat4_to_array(m ? m : &one, s->lighting_matrix);
    return VXL_ERR_NONE;
}

VXL_API float *vxl_gl_state_lighting_matrix(vxl_gl_state *s)
{
    return s ? s->lighting_matrix : nullptr;
}

VXL_API vxl_err vxl_gl_state_draw_begin(vxl_gl_state *s)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    // A depth above 1 means that one draw runs inside another, which vxl_gl_state_unbind_texture
    // takes into account.
    ++s->draw_depth;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_state_draw_end(vxl_gl_state *s)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    // An end without a begin stops at 0, so the depth never turns negative.
    if (s->draw_depth > 0)
        --s->draw_depth;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_state_bind_texture(vxl_gl_state *s, long unit, void *texture)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    // The unit comes from a message: one outside the table changes nothing.
    if (unit < 0 || unit >= units)
        return VXL_ERR_NONE;
    // The pointer is borrowed. Whoever frees the texture must have it forgotten here first.
    s->textures[unit] = texture;
    // The count is one more than the highest unit bound and binding never lowers it: unit 2 makes
    // it 3, and unit 0 after that leaves it at 3.
    if (s->units_in_use < unit + 1)
        s->units_in_use = unit + 1;
    return VXL_ERR_NONE;
}

// The unit alone decides what is cleared; the texture argument is not consulted. In a nested draw,
// unbinding unit 3 leaves a count of 2, and unit 1 or 0 leaves 0.
VXL_API vxl_err vxl_gl_state_unbind_texture(vxl_gl_state *s, long unit, void *)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    if (unit < 0 || unit >= units)
        return VXL_ERR_NONE;
    s->textures[unit] = nullptr;
    // Inside a nested draw the count drops to u - 1 (not u), the value the
    // shaders compare against; outside one, to 0.
    s->units_in_use = s->draw_depth > 1 && unit - 1 > 0 ? unit - 1 : 0;
    return VXL_ERR_NONE;
}

// A texture can sit on several units, so the whole table is searched and each match cleared.
VXL_API vxl_err vxl_gl_state_forget_texture(vxl_gl_state *s, void *texture)
{
    if (!s || !texture)
        return VXL_ERR_INVALID_PTR;
    bool held = false;
    for (void *&t : s->textures)
        if (t == texture) {
            t = nullptr;
            held = true;
        }
    // The count is left alone when the texture was not bound, since nothing changed.
    if (!held)
        return VXL_ERR_NONE;
    // The loop below indexes the table with the count, so it is first held to the table's size.
    s->units_in_use = std::min<int64_t>(s->units_in_use, units);
    // Drops empty units from the end. With units 0 and 2 bound the count is 3; forgetting the
    // texture on unit 2 brings it to 1.
    while (s->units_in_use > 0 && !s->textures[s->units_in_use - 1])
        --s->units_in_use;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_gl_state_capturing(vxl_gl_state *s, long count)
{
    if (!s)
        return VXL_ERR_INVALID_PTR;
    // While this is not 0, ob3d_draw_begin skips the set-up for graphs whose owner kind is 2.
    s->capturing = count;
    return VXL_ERR_NONE;
}

VXL_API void vxl_gl_state_post_textures(vxl_gl_state *s)
{
    if (!s)
        return;
    // The table only borrows its textures, so each is checked to be live before its name is read.
    for (long u = 0; u < units; ++u)
        if (void *t = s->textures[u]; t && object_islive(t)) {
            qor_symbol *name = vxl_attr_getsym(t, _vxl_sym_name);
            vxl_object_post(nullptr, "unit %ld: %s", u, name ? name->s_name : "");
        }
}

VXL_API void vxl_gl_state_post_matrix(const float *m)
{
    if (!m)
        return;
    // The array is column by column, so row 0 is m[0], m[4], m[8], m[12]. The translation shows as
    // the last number of the first three lines.
    for (int r = 0; r < 4; ++r)
        vxl_object_post(nullptr, "%.4f %.4f %.4f %.4f", m[r], m[4 + r], m[8 + r], m[12 + r]);
}

} // extern "C"
