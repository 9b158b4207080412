// The rotation interface: one rotation in three forms, each recomputed from
// whichever is set, and the Euler conversions of the six axis orders.
#include "vexil/quat_interface.h"
#include "core/class_spec.hpp"
#include "vexil/attr.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <cstddef>

namespace {

// Exactly these float32 values, so that stored angles round as users expect.
constexpr float deg_to_rad = 0.017453292f;
// This is one float32 step below the value nearest to 180/pi. Writing 57.29578f would pick that
// neighbour and shift the stored degrees, so the assertion stops the build if the digits change.
constexpr float rad_to_deg = 57.295776f;
static_assert(rad_to_deg == 57.2957763671875f);

// The seven words of "rotate_order".
#define QUAT_INTERFACE_SYMBOLS(S, T) T(automatic, "auto") S(xyz) S(xzy) S(yxz) S(yzx) S(zxy) S(zyx)
// T gives the member a name apart from its word, as auto is a C++ keyword.
VXL_SYMBOLS(syms, QUAT_INTERFACE_SYMBOLS);

using euler_from = void (*)(vxl_mat3 *, double, double, double);
using euler_to = int (*)(const vxl_mat3 *, float *);

// One row per axis order: the letters of its word give the sequence in which
// the angles (held by axis) are handed to the Euler matrix builder.
struct euler_order {
    // A pointer to member, not a symbol, so the table can be built before syms() has made the
    // words.
    qor_symbol *syms_t::*word;
    euler_from from;
    // The int result is not used by the caller here.
    euler_to to;
};

const euler_order orders[] = {
    {&syms_t::xyz, vxl_mat3_from_eulerxyz, vxl_mat3_to_eulerxyz},
    {&syms_t::xzy, vxl_mat3_from_eulerxzy, vxl_mat3_to_eulerxzy},
    {&syms_t::yxz, vxl_mat3_from_euleryxz, vxl_mat3_to_euleryxz},
    {&syms_t::yzx, vxl_mat3_from_euleryzx, vxl_mat3_to_euleryzx},
    {&syms_t::zxy, vxl_mat3_from_eulerzxy, vxl_mat3_to_eulerzxy},
    {&syms_t::zyx, vxl_mat3_from_eulerzyx, vxl_mat3_to_eulerzyx},
};

qor_class *iface_class = nullptr;

// Returns null for "auto" as well as for null and unknown words, so callers that accept "auto"
// test for it first.
const euler_order *find_order(qor_symbol *s)
{
    for (const euler_order &o : orders)
        if (s && s == syms().*o.word)
            return &o;
    return nullptr;
}

// Values left out read as 0: a quat set from three numbers gets w = 0.
float arg(long argc, const qor_atom *argv, long i)
{
    return i < argc ? float(atom_getfloat(&argv[i])) : 0.0f;
}

// The angle comes first and is in degrees, then the axis.
void store_rotate(vxl_quat_interface *x, float degrees, const vxl_vec3 &axis)
{
    x->rotate[0] = degrees;
    x->rotate[1] = axis.x;
    x->rotate[2] = axis.y;
    x->rotate[3] = axis.z;
}

// Reads x->quat, so the quaternion must be stored before this is called.
void set_rotate_from_quat(vxl_quat_interface *x)
{
    vxl_vec3 axis;
    float angle;
    vxl_quat_to_axisangle(&x->quat, &axis, &angle);
    store_rotate(x, angle * rad_to_deg, axis);
}

// An order outside the seven words keeps the Euler angles as they were.
void set_rotatexyz_from_quat(vxl_quat_interface *x)
{
    // vxl_quat_interface_to_rotatexyz writes nothing for an unknown order, so that case has to
    // return before the loop reads r.
    float r[3];
    if (x->rotate_order == syms().automatic)
        vxl_quat_to_xyz(&x->quat, r);
    else if (find_order(x->rotate_order))
        vxl_quat_interface_to_rotatexyz(x, r, x->rotate_order);
    else
        return;
    for (int i = 0; i < 3; ++i)
        x->rotatexyz[i] = r[i] * rad_to_deg;
}

// Called last in each setter, so that the touched attributes already hold values that agree. a and
// b are the two derived forms; the one being set is not touched here.
void changed(vxl_quat_interface *x, qor_symbol *a, qor_symbol *b)
{
    x->quatdirty = 1;
    vxl_attr_user_touch(x->owner, a);
    vxl_attr_user_touch(x->owner, b);
}

void *iface_register(vxl_quat_interface *x, qor_symbol *name)
{
    return vxl_object_register(x, name);
}

const vxl::method_row methods[] = {
    {"reset", QOR_METHOD(vxl_quat_interface_reset)},
    {"register", QOR_METHOD(iface_register)},
};

// rotate_order has no setter of its own, so changing it recomputes nothing; the next set of a
// rotation uses the new order.
const vxl::attr_row attrs[] = {
    {.name = "quat", .type = &_vxl_sym_float32, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_quat_interface, quat), .size = 4, .set = QOR_METHOD(vxl_quat_interface_quat_set),
     .ui = {"Quat"}},
    {.name = "rotate", .type = &_vxl_sym_float32, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_quat_interface, rotate), .size = 4, .set = QOR_METHOD(vxl_quat_interface_rotate_set),
     .ui = {"Rotate"}},
    {.name = "rotatexyz", .type = &_vxl_sym_float32, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_quat_interface, rotatexyz), .size = 3,
     .set = QOR_METHOD(vxl_quat_interface_rotatexyz_set), .ui = {"Rotate XYZ"}},
    {.name = "rotate_order", .type = &_vxl_sym_symbol, .flags = vxl::attr_deferred,
     .offset = offsetof(vxl_quat_interface, rotate_order),
     .ui = {"Rotate Order", "enum", "auto xyz xzy yxz yzx zxy zyx"}},
    {"quatdirty", &_vxl_sym_long, vxl::attr_user_hidden, offsetof(vxl_quat_interface, quatdirty)},
};

} // namespace

