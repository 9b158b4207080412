// The 3D-object attributes: the generic accessors that find the record
// first, the setters that keep companion fields in step or forward values,
// the exported record accessors, and the table that vxl_ob3d_setup adds.
#include "gl/context/object/ob3d_attr.hpp"
#include "gl/context/object/ob3d.hpp"
#include "gl/context/scene/scenegraph.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/anim_node.h"
#include "vexil/gl.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/qor_obex.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

using namespace vxl::ob3d;

namespace {

// ---- element types: one codec per stored type ----

template <class T> struct codec;
// Each codec has two halves: to() turns a stored element into an atom and from() does the reverse.
// This one keeps the low 8 bits of the number, so 300 is stored as 44.
template <> struct codec<unsigned char> {
    static void to(const void *p, qor_atom *a) { atom_setlong(a, *static_cast<const unsigned char *>(p)); }
    static void from(const qor_atom *a, void *p) { *static_cast<unsigned char *>(p) = (unsigned char)atom_getlong(a); }
};
template <> struct codec<int64_t> {
    static void to(const void *p, qor_atom *a) { atom_setlong(a, *static_cast<const int64_t *>(p)); }
    static void from(const qor_atom *a, void *p) { *static_cast<int64_t *>(p) = atom_getlong(a); }
};
// Values are narrowed to single precision when stored, so 0.1 reads back as roughly 0.100000001.
// Code that compares a value read back with the one it set must allow for that.
template <> struct codec<float> {
    static void to(const void *p, qor_atom *a) { atom_setfloat(a, *static_cast<const float *>(p)); }
    static void from(const qor_atom *a, void *p) { *static_cast<float *>(p) = float(atom_getfloat(a)); }
};
// Keeps the full double of the atom, unlike the float codec.
template <> struct codec<double> {
    static void to(const void *p, qor_atom *a) { atom_setfloat(a, *static_cast<const double *>(p)); }
    static void from(const qor_atom *a, void *p) { *static_cast<double *>(p) = atom_getfloat(a); }
};
// Stores the symbol's address, not its text. Symbols can then be compared by pointer, as find_type
// and the setters do.
template <> struct codec<qor_symbol *> {
    static void to(const void *p, qor_atom *a) { atom_setsym(a, *static_cast<qor_symbol *const *>(p)); }
    static void from(const qor_atom *a, void *p) { *static_cast<qor_symbol **>(p) = atom_getsym(a); }
};
// Stores the bare pointer and neither retains nor frees what it points to. The attribute types
// "object" and "pointer" both use it.
template <> struct codec<void *> {
    static void to(const void *p, qor_atom *a) { atom_setobj(a, *static_cast<void *const *>(p)); }
    static void from(const qor_atom *a, void *p) { *static_cast<void **>(p) = atom_getobj(a); }
};
// Copies the whole atom with its type tag, so such a field can hold a number at one time and a
// symbol at another.
template <> struct codec<qor_atom> {
    static void to(const void *p, qor_atom *a) { *a = *static_cast<const qor_atom *>(p); }
    static void from(const qor_atom *a, void *p) { *static_cast<qor_atom *>(p) = *a; }
};

// One row of the type table. The name is the address of the library's symbol variable and not its
// value, so the symbol is read at lookup time and may be filled in after this table is built. size
// is also the distance between neighbouring elements of an array.
struct elem_type {
    qor_symbol *const *name;
    size_t size;
    void (*to)(const void *, qor_atom *);
    void (*from)(const qor_atom *, void *);
};
// Takes size and conversions from the same T, so a row cannot pair one type's width with another's
// codec.
template <class T> constexpr elem_type elem(qor_symbol *const *name)
{
    return {name, sizeof(T), codec<T>::to, codec<T>::from};
}
// The types an attribute may have in the record. A new one needs a codec and a row here. Without
// the row its attribute reads as 0 and drops what is written to it.
const elem_type elem_types[] = {
    elem<unsigned char>(&_vxl_sym_char), elem<int64_t>(&_vxl_sym_long),   elem<float>(&_vxl_sym_float32),
    elem<double>(&_vxl_sym_float64),     elem<qor_symbol *>(&_vxl_sym_symbol), elem<void *>(&_vxl_sym_object),
    elem<void *>(&_vxl_sym_pointer),     elem<qor_atom>(&_vxl_sym_atom),
};

// Compares symbol addresses. Null for an unknown type, which put and store both test for.
const elem_type *find_type(qor_symbol *type)
{
    for (const elem_type &e : elem_types)
        if (*e.name == type)
            return &e;
    return nullptr;
}

// Where an attribute's values lie in the record, checked against its size.
struct place {
    char *base = nullptr;      // first element, null when out of the record
    const elem_type *type = nullptr; // null for an unknown type
    long size = 1;             // elements the attribute may hold
    int64_t *count = nullptr;  // count field, when it has one
};

// The message's result is an integer carried in a pointer, so it is unpacked through intptr_t.
long attr_long(void *attr, qor_symbol *msg)
{
    return long(reinterpret_cast<intptr_t>(vxl_object_method(attr, msg)));
}

// Whether bytes starting at offset stay inside the record. The offset is checked first and then
// subtracted, so no sum can overflow. In a record of 1000 bytes, 4 bytes at offset 996 fit, while
// 8 do not, as just 4 are left.
bool fits(long offset, size_t bytes)
{
    return offset >= 0 && size_t(offset) <= sizeof(t_ob3d) && bytes <= sizeof(t_ob3d) - size_t(offset);
}

// Asks the attribute for its type, size and offsets on each call and turns them into addresses in
// this record. Whatever falls outside the record leaves base or count null, and the accessors then
// treat the value as absent. For "fog_range" it finds 2 floats, 8 bytes, starting 20 bytes into
// fog_params, which are its elements 5 and 6.
place locate(t_ob3d *x, void *attr)
{
    place p;
    p.type = find_type(static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_gettype)));
    // An attribute that reports a size of 0 or less counts as a single value, so the later loops
    // and the fit test have at least one element to work with.
    p.size = std::max(attr_long(attr, _vxl_sym_getsize), 1L);
    const long off = attr_long(attr, syms().getoffset);
    const size_t width = p.type ? p.type->size : 1;
    // The size is compared with the record first, which keeps the product of width and size from
    // overflowing before fits sees it.
    if (p.size <= long(sizeof(t_ob3d)) && fits(off, width * size_t(p.size)))
        p.base = reinterpret_cast<char *>(x) + off;
    // Offset 0 means "no count field", so a count cannot be the record's first field. The count is
    // read as an int64_t whatever the type of the elements.
    const long coff = attr_long(attr, syms().getoffsetcount);
    if (coff && fits(coff, sizeof(int64_t)))
        p.count = reinterpret_cast<int64_t *>(reinterpret_cast<char *>(x) + coff);
    return p;
}

// The common start of the accessors and setters. A null object or attribute gives
// VXL_ERR_INVALID_PTR, an object without a record VXL_ERR_GENERIC. The caller may use x only when
// the result is VXL_ERR_NONE.
vxl_err find(void *o, void *attr, t_ob3d **x)
{
    if (!o || !attr)
        return VXL_ERR_INVALID_PTR;
    *x = record(o);
    return *x ? VXL_ERR_NONE : VXL_ERR_GENERIC;
}

