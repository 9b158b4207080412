/* The render pass "vxl_gl_pass" (host name "vxl.gl.pass"): a chain of
   full-screen image steps over what a capturing node rendered, described in
   XML pass files. Every "pass" element of the files in the pass folders is a
   named pass type that any pass object selects by name ("fxname") or by file
   ("file"). */
#ifndef VEXIL_GL_PASS_H
#define VEXIL_GL_PASS_H

#include "vexil/export.h"
#include "vexil/gl_slab.h"
#include "vexil/ob3d.h"
#include "vexil/xml.h"

VXL_BEGIN_DECLS

enum {
    /* The number of type names listed (the enumeration of "fxname"). */
    VXL_GL_PASS_TYPELIST_MAX = 64,
    /* No rotation, poly, blend, matrix output, depth, antialias, fog,
       lighting, colour or bounds attributes; it keeps its texture list. */
    VXL_GL_PASS_CLASS_FLAGS = 0x84797
};

/* The sub-pass records: each step object (owned), its input names and its
   output kind. */
typedef struct vxl_gl_pass_subpasses vxl_gl_pass_subpasses;

/* The instance (made with an optional context name). */
typedef struct vxl_gl_pass {
    qor_object ob;
    t_ob3d *ob3d;
    vxl_gl_pass_subpasses *subpasses;
    qor_linklist *steps; /* the step objects in sub-pass order, not owned here */
    qor_symbol *fxname;
    qor_symbol *quality; /* "lo", "med" or "hi" */
    qor_symbol *file;    /* the full name of the loaded file */
    short file_path;
    vxl_xml_document *doc;
    uint64_t file_date;
    qor_symbol *child;
    qor_symbol *output_name;
    long subpass_count;
    long update;
    qor_hashtab *params;
    qor_hashtab *alias_counters;
    qor_hashtab *bind_params;
    qor_hashtab *output_aliases;
    qor_symbol *depth_drawto;
    void *depth_plane;
    char history;
    vxl_gl_slab *history_slab;
    char drawn;
    char layer_guard;
} vxl_gl_pass;

/* Run by the library's initialisation: registers the class. The type
   registry is built when a pass object is made while it is empty. */
VXL_API long vxl_gl_pass_init(void);
VXL_API vxl_gl_pass *vxl_gl_pass_new(qor_symbol *context);
VXL_API void vxl_gl_pass_free(vxl_gl_pass *x);

/* Forgets every type and reads the pass folders again. */
VXL_API void vxl_gl_pass_build_typelist(void);

/* The type name of a "pass" element: its "name", else its "fxname", else its
   document's file name without the extension. */
VXL_API qor_symbol *vxl_gl_pass_getfxname(vxl_xml_element *pass);

VXL_END_DECLS

#endif
