/* Data leaving and entering a 3D object: geometry chunks drawn or sent out
   as matrices, material files (".vxlmtl") exported and imported, and the
   host-box side of 3D objects (bang, notifications, help texts, drops). */
#ifndef VEXIL_OB3D_IO_H
#define VEXIL_OB3D_IO_H

#include "vexil/glchunk.h"
#include "vexil/ob3d.h"

VXL_BEGIN_DECLS

typedef struct qor_dictionary qor_dictionary;
typedef struct qor_drag qor_drag;

/* ---- geometry output ---- */

/* Draws the chunk list through the renderer, or with `matrixoutput` sends
   it to the owner's listeners; "INVP" for a null record or chunk, else 0. */
VXL_API vxl_err vxl_ob3d_draw_chunk(t_ob3d *ob3d, vxl_glchunk *chunk);
/* Transforms the vertices of the chunk list in place by the object's
   current transform; 0. Vertex matrices that are not float32 with at least
   three planes are left alone. */
VXL_API vxl_err vxl_ob3d_transform_chunk(t_ob3d *ob3d, vxl_glchunk *chunk);
/* Up to 7 atoms: vertex name, index name (with an index matrix), primitive,
   then "ignore_textures", "ignore_normals", "ignore_colors", "ignore_edges".
   Unnamed matrices are registered first; 0 when that fails. */
VXL_API long prepare_chunk_for_output(vxl_glchunk *chunk, qor_atom *atoms);
/* Notifies the object's listeners of each chunk as "typedmess". */
VXL_API void notify_draw_chunk(vxl_glchunk *chunk, void *object);

/* ---- material files ---- */

VXL_API vxl_err vxl_ob3d_export_material(void *o, qor_symbol *msg, long argc, qor_atom *argv);
VXL_API vxl_err vxl_ob3d_import_material(void *o, qor_symbol *msg, long argc, qor_atom *argv);
/* The absolute, native name of the file in the folder; null when it cannot
   be named. */
VXL_API qor_symbol *vxl_ob3d_full_path(const char *filename, short path);
/* The sub-dictionary under the key, or null. */
VXL_API qor_dictionary *vxl_ob3d_get_named_dictionary(qor_dictionary *d, qor_symbol *key);
/* Appends the object's attribute of that name to the dictionary. */
VXL_API vxl_err vxl_ob3d_get_material_attr(qor_dictionary *d, void *o, qor_symbol *key);
/* Sets the object's attribute from the key's values, as a user setting;
   a missing key changes nothing. */
VXL_API vxl_err vxl_ob3d_set_material_attr(qor_dictionary *d, void *o, qor_symbol *key);
/* Sets the symbol attribute of that name from the key. */
VXL_API vxl_err vxl_ob3d_set_shading_model(qor_dictionary *d, qor_symbol *key, void *o);
/* The seven material attributes ("color", "mat_emission", "mat_ambient",
   "mat_diffuse", "mat_specular", "shininess", "fog_params") from the file. */
VXL_API vxl_err vxl_ob3d_apply_material_state(void *o, qor_dictionary *d);
/* Hands every entry of the params dictionary to the material as "param". */
VXL_API vxl_err vxl_ob3d_set_internal_material_params(qor_dictionary *params, void *material);

/* ---- the host box of a 3D object ---- */

/* Adds "notify" and "bang" to a host class; the second, to the class being
   defined with the older set-up. */
VXL_API void qor_vxl_class_ob3d_wrap(qor_class *c);
VXL_API void qor_ob3d_setup(void);
VXL_API void *qor_ob3d_notify(void *box, qor_symbol *sender_name, qor_symbol *msg, void *sender, void *data);
VXL_API void qor_ob3d_bang(void *box);
/* Connects the box to the object's record; null when it has none. */
VXL_API void *qor_vxl_ob3d_attach(void *box, void *o, void *outlet);
VXL_API void qor_vxl_ob3d_detach(void *box);
/* kind 1 is an inlet; 0 when a text was written, "EROR" otherwise. */
VXL_API vxl_err qor_vxl_ob3d_assist(void *box, void *b, long kind, long index, char *text);
VXL_API long qor_vxl_ob3d_acceptsdrag(void *box, qor_drag *drag, void *view);
/* Sends each chunk out of the outlet as "vxl_matrix" (buffer of 7 atoms). */
VXL_API void send_chunk_to_outlet(vxl_glchunk *chunk, void *outlet, qor_atom *buffer);

VXL_END_DECLS

#endif
