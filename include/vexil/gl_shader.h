/* The shader object ("vxl_gl_shader"): up to three programs (vertex,
   geometry, fragment) loaded from a description in the XML shader format or
   from program files, their parameters, and the textures it binds on
   numbered units while it is bound; its parameter class
   ("vxl_gl_shader_param") and program class ("vxl_gl_shader_program"); and
   the table of back-ends that compile, link, bind, unbind, destroy and dump. */
#ifndef VEXIL_GL_SHADER_H
#define VEXIL_GL_SHADER_H

#include "vexil/export.h"
#include "vexil/ob3d.h"
#include "vexil/xml.h"

VXL_BEGIN_DECLS

/* Class flags of "vxl_gl_shader": no rotation and scale, polygon, blend,
   texture and capture, depth, antialias, fog, lighting and material, colour
   or bounds attributes. */
#define VXL_GL_SHADER_FLAGS                                                                        \
    (VXL_OB3D_NO_ROTATION | VXL_OB3D_NO_POLY | VXL_OB3D_NO_BLEND | VXL_OB3D_NO_TEXTURE |           \
     VXL_OB3D_NO_DEPTH | VXL_OB3D_NO_ANTIALIAS | VXL_OB3D_NO_FOG | VXL_OB3D_NO_LIGHTING |          \
     VXL_OB3D_NO_COLOR | VXL_OB3D_NO_BOUNDS)

#define VXL_GL_SHADER_UNITS 32
#define VXL_GL_SHADER_PROGRAMS 3          /* vertex, geometry, fragment, in this order */
#define VXL_GL_SHADER_PENDING_SLOTS 256   /* at most VXL_GL_SHADER_PENDING_MAX are used */
#define VXL_GL_SHADER_PENDING_MAX 255
#define VXL_GL_SHADER_PROGRAM_PARAMS 8
#define VXL_GL_SHADER_PARAMLIST_MAX 256   /* names "getparamlist" answers at most */

/* Element kinds of a parameter. */
enum { VXL_GL_PARAM_INTEGER = 0, VXL_GL_PARAM_BOOLEAN = 1, VXL_GL_PARAM_FLOAT = 2 };

/* One named input of a program. A symbol field that holds no symbol is null.
   After a value was set, the value atoms and the upload array (floats for
   element kind 2, else integers) hold count x components entries. */
typedef struct vxl_gl_shader_param {
    qor_object ob;
    qor_symbol *name;
    qor_symbol *program;     /* name of the program it belongs to */
    qor_symbol *state;       /* the state its value follows; null or empty for a user parameter */
    qor_symbol *kind;        /* "local", "environment", "attribute" or the bind target as written */
    qor_symbol *transform;
    qor_symbol *type;
    qor_symbol *description;
    int64_t has_min;
    int64_t has_max;
    int64_t min_count;
    float *min;              /* per component; owned */
    int64_t max_count;
    float *max;              /* owned */
    int64_t state_index;     /* the unit of a texture matrix state */
    int64_t components;      /* rows x columns */
    int64_t count;           /* array length */
    int64_t element_kind;    /* VXL_GL_PARAM_* */
    int64_t columns;
    int64_t rows;
    qor_atom *defaults;      /* owned */
    int64_t default_count;
    qor_atom *value;         /* owned */
    int64_t value_count;
    float *floats;           /* the value for upload, element kind 2; owned */
    int64_t float_count;
    int32_t *integers;       /* the value for upload, element kinds 0 and 1; owned */
    int64_t integer_count;
    int64_t changed;
    int64_t location;        /* register index or GL location; -1 until known */
} vxl_gl_shader_param;

/* One stage of a shader. */
typedef struct vxl_gl_shader_program {
    qor_object ob;
    qor_symbol *cache_key;
    qor_symbol *name;
    qor_symbol *source;      /* file of the text; the empty symbol for inline text */
    int64_t object_flag;     /* named by "object" rather than "source" */
    qor_symbol *entry;
    qor_handle text;         /* NUL-terminated; owned, locked */
    int64_t text_length;     /* without the NUL; -1 for none */
    int64_t instruction_count;
    vxl_gl_shader_param **params; /* owned with the parameters; a slot may be empty */
    int64_t param_slots;
    int64_t params_expected;
    qor_symbol *language;
    qor_symbol *profile;
    qor_symbol *type;
    uint32_t gl_target;
    uint64_t text_date;
    int64_t vertices_out;
    qor_symbol *input_type;
    qor_symbol *output_type;
    int64_t gl_object;       /* -1 for none */
} vxl_gl_shader_program;

