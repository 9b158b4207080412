/* The rotation interface "vxl_quat_interface": one rotation kept at once as a
   quaternion ("quat"), an angle in degrees with an axis ("rotate") and three
   Euler angles in degrees ("rotatexyz") of the order "rotate_order". Setting
   any form recomputes the other two, raises "quatdirty" and touches the
   owner's attributes of the other two forms. Other classes mix it in with
   vxl_class_addinterface. */
#ifndef VEXIL_QUAT_INTERFACE_H
#define VEXIL_QUAT_INTERFACE_H

#include "vexil/export.h"
#include "vexil/vecmath.h"

VXL_BEGIN_DECLS

typedef struct vxl_quat_interface {
    qor_object ob;
    void *owner;
    float rotate[4]; /* angle in degrees, then the axis as given */
    vxl_quat quat;   /* stored as set, not normalised */
    float rotatexyz[3];
    int64_t quatdirty;
    qor_symbol *rotate_order; /* "auto", "xyz", "xzy", "yxz", "yzx", "zxy" or "zyx" */
} vxl_quat_interface;

/* Registers the class; run once by vxl_object_init. Returns 0. */
VXL_API vxl_err vxl_quat_interface_init(void);
/* Made by class name with the owner as its one argument. */
VXL_API vxl_quat_interface *vxl_quat_interface_new(void *owner);
VXL_API vxl_err vxl_quat_interface_free(vxl_quat_interface *x);
VXL_API vxl_err vxl_quat_interface_reset(vxl_quat_interface *x);

/* The attribute setters; nothing happens without values. */
VXL_API vxl_err vxl_quat_interface_quat_set(vxl_quat_interface *x, void *attr, long argc, qor_atom *argv);
VXL_API vxl_err vxl_quat_interface_rotate_set(vxl_quat_interface *x, void *attr, long argc, qor_atom *argv);
VXL_API vxl_err vxl_quat_interface_rotatexyz_set(vxl_quat_interface *x, void *attr, long argc, qor_atom *argv);

/* Euler angles in radians by axis (x, y, z) of the rotation, for the six
   orders; another order leaves out as it is. */
VXL_API void vxl_quat_interface_to_rotatexyz(vxl_quat_interface *x, float *out, qor_symbol *order);
/* quat = the rotation of the Euler angles (radians, by axis) in the order;
   another order leaves quat as it is. */
VXL_API void vxl_quat_interface_from_rotatexyz(vxl_quat_interface *x, const float *angles, qor_symbol *order);

VXL_END_DECLS

#endif