// Gives the caller room for n atoms: its own when it passed some (at most
// its count), else new ones. The number to write, or -1 when out of memory.
long room(long *argc, qor_atom **argv, long n)
{
    // On entry *argc is the capacity of the caller's array. With room for 3 atoms, a colour of 4
    // is cut to its first 3. With a count of 0 or a null array a new one is made, which then
    // belongs to the caller.
    if (*argc && *argv)
        return std::min(*argc, n);
    *argv = n > 0 ? static_cast<qor_atom *>(vxl_getbytes(long(sizeof(qor_atom)) * n)) : nullptr;
    // Zero atoms are no failure: the array is then null and the result 0. That is why callers test
    // for a negative number and not for 0.
    if (n > 0 && !*argv) {
        *argc = 0;
        return -1;
    }
    return n;
}

// Writes a long 0 when the type is unknown or the place is out of the record, so the caller's atom
// is filled in either case. i is not checked here; callers keep it below p.size.
void put(const place &p, long i, qor_atom *a)
{
    if (p.type && p.base)
        p.type->to(p.base + size_t(i) * p.type->size, a);
    else
        atom_setlong(a, 0);
}

// The counterpart of put. A value with no valid place is dropped without an error, and again the
// caller must keep i within p.size.
void store(const place &p, long i, const qor_atom *a)
{
    if (p.type && p.base)
        p.type->from(a, p.base + size_t(i) * p.type->size);
}

// Stores the first n values without touching the count or the rest.
vxl_err store_some(void *o, void *attr, long argc, qor_atom *argv, long at_most)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    const place p = locate(x, attr);
    // The smallest of the values given, the attribute's size and the caller's limit. A missing
    // argument array counts as no values, and a count of 0 or less just skips the loop.
    const long n = argv ? std::min({argc, p.size, at_most}) : 0;
    for (long i = 0; i < n; ++i)
        store(p, i, &argv[i]);
    return VXL_ERR_NONE;
}

// The name passed to a setter, where a message without arguments counts as "nothing". Sending the
// bare attribute name therefore clears it in the setters that use this.
qor_symbol *first_sym(long argc, qor_atom *argv)
{
    return argc > 0 && argv ? atom_getsym(argv) : _vxl_sym_nothing;
}

// For fields changed without their own setter, as set_color does with mat_diffuse, so that the
// change is still reported under that attribute's name.
void touch(void *o, qor_symbol *name)
{
    vxl_attr_user_touch(o, name);
}

// ---- special setters and getters ----

vxl_err set_layer(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const int64_t v = atom_getlong(argv);
    // The scene graph is marked dirty only when the layer really changes, so writing the same
    // number again costs it nothing. The comparison has to come before the new value is stored.
    // Without a graph the layer is just recorded.
    if (void **slot = vxl::sg::graph_slot(x->context_symbol); slot && v != x->layer)
        vxl_gl_scenegraph_dirty(slot);
    x->layer = v;
    return VXL_ERR_NONE;
}

// A name is put in pending_anim and nothing is attached yet, as the node it names may not exist at
// this time. An empty name or "nothing" goes back to the object's own node at once.
vxl_err set_anim(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    const syms_t &s = syms();
    qor_symbol *n = first_sym(argc, argv);
    if (n != _vxl_sym_nothing) {
        x->pending_anim = n; // attached at the next draw
        return VXL_ERR_NONE;
    }
    auto *own = static_cast<vxl_anim_node *>(x->anim_node);
    // The two names are equal once the user's node has been attached. If it is still waiting they
    // differ, and there is nothing to undo but the request itself, which is cleared at the end.
    if (x->pending_anim != _vxl_sym_nothing && x->pending_anim == x->anim) {
        if (void *user = anim_node(x)) {
            // The user's node lets go of the object first and is then sent "clone" with the
            // object's own node as argument. Only after that does the own node take the object as
            // its target, so the two do not drive it at the same time.
            set_sym(user, s.target, _vxl_sym_nothing);
            vxl_object_method(user, s.clone, own);
        }
        if (own) {
            x->anim = own->name;
            set_sym(own, s.target, x->name);
        }
    }
    // Cleared last because the test above needs the old value. m_anim_resettointernal counts on
    // this clearing and puts the name back itself.
    x->pending_anim = _vxl_sym_nothing;
    return VXL_ERR_NONE;
}

vxl_err set_filterclass(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    qor_symbol *n = first_sym(argc, argv);
    // "nothing" is turned into "default", so the field holds a usable class name after an empty
    // message too.
    x->filterclass = n == _vxl_sym_nothing ? syms().dflt : n;
    return VXL_ERR_NONE;
}

// The camera attributes go to the camera of the object's scene graph, then
// into the record.
vxl_err set_camera_attr(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    const syms_t &s = syms();
    qor_symbol *name = static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname));
    // Without a scene graph camera nothing is forwarded and the values go just into the record.
    // The getters read the record, so they answer the same way with or without a camera.
    if (void *cam = vxl_gl_scenegraph_first_active_camera(vxl_gl_scenegraph_getscenegraph_fromptr(o))) {
        // The up vector is set on the camera's animation node, found through the name in the
        // camera's "anim". The other attributes go to the camera itself under their own name,
        // except that "camera" becomes its "position".
        if (name == s.up) {
            qor_symbol *node_name = vxl_attr_getsym(cam, _vxl_sym_anim);
            if (void *node = node_name ? vxl_object_findregistered(node_name) : nullptr)
                object_attr_setvalueof(node, s.up, argc, argv);
        } else {
            object_attr_setvalueof(cam, name == s.camera ? _vxl_sym_position : name, argc, argv);
        }
    }
    // The array setter also serves the single values such as "lens_angle", since an attribute
    // without a size counts as having one element.
    return vxl_ob3d_attr_offset_array_set(o, attr, argc, argv);
}

// The transform attributes live in the animation node.
vxl_err get_node_attr(void *o, void *attr, long *argc, qor_atom **argv)
{
    t_ob3d *x;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = find(o, attr, &x))
        return e;
    qor_symbol *name = static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname));
    long n = 0;
    qor_atom *vals = nullptr;
    void *node = anim_node(x);
    // A missing node, a failed read or a negative count is answered with zero values and no error,
    // so an object without a node can still be asked for its transform.
    if (!node || object_attr_getvalueof(node, name, &n, &vals) || n < 0) {
        n = 0;
    }
    // The caller's own array may be shorter than what the node returned, so the copy below runs to
    // this number and not to n.
    const long want = room(argc, argv, n);
    if (want < 0) {
        sysmem_freeptr(vals);
        return VXL_ERR_OUT_OF_MEM;
    }
    for (long i = 0; i < want; ++i) {
        // Symbols are passed on unchanged. Other values are turned into floats and narrowed to
        // single precision, which matches the float32 type these attributes declare.
        if (vals[i].a_type == QOR_A_SYM)
            (*argv)[i] = vals[i];
        else
            atom_setfloat(&(*argv)[i], float(atom_getfloat(&vals[i])));
    }
    *argc = want;
    // The node's values are a temporary array that this function has to free, here and on the
    // out-of-memory path above.
    sysmem_freeptr(vals);
    return VXL_ERR_NONE;
}

// Passes the values to the node under the attribute's own name, which is how one function serves
// "position", "anchor", "quat", "rotate" and "scale". The record keeps no copy. Without a node the
// values are dropped and the result is still VXL_ERR_NONE.
vxl_err set_node_attr(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    if (void *node = anim_node(x))
        object_attr_setvalueof(node, static_cast<qor_symbol *>(vxl_object_method(attr, _vxl_sym_getname)), argc,
                               argv);
    return VXL_ERR_NONE;
}