/* The instance of "vxl_gl_shader" (made with a context name). */
typedef struct vxl_gl_shader {
    qor_object ob;
    t_ob3d *ob3d;
    void *drawing;           /* the 3D object bound for, from "bind" to "unbind" */
    qor_symbol *file;        /* full name of the loaded description; null after a destroy */
    vxl_xml_document *document; /* owned */
    vxl_gl_shader_program *programs[VXL_GL_SHADER_PROGRAMS]; /* owned */
    int64_t program_count;
    vxl_gl_shader_param *pending[VXL_GL_SHADER_PENDING_SLOTS]; /* owned */
    int64_t pending_count;
    qor_symbol *prefer;
    qor_symbol *language;
    int64_t params_changed;  /* every parameter is looked up and uploaded again at the next bind */
    qor_symbol *backend;     /* "glsl" or "asm" once loaded; null after a destroy */
    int64_t stateflags;
    int64_t verbose;
    int64_t verbose_warning;
    void *units[VXL_GL_SHADER_UNITS];    /* unit textures */
    int64_t owned[VXL_GL_SHADER_UNITS];  /* 1: the unit's texture was made by the shader */
    int64_t rectangle[VXL_GL_SHADER_UNITS];
    uint64_t file_date;
    qor_symbol *compiler;
    uint64_t program_handle; /* 0 while not linked */
    int64_t workaround;
    vxl_gl_shader_param *program_params[VXL_GL_SHADER_PROGRAM_PARAMS]; /* owned */
    int64_t program_param_count;
    qor_hashtab *values;     /* user parameter name -> atom array of its value */
    qor_hashtab *defaults;   /* user parameter name -> atom array of its default */
    int16_t description_path; /* folder of the description being read; 0 otherwise */
    uint64_t attribute_arrays; /* bit n: a bind enabled the vertex attribute array at location n */
} vxl_gl_shader;

/* ---- back-ends ---- */

typedef vxl_err (*vxl_gl_shader_step)(vxl_gl_shader *x);
typedef vxl_err (*vxl_gl_shader_dump_step)(vxl_gl_shader *x, qor_symbol *msg, long argc, qor_atom *argv);

/* The steps of one back-end; a null step answers "MSTP", a null destroy
   does nothing. */
typedef struct vxl_gl_shader_backend {
    const char *name;
    vxl_gl_shader_step compile;
    vxl_gl_shader_step link;
    vxl_gl_shader_step bind;
    vxl_gl_shader_step unbind;
    vxl_gl_shader_step destroy;
    vxl_gl_shader_dump_step dump;
} vxl_gl_shader_backend;

#define VXL_GL_SHADER_BACKENDS 2
/* "glsl", then "asm"; chosen by the shader's back-end symbol. */
VXL_API extern vxl_gl_shader_backend _vxl_gl_shader_backends[VXL_GL_SHADER_BACKENDS];

/* ---- parameters ---- */