extern "C" {

// Needs the class from vxl_quat_interface_init. The owner is the object whose attributes are
// touched on each set.
VXL_API vxl_quat_interface *vxl_quat_interface_new(void *owner)
{
    auto *x = static_cast<vxl_quat_interface *>(vxl_object_alloc(iface_class));
    if (!x)
        return nullptr;
    x->owner = owner;
    x->rotate_order = syms().automatic;
    vxl_quat_interface_reset(x);
    // The reset marks the interface as changed; a new one starts unmarked.
    x->quatdirty = 0;
    return x;
}

VXL_API vxl_err vxl_quat_interface_free(vxl_quat_interface *)
{
    return VXL_ERR_NONE;
}

// Sets all three forms to no rotation but keeps rotate_order. Unlike the setters, it does not
// touch the owner's attributes.
VXL_API vxl_err vxl_quat_interface_reset(vxl_quat_interface *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    x->quat = {0, 0, 0, 1};
    x->rotate[0] = x->rotate[1] = x->rotate[2] = 0;
    // No angle, yet the axis stays a unit vector, here z.
    x->rotate[3] = 1;
    x->rotatexyz[0] = x->rotatexyz[1] = x->rotatexyz[2] = 0;
    x->quatdirty = 1;
    return VXL_ERR_NONE;
}

// Stores the four numbers as given, without normalizing, then derives the other forms from them.
// For (0, 0, 0.7071, 0.7071) rotate becomes about 90 0 0 1.
VXL_API vxl_err vxl_quat_interface_quat_set(vxl_quat_interface *x, void *, long argc, qor_atom *argv)
{
    if (!x || argc < 1 || !argv)
        return VXL_ERR_NONE;
    x->quat = {arg(argc, argv, 0), arg(argc, argv, 1), arg(argc, argv, 2), arg(argc, argv, 3)};
    set_rotate_from_quat(x);
    set_rotatexyz_from_quat(x);
    changed(x, _vxl_sym_rotate, _vxl_sym_rotatexyz);
    return VXL_ERR_NONE;
}

// Takes degrees, then an axis. "90 0 1" turns about y, as the missing z reads as 0.
VXL_API vxl_err vxl_quat_interface_rotate_set(vxl_quat_interface *x, void *, long argc, qor_atom *argv)
{
    if (!x || argc < 1 || !argv)
        return VXL_ERR_NONE;
    const float angle = arg(argc, argv, 0);
    // A lone angle turns about x.
    const vxl_vec3 axis = argc == 1 ? vxl_vec3{1, 0, 0} : vxl_vec3{arg(argc, argv, 1), arg(argc, argv, 2), arg(argc, argv, 3)};
    vxl_quat_from_axisangle(&x->quat, &axis, angle * deg_to_rad);
    // Keeps the angle and axis as they came in. Derived back from the quaternion, a turn of 450
    // degrees could not be told from one of 90.
    store_rotate(x, angle, axis);
    set_rotatexyz_from_quat(x);
    changed(x, _vxl_sym_quat, _vxl_sym_rotatexyz);
    return VXL_ERR_NONE;
}

// The angles are in degrees and held by axis, x then y then z, whatever the order; the order only
// changes how they combine into the quaternion. They are stored as given, not derived back.
VXL_API vxl_err vxl_quat_interface_rotatexyz_set(vxl_quat_interface *x, void *, long argc, qor_atom *argv)
{
    if (!x || argc < 1 || !argv)
        return VXL_ERR_NONE;
    float r[3];
    for (int i = 0; i < 3; ++i) {
        x->rotatexyz[i] = arg(argc, argv, i);
        r[i] = x->rotatexyz[i] * deg_to_rad;
    }
    if (x->rotate_order == syms().automatic)
        vxl_quat_from_xyz(&x->quat, r);
    else
        vxl_quat_interface_from_rotatexyz(x, r, x->rotate_order);
    set_rotate_from_quat(x);
    changed(x, _vxl_sym_quat, _vxl_sym_rotate);
    return VXL_ERR_NONE;
}

// Gives radians, held by axis. For "auto", unknown or null orders out is left as it was, so
// callers must deal with those beforehand.
VXL_API void vxl_quat_interface_to_rotatexyz(vxl_quat_interface *x, float *out, qor_symbol *order)
{
    const euler_order *o = find_order(order);
    if (!x || !out || !o)
        return;
    vxl_mat3 m;
    vxl_mat3_from_quat(&m, &x->quat);
    o->to(&m, out); // at gimbal lock the angles found are still the answer
}

// Expects radians held by axis and changes only x->quat, so the caller brings the other forms up
// to date. An order without a row, "auto" included, leaves the quaternion alone.
VXL_API void vxl_quat_interface_from_rotatexyz(vxl_quat_interface *x, const float *angles, qor_symbol *order)
{
    const euler_order *o = find_order(order);
    if (!x || !angles || !o)
        return;
    // The builders turn by minus each angle; negated, they turn right-handed.
    double a[3];
    // Each letter less 'x' is an index from 0 to 2. For "zxy" the builder gets minus angles[2],
    // angles[0] and angles[1], in that order. find_order has already made sure that the word has
    // three such letters.
    for (int i = 0; i < 3; ++i)
        a[i] = -double(angles[order->s_name[i] - 'x']);
    vxl_mat3 m;
    o->from(&m, a[0], a[1], a[2]);
    vxl_quat_from_mat3(&x->quat, &m);
}

// Must run before the first vxl_quat_interface_new, which allocates from iface_class.
VXL_API vxl_err vxl_quat_interface_init(void)
{
    syms(); // the order words exist from registration on
    iface_class = vxl::register_class({"vxl_quat_interface", QOR_METHOD(vxl_quat_interface_new),
                                       QOR_METHOD(vxl_quat_interface_free), sizeof(vxl_quat_interface),
                                       QOR_A_CANT, methods, attrs});
    return VXL_ERR_NONE;
}

} // extern "C"