// Three angles mean different rotations in different orders, and the order comes from the renderer
// or the root graph's owner. With a renderer the order is given to the node first. Without one the
// rotation is marked as pending, and pending_rotation applies it again at a draw once the renderer
// is known.
vxl_err set_rotatexyz(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    void *node = anim_node(x);
    if (x->render_ptr) {
        // When no order can be found, the node keeps the one it has.
        if (qor_symbol *order = root_rotate_order(o); order && node)
            set_sym(node, syms().rotate_order, order);
    } else {
        x->rotatexyz_pending = 1;
    }
    // Must follow the setting of the order, so the node reads the angles in the right one. It also
    // runs while the rotation is pending, so the node has the angles when they are applied again.
    if (node)
        object_attr_setvalueof(node, _vxl_sym_rotatexyz, argc, argv);
    return VXL_ERR_NONE;
}

// "gl_color" is a second name for "color". Setting it through the attribute keeps the two on one
// path, including a class's own "color" setter. Any failure comes back as VXL_ERR_GENERIC.
vxl_err set_gl_color(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    return object_attr_setvalueof(o, syms().color, argc, argv) ? VXL_ERR_GENERIC : VXL_ERR_NONE;
}

// Sets the colour and the diffuse material together, so the object looks the same with lighting on
// or off as far as these two go. A message without values changes nothing.
vxl_err set_color(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    // Components not given become 0, the alpha too: "color 1 0.5" stores 1, 0.5, 0, 0. A caller
    // who wants an opaque colour has to pass all four values.
    for (long i = 0; i < 4; ++i)
        x->color[i] = i < argc ? float(atom_getfloat(&argv[i])) : 0.0f;
    std::copy_n(x->color, 4, x->mat_diffuse);
    const syms_t &s = syms();
    // One write changes what three attributes report, so the change is announced under each of
    // their names.
    for (qor_symbol *n : {s.mat_diffuse, s.color, s.gl_color})
        touch(o, n);
    return VXL_ERR_NONE;
}

// Links a blend name to the two numbers of "blend_mode". The name is again the address of a symbol
// variable, read when the row is used.
struct blend_pair {
    qor_symbol *const *name;
    int64_t src, dst;
};
// Read in both directions: blend_name goes from numbers to name, set_blend from name to numbers.
// No pair and no name may occur twice, or the two attributes could not settle on the same row.
const blend_pair blend_pairs[] = {
    {&ps_add, 1, 1},        {&ps_multiply, 2, 0}, {&ps_colorblend, 3, 4}, {&ps_coloradd, 3, 1},
    {&ps_exclusion, 4, 5},  {&ps_screen, 4, 1},   {&ps_alphablend, 6, 7}, {&ps_alphaadd, 6, 1},
};

// 6 and 7 give "alphablend", while 6 and 6 match no row and give "nothing". A row whose symbol is
// still null is passed over, so the result is not null for lack of that symbol.
qor_symbol *blend_name(int64_t src, int64_t dst)
{
    for (const blend_pair &b : blend_pairs)
        if (b.src == src && b.dst == dst && *b.name)
            return *b.name;
    return _vxl_sym_nothing;
}

vxl_err set_blend_mode(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    x->blend_mode[0] = atom_getlong(&argv[0]);
    // A single value changes just the first number and the second stays as it was.
    if (argc > 1)
        x->blend_mode[1] = atom_getlong(&argv[1]);
    // Keeps the name in step with the numbers. Going from 6 7 to 6 1 finds "alphaadd" and sets
    // "blend". set_blend then sees that the numbers already match and does not call back. Numbers
    // without a name set "blend" to "nothing", which leaves blend_mode alone.
    if (qor_symbol *n = blend_name(x->blend_mode[0], x->blend_mode[1]); n != x->blend)
        set_sym(o, syms().blend, n);
    return VXL_ERR_NONE;
}

vxl_err set_blend(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    qor_symbol *n = first_sym(argc, argv);
    const blend_pair *found = nullptr;
    // "nothing" is excluded explicitly, so it cannot match a row and is treated as a request for
    // no named blend.
    for (const blend_pair &b : blend_pairs)
        if (*b.name == n && n != _vxl_sym_nothing)
            found = &b;
    // An unknown name is stored as "nothing" and the numbers stay as they are. The name has to be
    // stored before "blend_mode" is set below: for "screen" that setter stores 4 and 1, finds
    // "screen" already in place and stops. In the other order each setter would call the other
    // once more.
    x->blend = found ? n : _vxl_sym_nothing;
    if (found && (found->src != x->blend_mode[0] || found->dst != x->blend_mode[1])) {
        const qor_atom_long pair[2] = {found->src, found->dst};
        object_attr_setlong_array(o, syms().blend_mode, 2, pair);
    }
    return VXL_ERR_NONE;
}

// "fog_color" and "fog_range" are windows onto parts of fog_params. Values not given keep their
// old contents, where the array setter would zero them: three numbers for "fog_color" leave its
// alpha as it was. The attribute's size stops a longer list from running on into the density or
// past the end.
vxl_err set_fog_part(void *o, void *attr, long argc, qor_atom *argv)
{
    return store_some(o, attr, argc, argv, argc);
}

vxl_err set_matfile(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    // The name is stored first, then the same arguments are sent on as "import_material". An empty
    // name just clears the field and leaves the material values that were read before.
    x->matfile = first_sym(argc, argv);
    if (x->matfile != _vxl_sym_nothing)
        vxl_object_method_typed(o, syms().import_material, argc, argv, nullptr);
    return VXL_ERR_NONE;
}

// Judged by the first slot alone, besides the count: null, "nothing" and "none" there all mean no
// texture, even if later slots hold names.
bool texture_list_empty(const t_ob3d *x)
{
    const qor_symbol *first = x->texture[0];
    return x->texture_count <= 0 || !first || first == _vxl_sym_nothing || first == syms().none;
}

vxl_err set_texture(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    // The old state has to be taken before the array setter overwrites it.
    const bool was_empty = texture_list_empty(x);
    const int64_t was_count = x->texture_count;
    vxl_ob3d_attr_offset_array_set(o, attr, argc, argv);
    // Geometry is rebuilt when textures appear or vanish or their number changes. Swapping "a" for
    // "b" needs no rebuild, "a" to "a b" does. "none" to "a" does too, although the count is 1
    // both times, which is why emptiness is tested separately.
    if (was_empty != texture_list_empty(x) || was_count != x->texture_count)
        vxl_object_method(o, syms().rebuild_geometry);
    // texture_count is the array's own count, written by the array setter. texturecount is the
    // field behind a separate attribute and has to be copied by hand.
    x->texturecount = x->texture_count;
    return VXL_ERR_NONE;
}

vxl_err set_capture(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    // The list is stored before the object enters the graph again, so that its place is chosen by
    // the new captures and not the old ones.
    vxl_ob3d_attr_offset_array_set(o, attr, argc, argv);
    // Entering again files the object among capturing or ordinary clients.
    if (void **slot = vxl::sg::graph_slot(x->context_symbol); slot && x->drawto != _vxl_sym_nothing)
        vxl_gl_scenegraph_enter(x, slot);
    return VXL_ERR_NONE;
}