VXL_API long vxl_gl_shader_param_init(void);
/* A reset parameter of the name ("<none>" for null), or null. */
VXL_API vxl_gl_shader_param *vxl_gl_shader_param_new(qor_symbol *name);
VXL_API void vxl_gl_shader_param_free(vxl_gl_shader_param *x);
/* Every field back to its reset value, every array freed. 0. */
VXL_API vxl_err vxl_gl_shader_param_reset(vxl_gl_shader_param *x);
/* The value from the atoms by the type, state and kind; 0 or "INVP". */
VXL_API vxl_err vxl_gl_shader_param_setvalueof(vxl_gl_shader_param *x, qor_symbol *s, long argc, qor_atom *argv);
/* The default, then the value from it; 0 or "INVP". */
VXL_API vxl_err vxl_gl_shader_param_setdefault(vxl_gl_shader_param *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API vxl_err vxl_gl_shader_param_restoredefault(vxl_gl_shader_param *x);
/* Per-component limits of the upload array; no atoms removes the limit. 0
   or "INVP". */
VXL_API vxl_err vxl_gl_shader_param_setmin(vxl_gl_shader_param *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API vxl_err vxl_gl_shader_param_setmax(vxl_gl_shader_param *x, qor_symbol *s, long argc, qor_atom *argv);
/* Keeps the atoms as the value, without type or upload array. 0 or "INVP". */
VXL_API vxl_err vxl_gl_shader_programparam_setvalueof(vxl_gl_shader_param *x, qor_symbol *s, long argc,
                                                      qor_atom *argv);

/* ---- programs ---- */

VXL_API long vxl_gl_shader_program_init(void);
VXL_API vxl_gl_shader_program *vxl_gl_shader_program_new(qor_symbol *s);
VXL_API void vxl_gl_shader_program_free(vxl_gl_shader_program *x);
VXL_API vxl_err vxl_gl_shader_program_reset(vxl_gl_shader_program *x);
/* n empty slots, or n new parameters with create non-zero; 0 or "INVP". */
VXL_API vxl_err vxl_gl_shader_program_param_init(vxl_gl_shader_program *x, long n, long create);
VXL_API vxl_gl_shader_param *vxl_gl_shader_program_get_param_by_name(vxl_gl_shader_program *x, qor_symbol *name);
/* The file named by the program's source into its text: 0, "INVP" or "DUVL". */
VXL_API vxl_err vxl_gl_shader_load_program_from_file(vxl_gl_shader *shader, vxl_gl_shader_program *x);
/* A plain file name on the search path, else beside the description being
   read; the empty symbol asks with the open dialog. 0, or -1 and other
   errors. */
VXL_API vxl_err vxl_gl_shader_load_source_from_file(vxl_gl_shader *shader, qor_symbol *name, qor_handle text,
                                                    int64_t *length, uint64_t *date);
/* Inline text less its leading blanks. 0. */
VXL_API vxl_err vxl_gl_shader_load_source_from_mem(vxl_gl_shader *shader, const char *text, long length,
                                                   qor_handle handle, int64_t *out_length, uint64_t *date);

/* ---- the shader ---- */

VXL_API long vxl_gl_shader_init(void);
/* An unloaded shader drawing into the named context, or null. */
VXL_API vxl_gl_shader *vxl_gl_shader_new(qor_symbol *context);
VXL_API void vxl_gl_shader_free(vxl_gl_shader *x);
/* "bind" with the drawing object as the first atom, "unbind". */
VXL_API vxl_err vxl_gl_shader_bind(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API vxl_err vxl_gl_shader_unbind(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv);
/* The drawing object while it is alive; a freed one is forgotten. */
VXL_API void *vxl_gl_shader_drawing_object(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_dispose(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_destroy(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_compile(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_link(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_disable(vxl_gl_shader *x);
/* "vertex"/"vp", "fragment"/"fp"/"ps"/"pixel", "geometry"/"gp"; else null, reported. */
VXL_API vxl_gl_shader_program *vxl_gl_shader_get_program_by_type(vxl_gl_shader *x, qor_symbol *type);
VXL_API vxl_gl_shader_program *vxl_gl_shader_get_program_by_name(vxl_gl_shader *x, qor_symbol *name);
VXL_API uint64_t vxl_gl_shader_get_program_handle(vxl_gl_shader *x);

/* ---- descriptions ---- */

/* "read": a plain file name on the search path (the open dialog without
   one). */
VXL_API vxl_err vxl_gl_shader_read_vxs(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API vxl_err vxl_gl_shader_read_buffer(vxl_gl_shader *x, const char *text);
/* Loads the parsed document: 0 or "EROR". */
VXL_API vxl_err vxl_gl_shader_read_xml(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_vxs_load_textures(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_vxs_load_languages(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_load_program(vxl_gl_shader *x, qor_symbol *language, qor_symbol *name,
                                           qor_symbol *source, qor_symbol *type, long object_flag,
                                           const char *text, long length, qor_symbol *profile, qor_symbol *entry);
VXL_API vxl_err vxl_gl_shader_set_geometry_shader_parameters(vxl_gl_shader *x, long vertices_out,
                                                             qor_symbol *input_type, qor_symbol *output_type);
VXL_API vxl_err vxl_gl_shader_setup_program_params(vxl_gl_shader *x);
/* "env[n]" and "local[n]" into their kind and index; else the symbol itself and -1. */
VXL_API void vxl_gl_shader_parse_target(qor_symbol *target, qor_symbol **kind, long *index);

/* ---- parameters by name, reset, records, dump ---- */

VXL_API vxl_err vxl_gl_shader_do_setparam(vxl_gl_shader *x, qor_symbol *name, long argc, qor_atom *argv);
VXL_API vxl_err vxl_gl_shader_reset(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_cache_params(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_dump_program_params(vxl_gl_shader *x, vxl_gl_shader_program *program);

/* ---- program loaders ---- */

/* The file of the first atom into the program of the type; "INOB" without
   that program, "DUVL" when the file cannot be read. */
VXL_API vxl_err vxl_gl_shader_load_glsl_program_from_file(vxl_gl_shader *x, qor_symbol *s, long argc,
                                                          qor_atom *argv, qor_symbol *type);
VXL_API vxl_err vxl_gl_shader_load_glsl_program_from_mem(vxl_gl_shader *x, const char *text, long length,
                                                         qor_symbol *type);
VXL_API vxl_err vxl_gl_shader_load_asmvp_from_file(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API vxl_err vxl_gl_shader_load_asmfp_from_file(vxl_gl_shader *x, qor_symbol *s, long argc, qor_atom *argv);
VXL_API vxl_err vxl_gl_shader_load_asmvp_from_mem(vxl_gl_shader *x, const char *text, long length);
VXL_API vxl_err vxl_gl_shader_load_asmfp_from_mem(vxl_gl_shader *x, const char *text, long length);
/* The programs' assembly languages against the capability record: 0,
   "HUVL" or "INVP". */
VXL_API vxl_err vxl_gl_shader_verify_asm(vxl_gl_shader *x);
/* ---- state-bound parameters, refreshed at every bind ---- */

/* The matrix, texture and general passes: 0 or the first error ("EROR"
   without context or scene graph, or when the last texture size lookup
   failed; "INVP"). */
VXL_API vxl_err vxl_gl_shader_set_matrix_state_param(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_set_texture_state_param(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_set_general_state_param(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_assign_matrix_state_to_param(vxl_gl_shader *x, vxl_gl_shader_param *p);
VXL_API vxl_err vxl_gl_shader_assign_general_state_to_param(vxl_gl_shader *x, vxl_gl_shader_param *p);
/* The parameter's transform on its 16 values; "INVP" without parameter or transform. */
VXL_API vxl_err vxl_gl_shader_apply_matrix_transform_to_param(vxl_gl_shader_param *p);
/* Width, height and depth of the drawing object's texture of that number
   (1 to 8): 0 or "EROR". */
VXL_API vxl_err vxl_gl_shader_get_texture_dim(vxl_gl_shader *x, long number, float *width, float *height,
                                              float *depth);
struct vxl_gl_scenegraph;
/* The first active camera, or light of the index, from the scene graph out
   through the graphs its nodes draw into; a graph met twice ends the climb. */
VXL_API void *vxl_gl_shader_find_active_camera(struct vxl_gl_scenegraph *g);
VXL_API void *vxl_gl_shader_find_light_index(struct vxl_gl_scenegraph *g, long index);

/* ---- the GLSL back-end ---- */

/* Posts each line of a text as one console error, tabs as four spaces. */
VXL_API void vxl_gl_shader_post_log(const char *text);
/* Tests only: the renderer string the back-end reads in place of the
   driver's; null gives the driver's back. */
VXL_API void vxl_gl_shader_renderer_seam(const char *renderer);

/* 1 when text begins with prefix (an empty prefix always does), else 0. */
VXL_API long vxl_str_begins_with(const char *text, const char *prefix);

/* ---- the assembly back-end ---- */

/* Each answers "MSTP" when the back-end is not "asm". */
VXL_API vxl_err vxl_gl_shader_compile_asm(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_link_asm(vxl_gl_shader *x);
/* Binds every compiled program, then sends the parameters. */
VXL_API vxl_err vxl_gl_shader_bind_asm(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_submit_asm(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_unbind_asm(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_destroy_asm(vxl_gl_shader *x);
VXL_API vxl_err vxl_gl_shader_destroy_asm_byptr(vxl_gl_shader *x, vxl_gl_shader_program *program);
/* "source" (also for the empty word), "assembly" or "params". */
VXL_API vxl_err vxl_gl_shader_dump_asm(vxl_gl_shader *x, qor_symbol *msg, long argc, qor_atom *argv);
/* Two console lines: the line and column of the position (held to the
   text) with the message, then the text's line there. */
VXL_API void vxl_gl_shader_post_compile_error_asm(const char *message, const char *source, long position);

VXL_END_DECLS

#endif
