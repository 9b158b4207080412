/* Attribute objects and filters, typed attribute access and class interfaces.

   An attribute is made by class name with vxl_object_new and given to a class
   with vxl_class_addattr (or to one object with vxl_object_addattr):
     "vxl_attribute"          (name text, type, flags, get, set)
     "vxl_attr_offset"        (name text, type, flags, get, set, offset)
     "vxl_attr_offset_array"  (name text, type, size, flags, get, set, offsetcount, offset)
     "vxl_attr_filter_clip"   ()
     "vxl_attr_filter_proc"   (proc)
   A null get or set method takes the class's default. Flags are the host's
   QOR_ATTR_* flags. Types: "char", "long", "float32", "float64", "symbol",
   "atom", "object", "pointer". */
#ifndef VEXIL_ATTR_H
#define VEXIL_ATTR_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* Get and set methods (owner object, attribute, count, atoms). A get method
   given a non-zero *count and a non-null *atoms writes at most that many
   atoms there; otherwise it allocates them with vxl_getbytes (16 bytes each),
   or leaves *atoms null for an empty value. *count becomes the number given. */
typedef vxl_err (*vxl_attr_getter)(void *owner, void *attr, long *count, qor_atom **atoms);
typedef vxl_err (*vxl_attr_setter)(void *owner, void *attr, long count, qor_atom *atoms);
/* The procedure of a procedure filter: changes the atoms in place. */
typedef vxl_err (*vxl_attr_filterproc)(void *owner, void *attr, long count, qor_atom *atoms);

/* Fields common to the three attribute classes. The filters are shared by
   reference: one filter may serve several attributes and is freed when the
   last of them lets it go. */
typedef struct vxl_attr {
    qor_object ob;
    qor_symbol *name;
    qor_symbol *type;
    long flags;
    vxl_attr_getter get;
    vxl_attr_setter set;
    void *filterget;
    void *filterset;
} vxl_attr;

/* The value lives in the attribute. */
typedef struct vxl_attribute {
    vxl_attr attr;
    void *data;
    long size;
} vxl_attribute;

/* One value at a byte offset of the owner. */
typedef struct vxl_attr_offset {
    vxl_attr attr;
    long offset;
} vxl_attr_offset;

/* An array at a byte offset of the owner; offsetcount, when not 0, is the
   offset of the long that holds the current number of elements, read as at
   most size. */
typedef struct vxl_attr_offset_array {
    vxl_attr attr;
    long offset;
    long size;
    long offsetcount;
} vxl_attr_offset_array;

typedef struct vxl_attr_filter_clip {
    qor_object ob;
    qor_symbol *type;
    double scale;
    double min;
    double max;
    char usescale;
    char usemin;
    char usemax;
} vxl_attr_filter_clip;

typedef struct vxl_attr_filter_proc {
    qor_object ob;
    vxl_attr_filterproc proc;
} vxl_attr_filter_proc;

/* Registers the five attribute and filter classes; returns 0. */
VXL_API vxl_err vxl_attr_init(void);

/* 1 when the attribute's name is the symbol (a list search callback). */
VXL_API long vxl_attr_symcompare(void *attr, qor_symbol *name);

/* ---- typed access ----
   Through the object's attribute of the name when it has one, else through
   the messages "get<name>" (reading) and "<name>" (writing). Setters then
   touch the wrapping host object's attribute. */
VXL_API long vxl_attr_getlong(void *o, qor_symbol *name);
VXL_API double vxl_attr_getfloat(void *o, qor_symbol *name);
/* Null when nothing can be read; the empty symbol for a value that is no symbol. */
VXL_API qor_symbol *vxl_attr_getsym(void *o, qor_symbol *name);
VXL_API vxl_err vxl_attr_setlong(void *o, qor_symbol *name, long v);
VXL_API vxl_err vxl_attr_setfloat(void *o, qor_symbol *name, double v);
VXL_API vxl_err vxl_attr_setsym(void *o, qor_symbol *name, qor_symbol *v);

/* Write at most max values; return the number of values the attribute has,
   which may exceed max, or 0. */
