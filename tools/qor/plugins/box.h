/* What the host plug-ins share: the namespace their boxes live in, the
   context word that may lead a box's words, the box class over a library
   object, attribute records on offsets, and a matrix's data. */
#ifndef QOR_TOOL_BOX_H
#define QOR_TOOL_BOX_H

#include "vexil/vexil.h"

#include <stddef.h>
#include <stdint.h>

VXL_BEGIN_DECLS

/* A number where a message passes or answers a pointer. */
static inline void *as_ptr(intptr_t v) { return (void *)v; }

/* The namespace of the host's boxes, where every plug-in class registers. */
qor_symbol *qor_plugins_box_space(void);

/* The context a box draws into, named by its first word unless that word
   is an attribute's ("@name"); the empty symbol when none is named. */
qor_symbol *qor_plugins_context_arg(long argc, qor_atom *argv);

/* Sets the library object's attributes from the "@name value..." groups
   of a box's words. */
void qor_plugins_attr_args(void *lib, long argc, qor_atom *argv);
/* A message to a box, handed to its library object: a message naming an
   attribute sets it, others go to the object as they are. */
void qor_plugins_pass_on(void *lib, qor_symbol *s, long argc, qor_atom *argv);

/* The box class of that name over its library object (made once). A box's
   first word is the object's context, then "@name value..." groups set its
   attributes; any message naming an attribute of the object sets it, others
   go to the object as they are. bang, when given, is its "bang", else the
   box is a 3D object's: its bang draws the object, matrix output leaves its
   left outlet, and it has the 3D boxes' notify, help texts and drops. */
qor_class *qor_plugins_box_class(const char *name, qor_method bang);

/* A "vxl_attr_offset" attribute of one value, and a "vxl_attr_offset_array"
   of up to size values, at offset in their object; set may be null. */
void *qor_plugins_offset_attr(const char *name, const char *type, long flags, void *set, size_t offset);
void *qor_plugins_array_attr(const char *name, const char *type, long size, void *set, size_t offset);

/* A matrix's info and data, read by message with the message names made
   once (the 3D boxes read their geometry every frame); 0 when the object
   answers no data. */
int qor_plugins_matrix_data(void *matrix, vxl_matrix_info *info, char **data);

VXL_END_DECLS

#endif