// Builds the s and t planes from rotation (in radians), zoom and anchor. Each axis is scaled by 1
// / (2 * zoom), so a zoom of 0.5 keeps the size and 1 halves the factor. A quarter turn at zoom
// 0.5 gives s = 0, -1 and t = 1, 0. Element 2 of each plane is not written and keeps what
// "tex_plane_s" or "tex_plane_t" put there.
void texture_planes(t_ob3d *x)
{
    const double r = x->texrotate, zx = x->texzoom[0], zy = x->texzoom[1];
    x->tex_plane_s[0] = float(std::cos(r) / (2 * zx));
    x->tex_plane_s[1] = float(-std::sin(r) / (2 * zx));
    x->tex_plane_s[3] = x->texanchor[0];
    x->tex_plane_t[0] = float(std::sin(r) / (2 * zy));
    x->tex_plane_t[1] = float(std::cos(r) / (2 * zy));
    x->tex_plane_t[3] = x->texanchor[1];
}

// Shared by "texrotate", "texzoom" and "texanchor". The values given are stored, at most two, and
// both planes are computed anew, which replaces what was set on them directly in elements 0, 1 and
// 3. One number for "texzoom" changes the first axis and keeps the second.
vxl_err set_tex_generation(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    store_some(o, attr, argc, argv, 2);
    texture_planes(x);
    return VXL_ERR_NONE;
}

vxl_err set_shader(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    x->shader = first_sym(argc, argv);
    // Naming a shader turns its bind bit on and the internal one off, so the two are not requested
    // together. Clearing the name removes just the shader bit and does not bring the internal one
    // back.
    if (x->shader != _vxl_sym_nothing)
        x->bind_flags = (x->bind_flags | VXL_OB3D_BIND_SHADER) & ~int64_t(VXL_OB3D_BIND_INTERNAL);
    else
        x->bind_flags &= ~int64_t(VXL_OB3D_BIND_SHADER);
    return VXL_ERR_NONE;
}

vxl_err set_material(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    x->material = first_sym(argc, argv);
    // Without a material just its bind bit goes. The lighting, fog and auto_material settings made
    // for an earlier material stay as they are.
    if (x->material == _vxl_sym_nothing) {
        x->bind_flags &= ~int64_t(VXL_OB3D_BIND_MATERIAL);
        return VXL_ERR_NONE;
    }
    x->bind_flags = (x->bind_flags | VXL_OB3D_BIND_MATERIAL) & ~int64_t(VXL_OB3D_BIND_INTERNAL);
    const syms_t &s = syms();
    // Lighting and fog are switched on and auto_material off for a named material. They go through
    // the attributes and not the fields, so a class's own setters for them take part.
    set_long(o, s.lighting_enable, 1);
    set_long(o, s.auto_material, 0);
    set_long(o, s.fog, 1);
    return VXL_ERR_NONE;
}

// Moves the object, its box and its animation node from the old name to a new one. The refusals
// come first, so a rejected name leaves the object registered as it was. Giving it the name it
// already has succeeds without doing anything.
vxl_err set_name(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    qor_symbol *n = first_sym(argc, argv);
    if (n == x->name)
        return VXL_ERR_NONE;
    if (n == _vxl_sym_nothing)
        return VXL_ERR_GENERIC; // an object always keeps a registered name
    // Any registered object blocks the name, whatever its kind. The test must come before the old
    // name is released.
    if (vxl_object_findregistered(n)) {
        vxl_object_error(o, "name %s already in use. ob3d does not allow multiple bindings", n->s_name);
        return VXL_ERR_GENERIC;
    }
    const bool had_name = x->name && x->name != _vxl_sym_nothing;
    // The box is detached while the old name is still registered. The unregistering follows, and
    // the box is attached to the new name after the registration has succeeded.
    if (had_name && x->qorob)
        vxl_object_detach(x->name, x->qorob);
    if (had_name)
        vxl_object_unregister(o);
    void *registered = vxl_object_register(o, n);
    if (!registered)
        return VXL_ERR_GENERIC;
    x->name = n;
    if (x->qorob) {
        vxl_object_attach(n, x->qorob);
        // The box is given the pointer that the registration returned, and that need not be
        // assumed equal to o.
        qor_vxl_obex_vxlob_set(x->qorob, registered);
    }
    // The node knows its target by name, so it is released from the old one and pointed at the new
    // one. Without this it would go on looking for a name that is gone.
    if (void *node = anim_node(x)) {
        set_sym(node, syms().target, _vxl_sym_nothing);
        set_sym(node, syms().target, n);
    }
    return VXL_ERR_NONE;
}

vxl_err set_boundcalc(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    // Any value below 1 becomes 0 and the rest become 1, so the field can be read as a plain
    // switch.
    x->boundcalc = atom_getlong(argv) < 1 ? 0 : 1;
    // Switching it on computes the bounds at once from the object's vertex cache. An object that
    // returns no cache keeps its bounds. The null chunk makes m_calcbounds use the cache, and
    // sending a message lets a class answer with its own "calcbounds".
    if (x->boundcalc)
        if (void *cache = vxl_object_method(o, syms().get_cache, syms().vertex))
            vxl_object_method(o, syms().calcbounds, nullptr, cache);
    return VXL_ERR_NONE;
}

vxl_err set_bounds(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    // Values not given become 0, so a message without arguments collapses the box to the origin
    // and does not leave it alone, unlike set_color.
    for (long i = 0; i < 6; ++i)
        x->bounds[i] = argv && i < argc ? float(atom_getfloat(&argv[i])) : 0.0f;
    x->bounds_dirty = 1;
    return VXL_ERR_NONE;
}

// Serves both "color" and "gl_color", which share the one colour field. The caller gets four
// floats, or fewer when its own array is shorter.
vxl_err get_color4(void *o, void *attr, long *argc, qor_atom **argv)
{
    t_ob3d *x;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = find(o, attr, &x))
        return e;
    const long n = room(argc, argv, 4);
    if (n < 0)
        return VXL_ERR_OUT_OF_MEM;
    for (long i = 0; i < n; ++i)
        atom_setfloat(&(*argv)[i], x->color[i]);
    *argc = n;
    return VXL_ERR_NONE;
}

} // namespace

extern "C" {

// ---- generic accessors ----

VXL_API vxl_err vxl_ob3d_attr_offset_get(void *o, void *attr, long *argc, qor_atom **argv)
{
    t_ob3d *x;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = find(o, attr, &x))
        return e;
    // Asks for one atom whatever the attribute's size, so used on an array attribute this would
    // give its first element. The count is set to 1 in either case, as room leaves the caller's
    // own count unchanged.
    if (room(argc, argv, 1) < 0)
        return VXL_ERR_OUT_OF_MEM;
    *argc = 1;
    put(locate(x, attr), 0, *argv);
    return VXL_ERR_NONE;
}