VXL_API long vxl_attr_getlong_array(void *o, qor_symbol *name, long max, long *vals);
VXL_API long vxl_attr_getchar_array(void *o, qor_symbol *name, long max, unsigned char *vals);
VXL_API long vxl_attr_getfloat_array(void *o, qor_symbol *name, long max, float *vals);
VXL_API long vxl_attr_getdouble_array(void *o, qor_symbol *name, long max, double *vals);
VXL_API long vxl_attr_getsym_array(void *o, qor_symbol *name, long max, qor_symbol **vals);
/* Through the message, at most 256 values are sent. */
VXL_API vxl_err vxl_attr_setlong_array(void *o, qor_symbol *name, long count, const long *vals);
VXL_API vxl_err vxl_attr_setchar_array(void *o, qor_symbol *name, long count,
                                       const unsigned char *vals);
VXL_API vxl_err vxl_attr_setfloat_array(void *o, qor_symbol *name, long count, const float *vals);
VXL_API vxl_err vxl_attr_setdouble_array(void *o, qor_symbol *name, long count,
                                         const double *vals);
VXL_API vxl_err vxl_attr_setsym_array(void *o, qor_symbol *name, long count,
                                      qor_symbol *const *vals);

/* ---- the wrapping host object ---- */

/* The host object that wraps the object (its key "qorwrapper"), else the object. */
VXL_API void *vxl_object_gettopmost(void *o);
/* Tells the wrapping host object that its attribute of the name changed,
   when it has one; else 0. */
VXL_API vxl_err vxl_attr_user_touch(void *o, qor_symbol *name);
/* When the object is wrapped, marks the attributes named in the text as
   changed on the object itself; else 0. */
VXL_API vxl_err vxl_attr_user_touch_parse(void *o, const char *names);
/* Sets the attribute through the topmost object. */
VXL_API vxl_err vxl_attr_user_setvalueof(void *o, qor_symbol *name, long count, qor_atom *atoms);
/* Adds an attribute to this one object, which then owns it; a wrapped
   object's host object is notified "attr_added". */
VXL_API vxl_err vxl_object_addattr(void *o, void *attr);
/* Removes and frees the object's own attribute; a wrapped object's host
   object is first notified "attr_deleted". */
VXL_API vxl_err vxl_object_deleteattr(void *o, qor_symbol *name);

/* ---- filters ----
   Each makes a filter and installs it; "EROR" for a null attribute or when
   the filter cannot be made, else 0. */
VXL_API vxl_err vxl_attr_addfilterset_clip(void *attr, double min, double max, long usemin,
                                           long usemax);
VXL_API vxl_err vxl_attr_addfilterget_clip(void *attr, double min, double max, long usemin,
                                           long usemax);
VXL_API vxl_err vxl_attr_addfilterset_clip_scale(void *attr, double scale, double min, double max,
                                                 long usemin, long usemax);
VXL_API vxl_err vxl_attr_addfilterget_clip_scale(void *attr, double scale, double min, double max,
                                                 long usemin, long usemax);
VXL_API vxl_err vxl_attr_addfilter_clip(void *attr, double min, double max, long usemin,
                                        long usemax);
/* A set filter that scales and clips, and a get filter that scales back. */
VXL_API vxl_err vxl_attr_addfilter_clip_scale(void *attr, double scale, double min, double max,
                                              long usemin, long usemax);
VXL_API vxl_err vxl_attr_addfilterset_proc(void *attr, vxl_attr_filterproc proc);
VXL_API vxl_err vxl_attr_addfilterget_proc(void *attr, vxl_attr_filterproc proc);

/* ---- class interfaces ---- */

/* Interface flag: a console line for each interface attribute the class already has. */
enum { VXL_INTERFACE_REPORT_OVERRIDDEN = 0x1 };

/* Mixes the interface's messages and attributes into the class: instances
   hold at the byte offset a pointer to an object of the interface class (at
   offset 0 the instance itself serves). The class's own messages and
   attributes win. "EROR" when either class is null, else 0. */
VXL_API vxl_err vxl_class_addinterface(qor_class *c, qor_class *interface_class, long offset,
                                       long flags);

VXL_END_DECLS

#endif