// Writes the first value given to the attribute's first element and ignores the rest. A message
// without values leaves the field as it was.
VXL_API vxl_err vxl_ob3d_attr_offset_set(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    if (argc > 0 && argv)
        store(locate(x, attr), 0, argv);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_ob3d_attr_offset_array_get(void *o, void *attr, long *argc, qor_atom **argv)
{
    t_ob3d *x;
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = find(o, attr, &x))
        return e;
    const place p = locate(x, attr);
    // A stored count is forced into the range from 0 to the attribute's size, so a stray number in
    // it cannot lead the loop outside the array. Without a count field all elements are returned,
    // as with the 4 of "light_position".
    const long count = p.count ? long(std::clamp<int64_t>(*p.count, 0, p.size)) : p.size;
    const long n = room(argc, argv, count);
    if (n < 0)
        return VXL_ERR_OUT_OF_MEM;
    for (long i = 0; i < n; ++i)
        put(p, i, &(*argv)[i]);
    *argc = n;
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_ob3d_attr_offset_array_set(void *o, void *attr, long argc, qor_atom *argv)
{
    t_ob3d *x;
    if (vxl_err e = find(o, attr, &x))
        return e;
    const place p = locate(x, attr);
    // Surplus values are ignored and a negative count is taken as 0, so n is a valid length for
    // both the loop and the clearing below.
    const long n = argv ? std::clamp(argc, 0L, p.size) : 0;
    for (long i = 0; i < n; ++i)
        store(p, i, &argv[i]);
    // With a count field just the count shrinks, and older entries beyond it stay in memory but
    // are no longer reported. Without one the rest is zeroed: "light_position 1 2" stores 1, 2, 0,
    // 0. An empty message zeroes the whole array.
    if (p.count)
        *p.count = n;
    else if (p.base && p.type)
        std::memset(p.base + size_t(n) * p.type->size, 0, size_t(p.size - n) * p.type->size);
    return VXL_ERR_NONE;
}

// ---- the record's accessors ----

VXL_API void *ob3d_vxlob_get(t_ob3d *x) { return x ? x->vxlob : nullptr; }
// As with its neighbours, a null record gives null or 0, so the result alone does not tell a
// missing record from an empty field.
VXL_API void *ob3d_patcher_get(t_ob3d *x) { return x ? x->patcher : nullptr; }
VXL_API long ob3d_auto_get(t_ob3d *x) { return x ? long(x->automatic) : 0; }
VXL_API long ob3d_enable_get(t_ob3d *x) { return x ? long(x->enable) : 0; }
// Settled when the record is made, from whether the class has an "ob3d_ui" method.
VXL_API long ob3d_ui_get(t_ob3d *x) { return x ? long(x->has_ui) : 0; }
VXL_API void *ob3d_outlet_get(t_ob3d *x) { return x ? x->outlet : nullptr; }
VXL_API long ob3d_dirty_get(t_ob3d *x) { return x ? long(x->dirty) : 0; }
VXL_API void *ob3d_render_ptr_get(t_ob3d *x) { return x ? x->render_ptr : nullptr; }

VXL_API void ob3d_dirty_set(t_ob3d *x, long v)
{
    if (x)
        x->dirty = v;
}

// Writes the fields directly, without going through the "dest_dim" attribute, so a class's own
// setter for it is not called.
VXL_API void ob3d_dest_dim_set(t_ob3d *x, long width, long height)
{
    if (x) {
        x->dest_dim[0] = width;
        x->dest_dim[1] = height;
    }
}

// Either pointer may be null when just one size is wanted. For a null record neither is written,
// so callers should set their variables beforehand.
VXL_API void ob3d_dest_dim_get(t_ob3d *x, long *width, long *height)
{
    if (!x)
        return;
    if (width)
        *width = long(x->dest_dim[0]);
    if (height)
        *height = long(x->dest_dim[1]);
}

// Just stores the pointer. A rotation that was waiting for a renderer is not applied here but at
// the next draw, by pending_rotation.
VXL_API void ob3d_render_ptr_set(t_ob3d *x, void *render)
{
    if (x)
        x->render_ptr = render;
}

// The first slot decides: with "nothing" there the answer is 0, even when later slots are filled.
VXL_API long ob3d_is_capturing(t_ob3d *x)
{
    return x && x->capture_count > 0 && x->capture[0] && x->capture[0] != _vxl_sym_nothing ? 1 : 0;
}

// The direct way to set a colour, for code that holds the record. It needs four floats, as all of
// them are read. Like set_color it keeps the diffuse material equal to the colour, but it reports
// a change of "mat_diffuse" alone.
VXL_API void ob3d_set_color(t_ob3d *x, const float *rgba)
{
    if (!x || !rgba)
        return;
    std::copy_n(rgba, 4, x->color);
    std::copy_n(rgba, 4, x->mat_diffuse);
    touch(x->vxlob, syms().mat_diffuse);
}

// Returns how many floats were written: 4, or 0 when a pointer was null and rgba is untouched.
VXL_API long ob3d_get_color(t_ob3d *x, float *rgba)
{
    if (!x || !rgba)
        return 0;
    std::copy_n(x->color, 4, rgba);
    return 4;
}

// Gives the array's own count, texture_count, and not the texturecount field that the attribute of
// that name exposes.
VXL_API long ob3d_texture_count(t_ob3d *x)
{
    return long(x->texture_count);
}

} // extern "C"

// ---- the table of vxl_ob3d_setup ----

namespace vxl::ob3d {
namespace {

constexpr long deferred = vxl::attr_deferred;
constexpr long user_hidden = vxl::attr_user_hidden;
// For attributes that are both deferred and kept from the user, such as "override" and "aabb".
constexpr long hidden = deferred | user_hidden;

const char *const ob3d = "OB3D"; // the inspector category of most rows

// Short names for the generic accessors the rows share. A row with a size above 1 needs the array
// pair, since the scalar one moves just the first element. The exceptions are rows whose own
// setter does the storing.
const qor_method g_scalar = QOR_METHOD(vxl_ob3d_attr_offset_get);
const qor_method g_array = QOR_METHOD(vxl_ob3d_attr_offset_array_get);
const qor_method s_scalar = QOR_METHOD(vxl_ob3d_attr_offset_set);
const qor_method s_array = QOR_METHOD(vxl_ob3d_attr_offset_array_set);

// The inspector's items, one in double quotes where it has several words.
const char *const blend_items = "add multiply screen exclusion colorblend alphablend coloradd alphaadd";
const char *const ortho_items =
    "\"Off (Perspective)\" \"Orthographic (Lens Angle)\" \"Orthographic (No Lens Angle)\"";
const char *const reset_items = "Off \"Orthographic (Aspect Preserve)\" \"Orthographic (Normalize Both Axes)\" "
                                "\"Perspective (Aspect Preserve)\" \"Perspective (Normalize Both Axes)\"";
const char *const tex_map_items = "Off \"Object Plane\" \"Sphere Map\" \"Eye Plane\"";
// m_draw and draw_immediate test the field for non-zero, so "Off" has to stay the first item, the
// one that stands for 0.
const char *const matrixoutput_items = "Off On \"On With Transform\"";

// In the order they are added; need: class flags that must all be set,
// skip: class flags of which none may be.
const vxl::attr_row table[] = {
    {.name = "texturecount", .type = &_vxl_sym_long, .flags = user_hidden, .offset = offsetof(t_ob3d, texturecount),
     .get = g_scalar, .set = s_scalar, .skip = VXL_OB3D_NO_TEXTURE},
    {.name = "drawto", .type = &_vxl_sym_symbol, .flags = deferred, .offset = offsetof(t_ob3d, drawto),
     .get = g_scalar, .set = QOR_METHOD(vxl_ob3d_dest_name_set),
     .ui = {.label = "Drawto", .basic = true, .category = ob3d}, .skip = VXL_OB3D_RENDERER},
    {.name = "layer", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, layer), .get = g_scalar,
     .set = QOR_METHOD(set_layer), .ui = {.label = "Layer", .basic = true, .category = ob3d},
     .skip = VXL_OB3D_RENDERER},
    {.name = "animmode", .type = &_vxl_sym_symbol, .flags = deferred, .offset = offsetof(t_ob3d, animmode),
     .get = g_scalar, .set = s_scalar,
     .ui = {.label = "Anim Mode", .style = "enum", .enumvals = "local parent world", .category = ob3d},
     .skip = VXL_OB3D_RENDERER},
    {.name = "anim", .type = &_vxl_sym_symbol, .flags = deferred, .offset = offsetof(t_ob3d, anim), .get = g_scalar,
     .set = QOR_METHOD(set_anim), .ui = {.label = "Anim", .category = ob3d}, .skip = VXL_OB3D_RENDERER},
    {.name = "filterclass", .type = &_vxl_sym_symbol, .flags = deferred, .offset = offsetof(t_ob3d, filterclass),
     .get = g_scalar, .set = QOR_METHOD(set_filterclass), .ui = {.label = "Filterclass", .category = ob3d},
     .skip = VXL_OB3D_RENDERER},
    {.name = "rotate_order", .type = &_vxl_sym_symbol, .flags = deferred, .offset = offsetof(t_ob3d, rotate_order),
     .get = g_scalar, .set = s_scalar,
     .ui = {.label = "Rotate Order", .style = "enum", .enumvals = "auto xyz xzy yxz yzx zxy zyx"},
     .need = VXL_OB3D_RENDERER},
    {.name = "anim", .type = &_vxl_sym_symbol, .flags = hidden, .offset = offsetof(t_ob3d, anim), .get = g_scalar,
     .set = QOR_METHOD(set_anim), .need = VXL_OB3D_RENDERER},
    {.name = "camera", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, camera), .size = 3,
     .get = g_array, .set = QOR_METHOD(set_camera_attr), .ui = {.label = "Camera", .basic = true},
     .need = VXL_OB3D_HAS_CAMERA},
    {.name = "lookat", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, lookat), .size = 3,
     .get = g_array, .set = QOR_METHOD(set_camera_attr), .ui = {.label = "Lookat"}, .need = VXL_OB3D_HAS_CAMERA},
    {.name = "up", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, up), .size = 3,
     .get = g_array, .set = QOR_METHOD(set_camera_attr), .ui = {.label = "Up"}, .need = VXL_OB3D_HAS_CAMERA},
    {.name = "lens_angle", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, lens_angle),
     .get = g_scalar, .set = QOR_METHOD(set_camera_attr), .ui = {.label = "Lens Angle"}, .need = VXL_OB3D_HAS_CAMERA},
    {.name = "near_clip", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, near_clip),
     .get = g_scalar, .set = QOR_METHOD(set_camera_attr), .ui = {.label = "Near Clip"}, .need = VXL_OB3D_HAS_CAMERA},
    {.name = "far_clip", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, far_clip),
     .get = g_scalar, .set = QOR_METHOD(set_camera_attr), .ui = {.label = "Far Clip"}, .need = VXL_OB3D_HAS_CAMERA},
    {.name = "ortho", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, ortho), .get = g_scalar,
     .set = QOR_METHOD(set_camera_attr),
     .ui = {.label = "Ortho", .style = "enumindex", .enumvals = ortho_items, .category = ob3d},
     .need = VXL_OB3D_HAS_CAMERA},
    {.name = "apply_transform", .type = &_vxl_sym_long, .flags = hidden, .offset = offsetof(t_ob3d, apply_transform),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Apply Transform"}},
    {.name = "enable", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, enable), .get = g_scalar,
     .set = s_scalar, .ui = {.label = "Enable", .style = "onoff", .basic = true, .category = ob3d}},
    {.name = "dest_dim", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, dest_dim), .size = 2,
     .get = g_array, .set = s_array, .ui = {.label = "Dest Dim", .category = ob3d}},
    {.name = "position", .type = &_vxl_sym_float32, .flags = deferred, .size = 3, .get = QOR_METHOD(get_node_attr),
     .set = QOR_METHOD(set_node_attr), .ui = {.label = "Position", .basic = true, .category = ob3d}},
    {.name = "anchor", .type = &_vxl_sym_float32, .flags = deferred, .size = 3, .get = QOR_METHOD(get_node_attr),
     .set = QOR_METHOD(set_node_attr), .ui = {.label = "Anchor", .category = ob3d}},
    {.name = "quat", .type = &_vxl_sym_float32, .flags = deferred, .size = 4, .get = QOR_METHOD(get_node_attr),
     .set = QOR_METHOD(set_node_attr), .ui = {.label = "Quat", .category = ob3d}, .skip = VXL_OB3D_NO_ROTATION},
    {.name = "rotate", .type = &_vxl_sym_float32, .flags = deferred, .size = 4, .get = QOR_METHOD(get_node_attr),
     .set = QOR_METHOD(set_node_attr), .ui = {.label = "Rotate", .basic = true, .category = ob3d},
     .skip = VXL_OB3D_NO_ROTATION},
    {.name = "rotatexyz", .type = &_vxl_sym_float32, .flags = deferred, .size = 3, .get = QOR_METHOD(get_node_attr),
     .set = QOR_METHOD(set_rotatexyz), .ui = {.label = "Rotate XYZ", .category = ob3d}, .skip = VXL_OB3D_NO_ROTATION},
    {.name = "scale", .type = &_vxl_sym_float32, .flags = deferred, .size = 3, .get = QOR_METHOD(get_node_attr),
     .set = QOR_METHOD(set_node_attr), .ui = {.label = "Scale", .basic = true, .category = ob3d},
     .skip = VXL_OB3D_NO_ROTATION},
    {.name = "viewalign", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, viewalign),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "View Align", .style = "onoff", .category = ob3d},
     .skip = VXL_OB3D_NO_ROTATION},
    {.name = "transform_reset", .type = &_vxl_sym_long, .flags = deferred,
     .offset = offsetof(t_ob3d, transform_reset), .get = g_scalar, .set = s_scalar,
     .ui = {.label = "Transform Reset", .style = "enumindex", .enumvals = reset_items, .category = ob3d},
     .skip = VXL_OB3D_NO_ROTATION},
    {.name = "gl_color", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, color), .size = 4,
     .get = QOR_METHOD(get_color4), .set = QOR_METHOD(set_gl_color),
     .ui = {.label = "Color", .style = "rgba", .basic = true, .category = ob3d}, .skip = VXL_OB3D_NO_COLOR},
    {.name = "color", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, color), .size = 4,
     .get = QOR_METHOD(get_color4), .set = QOR_METHOD(set_color), .ui = {.style = "rgba", .category = ob3d},
     .skip = VXL_OB3D_NO_COLOR},
    {.name = "aux_color", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, aux_color),
     .size = 4, .get = g_array, .set = s_array, .ui = {.label = "Aux Color", .style = "rgba", .category = ob3d},
     .skip = VXL_OB3D_NO_COLOR},
    {.name = "smooth_shading", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, smooth_shading),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Smooth Shading", .style = "onoff", .category = ob3d},
     .skip = VXL_OB3D_NO_COLOR},
    {.name = "poly_mode", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, poly_mode), .size = 2,
     .get = g_array, .set = s_array, .ui = {.label = "Poly Mode", .category = ob3d}, .skip = VXL_OB3D_NO_POLY},
    {.name = "cull_face", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, cull_face),
     .get = g_scalar, .set = s_scalar,
     .ui = {.label = "Cull Face", .style = "enumindex", .enumvals = "Off Back Front", .category = ob3d},
     .skip = VXL_OB3D_NO_POLY},
    {.name = "point_size", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, point_size),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Point Size", .category = ob3d}, .skip = VXL_OB3D_NO_POLY},
    {.name = "line_width", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, line_width),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Line Width", .category = ob3d}, .skip = VXL_OB3D_NO_POLY},
    {.name = "depth_enable", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, depth_enable),
     .get = g_scalar, .set = s_scalar,
     .ui = {.label = "Depth Enable", .style = "onoff", .basic = true, .category = ob3d}, .skip = VXL_OB3D_NO_DEPTH},
    {.name = "depth_write", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, depth_write),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Depth Write", .style = "onoff", .category = ob3d},
     .skip = VXL_OB3D_NO_DEPTH},
    {.name = "depth_clear", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, depth_clear),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Depth Clear", .style = "onoff", .category = ob3d},
     .need = not_render_class, .skip = VXL_OB3D_NO_DEPTH},
    {.name = "blend_mode", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, blend_mode),
     .size = 2, .get = g_array, .set = QOR_METHOD(set_blend_mode), .ui = {.label = "Blend Mode", .category = ob3d},
     .skip = VXL_OB3D_NO_BLEND},
    {.name = "blend_enable", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, blend_enable),
     .get = g_scalar, .set = s_scalar,
     .ui = {.label = "Blend Enable", .style = "onoff", .basic = true, .category = ob3d}, .skip = VXL_OB3D_NO_BLEND},
    {.name = "blend", .type = &_vxl_sym_symbol, .flags = deferred, .offset = offsetof(t_ob3d, blend), .get = g_scalar,
     .set = QOR_METHOD(set_blend),
     .ui = {.label = "Blend", .style = "enum", .enumvals = blend_items, .basic = true, .category = ob3d},
     .skip = VXL_OB3D_NO_BLEND},
    {.name = "antialias", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, antialias),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Antialias", .style = "onoff", .category = ob3d},
     .skip = VXL_OB3D_NO_ANTIALIAS},
    {.name = "fog", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, fog), .get = g_scalar,
     .set = s_scalar, .ui = {.label = "Fog", .style = "onoff", .category = ob3d}, .skip = VXL_OB3D_NO_FOG},
    {.name = "fog_params", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, fog_params),
     .size = 7, .get = g_array, .set = s_array, .ui = {.label = "Fog Params", .category = ob3d},
     .skip = VXL_OB3D_NO_FOG},
    {.name = "fog_color", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, fog_params),
     .size = 4, .get = g_array, .set = QOR_METHOD(set_fog_part),
     .ui = {.label = "Fog Color", .style = "rgba", .category = ob3d}, .skip = VXL_OB3D_NO_FOG},
    {.name = "fog_range", .type = &_vxl_sym_float32, .flags = deferred,
     .offset = offsetof(t_ob3d, fog_params) + 5 * sizeof(float), .size = 2, .get = g_array,
     .set = QOR_METHOD(set_fog_part), .ui = {.label = "Fog Range", .category = ob3d}, .skip = VXL_OB3D_NO_FOG},
    {.name = "fog_density", .type = &_vxl_sym_float32, .flags = deferred,
     .offset = offsetof(t_ob3d, fog_params) + 4 * sizeof(float), .get = g_scalar, .set = s_scalar,
     .ui = {.label = "Fog Density", .category = ob3d}, .skip = VXL_OB3D_NO_FOG},
    {.name = "light_global_ambient", .type = &_vxl_sym_float32, .flags = deferred,
     .offset = offsetof(t_ob3d, light_global_ambient), .size = 4, .get = g_array, .set = s_array,
     .ui = {.label = "Light Global Ambient", .style = "rgba"}, .need = VXL_OB3D_HAS_LIGHTS},
    {.name = "light_ambient", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, light_ambient),
     .size = 4, .get = g_array, .set = s_array, .ui = {.label = "Light Ambient", .style = "rgba"},
     .need = VXL_OB3D_HAS_LIGHTS},
    {.name = "light_diffuse", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, light_diffuse),
     .size = 4, .get = g_array, .set = s_array, .ui = {.label = "Light Diffuse", .style = "rgba", .basic = true},
     .need = VXL_OB3D_HAS_LIGHTS},
    {.name = "light_specular", .type = &_vxl_sym_float32, .flags = deferred,
     .offset = offsetof(t_ob3d, light_specular), .size = 4, .get = g_array, .set = s_array,
     .ui = {.label = "Light Specular", .style = "rgba", .basic = true}, .need = VXL_OB3D_HAS_LIGHTS},
    {.name = "light_position", .type = &_vxl_sym_float32, .flags = deferred,
     .offset = offsetof(t_ob3d, light_position), .size = 4, .get = g_array, .set = s_array,
     .ui = {.label = "Light Position", .basic = true}, .need = VXL_OB3D_HAS_LIGHTS},
    {.name = "two_sided", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, two_sided),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Two Sided Lighting", .style = "onoff", .category = ob3d},
     .skip = VXL_OB3D_NO_LIGHTING},
    {.name = "lighting_enable", .type = &_vxl_sym_long, .flags = deferred,
     .offset = offsetof(t_ob3d, lighting_enable), .get = g_scalar, .set = s_scalar,
     .ui = {.label = "Lighting Enable", .style = "onoff", .category = ob3d}, .skip = VXL_OB3D_NO_LIGHTING},
    {.name = "shadow_caster", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, shadow_caster),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Shadow Caster", .style = "onoff", .category = ob3d},
     .skip = VXL_OB3D_NO_LIGHTING},
    {.name = "auto_material", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, auto_material),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Auto Material", .style = "onoff", .category = ob3d},
     .skip = VXL_OB3D_NO_LIGHTING},
    {.name = "shininess", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, shininess),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Shininess", .category = ob3d}, .skip = VXL_OB3D_NO_LIGHTING},
    {.name = "mat_ambient", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, mat_ambient),
     .size = 4, .get = g_array, .set = s_array, .ui = {.label = "Mat Ambient", .style = "rgba", .category = ob3d},
     .skip = VXL_OB3D_NO_LIGHTING},
    {.name = "mat_diffuse", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, mat_diffuse),
     .size = 4, .get = g_array, .set = s_array, .ui = {.label = "Mat Diffuse", .style = "rgba", .category = ob3d},
     .skip = VXL_OB3D_NO_LIGHTING},
    {.name = "mat_specular", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, mat_specular),
     .size = 4, .get = g_array, .set = s_array, .ui = {.label = "Mat Specular", .style = "rgba", .category = ob3d},
     .skip = VXL_OB3D_NO_LIGHTING},
    {.name = "mat_emission", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, mat_emission),
     .size = 4, .get = g_array, .set = s_array, .ui = {.label = "Mat Emission", .style = "rgba", .category = ob3d},
     .skip = VXL_OB3D_NO_LIGHTING},
    {.name = "matfile", .type = &_vxl_sym_symbol, .flags = deferred, .offset = offsetof(t_ob3d, matfile),
     .get = g_scalar, .set = QOR_METHOD(set_matfile), .ui = {.label = "Mat File", .category = ob3d},
     .skip = VXL_OB3D_NO_LIGHTING},
    {.name = "texture", .type = &_vxl_sym_symbol, .flags = deferred, .offset = offsetof(t_ob3d, texture),
     .size = VXL_OB3D_MAX_TEXTURES, .count_offset = offsetof(t_ob3d, texture_count), .get = g_array,
     .set = QOR_METHOD(set_texture), .ui = {.label = "Texture", .category = ob3d}, .skip = VXL_OB3D_NO_TEXTURE},
    {.name = "capture", .type = &_vxl_sym_symbol, .flags = deferred, .offset = offsetof(t_ob3d, capture),
     .size = VXL_OB3D_MAX_TEXTURES, .count_offset = offsetof(t_ob3d, capture_count), .get = g_array,
     .set = QOR_METHOD(set_capture), .ui = {.label = "Capture", .category = ob3d}, .skip = VXL_OB3D_NO_TEXTURE},
    {.name = "tex_map", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, tex_map),
     .get = g_scalar, .set = s_scalar,
     .ui = {.label = "Tex Map", .style = "enumindex", .enumvals = tex_map_items, .category = ob3d},
     .skip = VXL_OB3D_NO_TEXTURE},
    {.name = "tex_plane_s", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, tex_plane_s),
     .size = 4, .get = g_array, .set = s_array, .ui = {.label = "Tex Plane S", .category = ob3d},
     .skip = VXL_OB3D_NO_TEXTURE},
    {.name = "tex_plane_t", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, tex_plane_t),
     .size = 4, .get = g_array, .set = s_array, .ui = {.label = "Tex Plane T", .category = ob3d},
     .skip = VXL_OB3D_NO_TEXTURE},
    {.name = "texrotate", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, texrotate),
     .get = g_scalar, .set = QOR_METHOD(set_tex_generation), .ui = {.label = "Tex Rotate", .category = ob3d},
     .skip = VXL_OB3D_NO_TEXTURE},
    {.name = "texzoom", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, texzoom), .size = 2,
     .get = g_array, .set = QOR_METHOD(set_tex_generation), .ui = {.label = "Tex Zoom", .category = ob3d},
     .skip = VXL_OB3D_NO_TEXTURE},
    {.name = "texanchor", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, texanchor),
     .size = 2, .get = g_array, .set = QOR_METHOD(set_tex_generation),
     .ui = {.label = "Tex Anchor", .category = ob3d}, .skip = VXL_OB3D_NO_TEXTURE},
    {.name = "axes", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, axes), .get = g_scalar,
     .set = s_scalar, .ui = {.label = "Axes", .style = "onoff", .category = ob3d}},
    {.name = "shader", .type = &_vxl_sym_symbol, .flags = deferred, .offset = offsetof(t_ob3d, shader),
     .get = g_scalar, .set = QOR_METHOD(set_shader), .ui = {.label = "Shader", .category = ob3d},
     .skip = VXL_OB3D_NO_SHADER},
    {.name = "material", .type = &_vxl_sym_symbol, .flags = deferred, .offset = offsetof(t_ob3d, material),
     .get = g_scalar, .set = QOR_METHOD(set_material), .ui = {.label = "Material", .category = ob3d},
     .skip = VXL_OB3D_NO_SHADER},
    {.name = "inherit_poly", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, inherit_poly),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Inherit Poly", .style = "onoff", .category = ob3d}},
    {.name = "inherit_depth", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, inherit_depth),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Inherit Depth", .style = "onoff", .category = ob3d}},
    {.name = "inherit_fog", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, inherit_fog),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Inherit Fog", .style = "onoff", .category = ob3d}},
    {.name = "inherit_color", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, inherit_color),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Inherit Color", .style = "onoff", .category = ob3d}},
    {.name = "inherit_texture", .type = &_vxl_sym_long, .flags = deferred,
     .offset = offsetof(t_ob3d, inherit_texture), .get = g_scalar, .set = s_scalar,
     .ui = {.label = "Inherit Texture", .style = "onoff", .category = ob3d}},
    {.name = "inherit_material", .type = &_vxl_sym_long, .flags = deferred,
     .offset = offsetof(t_ob3d, inherit_material), .get = g_scalar, .set = s_scalar,
     .ui = {.label = "Inherit Material", .style = "onoff", .category = ob3d}},
    {.name = "inherit_transform", .type = &_vxl_sym_long, .flags = deferred,
     .offset = offsetof(t_ob3d, inherit_transform), .get = g_scalar, .set = s_scalar,
     .ui = {.label = "Inherit Transform", .style = "onoff", .category = ob3d}},
    {.name = "inherit_all", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, inherit_all),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Inherit All", .style = "onoff", .category = ob3d}},
    {.name = "matrixoutput", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, matrixoutput),
     .get = g_scalar, .set = s_scalar,
     .ui = {.label = "Matrix Output", .style = "enumindex", .enumvals = matrixoutput_items},
     .skip = VXL_OB3D_NO_MATRIXOUTPUT},
    {.name = "automatic", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, automatic),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Automatic", .style = "onoff", .category = ob3d},
     .skip = VXL_OB3D_NO_AUTOMATIC},
    {.name = "name", .type = &_vxl_sym_symbol, .flags = deferred, .offset = offsetof(t_ob3d, name), .get = g_scalar,
     .set = QOR_METHOD(set_name), .ui = {.label = "Name", .category = ob3d}},
    {.name = "boundcalc", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, boundcalc),
     .get = g_scalar, .set = QOR_METHOD(set_boundcalc),
     .ui = {.label = "Bound Calc", .style = "onoff", .category = ob3d}, .skip = VXL_OB3D_NO_BOUNDS},
    {.name = "bounds", .type = &_vxl_sym_float32, .flags = deferred, .offset = offsetof(t_ob3d, bounds), .size = 6,
     .get = g_array, .set = QOR_METHOD(set_bounds), .ui = {.label = "Bounds", .category = ob3d},
     .skip = VXL_OB3D_NO_BOUNDS},
    {.name = "aabb", .type = &_vxl_sym_float32, .flags = hidden, .offset = offsetof(t_ob3d, aabb), .size = 6,
     .get = g_array, .set = s_array, .ui = {.label = "AABB", .category = ob3d}, .skip = VXL_OB3D_NO_BOUNDS},
    {.name = "drawbounds", .type = &_vxl_sym_long, .flags = deferred, .offset = offsetof(t_ob3d, drawbounds),
     .get = g_scalar, .set = s_scalar, .ui = {.label = "Draw Bounds", .style = "onoff", .category = ob3d},
     .skip = VXL_OB3D_NO_BOUNDS},
    {.name = "override", .type = &_vxl_sym_long, .flags = hidden, .offset = offsetof(t_ob3d, override_mask),
     .get = g_scalar, .set = s_scalar},
    {.name = "implicit_context", .type = &_vxl_sym_long, .flags = hidden,
     .offset = offsetof(t_ob3d, implicit_context), .get = g_scalar, .set = s_scalar},
};

// All a class whose finder cell could not be made gets: hidden, not deferred.
const vxl::attr_row fallback_table[] = {
    {.name = "override", .type = &_vxl_sym_long, .flags = user_hidden, .offset = offsetof(t_ob3d, override_mask),
     .get = g_scalar, .set = s_scalar},
    {.name = "implicit_context", .type = &_vxl_sym_long, .flags = user_hidden,
     .offset = offsetof(t_ob3d, implicit_context), .get = g_scalar, .set = s_scalar},
};

} // namespace

// The table is static, so the span stays valid for the whole run. "anim" is in it twice under
// opposite conditions: a renderer gets the hidden row and the other classes the visible one. A
// change to one condition must be made in the other, or a class would get both rows or neither.
std::span<const vxl::attr_row> attr_table()
{
    return table;
}

// For a class without a finder cell, where vxl_ob3d_setup adds these rows and nothing else. The
// names exist on the class, but the generic accessors find no record there and answer with
// VXL_ERR_GENERIC.
std::span<const vxl::attr_row> fallback_attrs()
{
    return fallback_table;
}

} // namespace vxl::ob3d
