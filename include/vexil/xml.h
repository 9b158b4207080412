/* The XML document model: six node classes over one common node record,
   reading with expat and writing in one fixed layout.

   Text held in a tree is Mac Roman. Reading decodes what the parser delivers
   (always UTF-8) into Mac Roman: a character Mac Roman lacks becomes
   VXL_CHARSET_SUBSTITUTE in texts and values and VXL_XML_NAME_SUBSTITUTE in
   names, so that a name stays a valid XML name. Writing converts back into
   the document's recorded encoding.

   Nodes are library objects, made by class name or by a document's create
   messages and freed with vxl_object_free; a document frees its whole tree.
   All node messages are private (called by code) except the document's
   "read" and "write", which take a count and atoms. */
#ifndef VEXIL_XML_H
#define VEXIL_XML_H

#include "vexil/charset.h"
#include "vexil/export.h"

VXL_BEGIN_DECLS

#define VXL_XML_NAME_SUBSTITUTE '_'
/* Atoms parsed from a value string or given to an array setter. */
#define VXL_XML_MAX_VALUE_ATOMS 2048
/* Element nesting a read accepts; deeper documents are a parse error. */
#define VXL_XML_MAX_DEPTH 1024
/* Levels of indentation the writer and the printer show; deeper nodes stay at
   this indentation, so that the text of a deep tree grows with its depth. */
#define VXL_XML_MAX_INDENT 64

enum {
    VXL_XML_VALUE_NONE = 0,
    VXL_XML_VALUE_ATOMS = 1,
    VXL_XML_VALUE_STRING = 2
};

struct vxl_xml_document;

/* The fields every node class begins with. */
typedef struct vxl_xml_node {
    qor_object ob;
    qor_symbol *nodename;       /* tag or attribute name; "text", "comment", "cdata"; "" for a document */
    qor_atom *nodevalue;        /* value atoms (owned) */
    int64_t nodevaluecount;
    char *nodevaluestring;      /* value text, Mac Roman (owned) */
    qor_symbol *nodetype;
    struct vxl_xml_node *parentnode;
    qor_linklist *childnodes;   /* owns the children; made on first insertion */
    struct vxl_xml_node *firstchild;
    struct vxl_xml_node *lastchild;
    struct vxl_xml_node *previoussibling;
    struct vxl_xml_node *nextsibling;
    qor_linklist *attributes;   /* elements: owns the attribute nodes */
    struct vxl_xml_document *ownerdocument;
    uint8_t valuekind;          /* VXL_XML_VALUE_* */
} vxl_xml_node;

typedef struct vxl_xml_document {
    vxl_xml_node node;
    qor_symbol *filename;
    int64_t path;               /* host path id of the last file read or written */
    vxl_xml_node *parsenode;    /* meaningful while a read runs */
    int64_t parsedepth;
    uint8_t header;             /* write an XML declaration */
    qor_symbol *encoding;       /* "utf-8", "utf-16", "iso-8859-1" or "us-ascii" */
} vxl_xml_document;

typedef vxl_xml_node vxl_xml_element;

typedef struct vxl_xml_attribute {
    vxl_xml_node node;
    int64_t specified;          /* 1 for attributes read from a file */
    vxl_xml_node *ownerelement; /* the element whose list holds it, or null */
} vxl_xml_attribute;

/* Text, comment and CDATA nodes. */
typedef struct vxl_xml_charnode {
    vxl_xml_node node;
    int64_t length;             /* bytes of data */
    char *data;                 /* length bytes and a zero (owned); null until the first edit */
} vxl_xml_charnode;

typedef vxl_xml_charnode vxl_xml_text;
typedef vxl_xml_charnode vxl_xml_comment;
typedef vxl_xml_charnode vxl_xml_cdata;

/* Registers the six classes; run once by vxl_object_init. */
VXL_API vxl_err vxl_xml_init(void);

/* ---- common node record and class set-up ---- */

VXL_API void vxl_xml_node_new(vxl_xml_node *x, qor_symbol *type);
VXL_API void vxl_xml_charnode_new(vxl_xml_charnode *x, qor_symbol *type);
VXL_API void vxl_xml_node_free(vxl_xml_node *x);
VXL_API void vxl_xml_charnode_free(vxl_xml_charnode *x);
VXL_API void vxl_xml_node_addinterface(qor_class *c);
VXL_API void vxl_xml_charnode_addinterface(qor_class *c);

/* Constructors (a count and atoms, ignored) and destructors of the six classes. */
VXL_API vxl_xml_document *vxl_xml_document_new(qor_symbol *s, long argc, qor_atom *argv);
VXL_API void vxl_xml_document_free(vxl_xml_document *x);
VXL_API vxl_xml_element *vxl_xml_element_new(qor_symbol *s, long argc, qor_atom *argv);
VXL_API void vxl_xml_element_free(vxl_xml_element *x);
VXL_API vxl_xml_attribute *vxl_xml_attribute_new(qor_symbol *s, long argc, qor_atom *argv);
VXL_API void vxl_xml_attribute_free(vxl_xml_attribute *x);
VXL_API vxl_xml_text *vxl_xml_text_new(qor_symbol *s, long argc, qor_atom *argv);
VXL_API void vxl_xml_text_free(vxl_xml_text *x);
VXL_API vxl_xml_comment *vxl_xml_comment_new(qor_symbol *s, long argc, qor_atom *argv);
VXL_API void vxl_xml_comment_free(vxl_xml_comment *x);
VXL_API vxl_xml_cdata *vxl_xml_cdata_new(qor_symbol *s, long argc, qor_atom *argv);
VXL_API void vxl_xml_cdata_free(vxl_xml_cdata *x);

/* ---- node interface (every class) ----
   The child operations answer 0 or 'EROR'. A child already in a list is taken
   out of it first; a node cannot become a child of itself or of its own
   descendant ('EROR'). removechild and replacechild of a node that is not a
   child answer 'EROR' and change nothing. */

VXL_API vxl_err vxl_xml_node_insertbefore(vxl_xml_node *x, vxl_xml_node *newchild, vxl_xml_node *refchild);
VXL_API vxl_err vxl_xml_node_replacechild(vxl_xml_node *x, vxl_xml_node *newchild, vxl_xml_node *oldchild);
/* Frees the removed child. */
VXL_API vxl_err vxl_xml_node_removechild(vxl_xml_node *x, vxl_xml_node *child);
VXL_API vxl_err vxl_xml_node_appendchild(vxl_xml_node *x, vxl_xml_node *child);
VXL_API long vxl_xml_node_haschildnodes(vxl_xml_node *x);
VXL_API vxl_err vxl_xml_node_clonenode(vxl_xml_node *x);
VXL_API vxl_err vxl_xml_node_removeallchildren(vxl_xml_node *x);

/* Values. Reading: when *count > 0 and *atoms is non-null, at most *count
   atoms are copied there and *count lowered to the number available;
   otherwise a new array from vxl_getbytes (null for none; the caller frees
   *count * sizeof(qor_atom) bytes with vxl_freebytes). A node without a value
   leaves both untouched. A value string is parsed into atoms word by word. */
VXL_API vxl_err vxl_xml_node_getnodevalueasatoms(vxl_xml_node *x, long *count, qor_atom **atoms);
/* Replaces the value with a copy of the atoms (it owns the objects they refer to). */
VXL_API vxl_err vxl_xml_node_setnodevalueasatoms(vxl_xml_node *x, long count, qor_atom *atoms);
VXL_API vxl_err vxl_xml_node_setnodevalasstring(vxl_xml_node *x, const char *s);
/* The value as text: into the caller's buffer of *length bytes when both are
   given (cut to fit, *length becoming the bytes used with the zero), else a
   new buffer of *length bytes from vxl_getbytes. */
VXL_API vxl_err vxl_xml_node_getnodevalasstring(vxl_xml_node *x, long *length, char **s);
/* Getter and setter of the attribute "nodevalue". */
VXL_API vxl_err vxl_xml_node_getnodevalue(vxl_xml_node *x, void *attr, long *count, qor_atom **atoms);
VXL_API vxl_err vxl_xml_node_nodevalue(vxl_xml_node *x, void *attr, long count, qor_atom *atoms);

/* Atoms as text: longs "%lld", floats with trailing zeros removed (2.0 is
   "2.", 0.25 "0.25") or with as many digits as reading the same value back
   needs, symbols by name, objects by class name, single blanks between.
   Into the caller's buffer of *length bytes when both are given (cut to fit,
   terminated), else a new buffer of *length bytes from vxl_getbytes. */
VXL_API vxl_err vxl_xml_atoms_totext(long count, const qor_atom *atoms, long *length, char **text);

/* Typed value accessors: the first value atom; the array forms write at most
   max values and return the value's full atom count (0 for a null node or
   array, or no value); setters take at most VXL_XML_MAX_VALUE_ATOMS values. */
VXL_API qor_symbol *vxl_xml_node_getnodevalue_sym(vxl_xml_node *x);
VXL_API long vxl_xml_node_getnodevalue_long(vxl_xml_node *x);
VXL_API float vxl_xml_node_getnodevalue_float(vxl_xml_node *x);
VXL_API vxl_err vxl_xml_node_nodevalue_sym(vxl_xml_node *x, qor_symbol *v);
VXL_API vxl_err vxl_xml_node_nodevalue_long(vxl_xml_node *x, long v);
VXL_API vxl_err vxl_xml_node_nodevalue_float(vxl_xml_node *x, float v);
VXL_API long vxl_xml_node_getnodevalue_sym_array(vxl_xml_node *x, long max, qor_symbol **out);
VXL_API long vxl_xml_node_getnodevalue_long_array(vxl_xml_node *x, long max, long *out);
VXL_API long vxl_xml_node_getnodevalue_float_array(vxl_xml_node *x, long max, float *out);
VXL_API vxl_err vxl_xml_node_nodevalue_sym_array(vxl_xml_node *x, long count, qor_symbol **in);
VXL_API vxl_err vxl_xml_node_nodevalue_long_array(vxl_xml_node *x, long count, long *in);
VXL_API vxl_err vxl_xml_node_nodevalue_float_array(vxl_xml_node *x, long count, float *in);

/* ---- character nodes ----
   Offsets are clamped to 0..length and counts to what the text holds. */

/* A new string from vxl_getbytes (free strlen + 1 bytes); null without text. */
VXL_API char *vxl_xml_charnode_substringdata(vxl_xml_charnode *x, long offset, long count);
VXL_API vxl_err vxl_xml_charnode_appenddata(vxl_xml_charnode *x, const char *s);
VXL_API vxl_err vxl_xml_charnode_insertdata(vxl_xml_charnode *x, long offset, const char *s);
VXL_API vxl_err vxl_xml_charnode_deletedata(vxl_xml_charnode *x, long offset, long count);
VXL_API vxl_err vxl_xml_charnode_replacedata(vxl_xml_charnode *x, long offset, long count, const char *s);
VXL_API vxl_err vxl_xml_text_splittext(vxl_xml_text *x);
VXL_API vxl_err vxl_xml_cdata_splittext(vxl_xml_cdata *x);

/* ---- elements ---- */

VXL_API vxl_err vxl_xml_element_getattribute(vxl_xml_element *x, qor_symbol *name, long *count, qor_atom **atoms);
VXL_API vxl_err vxl_xml_element_setattribute(vxl_xml_element *x, qor_symbol *name, long count, qor_atom *atoms);
VXL_API vxl_err vxl_xml_element_removeattribute(vxl_xml_element *x, qor_symbol *name);
VXL_API vxl_xml_attribute *vxl_xml_element_getattributenode(vxl_xml_element *x, qor_symbol *name);
/* An attribute node held by another element is taken out of that list first. */
VXL_API vxl_err vxl_xml_element_setattributenode(vxl_xml_element *x, vxl_xml_attribute *a);
VXL_API vxl_err vxl_xml_element_removeattributenode(vxl_xml_element *x, vxl_xml_attribute *a);
/* Nodes named so, the node itself first, in document order: a list to
   dispose of with vxl_linklist_chuck (the nodes stay), or null. */
VXL_API qor_linklist *vxl_xml_element_getelementsbytagname(vxl_xml_element *x, qor_symbol *name);
VXL_API void vxl_xml_element_attributes_funall(vxl_xml_element *x, qor_funfn fn, void *arg);
VXL_API long vxl_xml_attr_symcompare(vxl_xml_node *x, qor_symbol *name);
VXL_API long vxl_xml_element_symcompare(vxl_xml_node *x, qor_symbol *name);

VXL_API qor_symbol *vxl_xml_element_getattribute_sym(vxl_xml_element *x, qor_symbol *name);
VXL_API long vxl_xml_element_getattribute_long(vxl_xml_element *x, qor_symbol *name);
VXL_API float vxl_xml_element_getattribute_float(vxl_xml_element *x, qor_symbol *name);
VXL_API vxl_err vxl_xml_element_setattribute_sym(vxl_xml_element *x, qor_symbol *name, qor_symbol *v);
VXL_API vxl_err vxl_xml_element_setattribute_long(vxl_xml_element *x, qor_symbol *name, long v);
VXL_API vxl_err vxl_xml_element_setattribute_float(vxl_xml_element *x, qor_symbol *name, float v);
VXL_API long vxl_xml_element_getattribute_sym_array(vxl_xml_element *x, qor_symbol *name, long max, qor_symbol **out);
VXL_API long vxl_xml_element_getattribute_long_array(vxl_xml_element *x, qor_symbol *name, long max, long *out);
VXL_API long vxl_xml_element_getattribute_float_array(vxl_xml_element *x, qor_symbol *name, long max, float *out);
VXL_API vxl_err vxl_xml_element_setattribute_sym_array(vxl_xml_element *x, qor_symbol *name, long count, qor_symbol **in);
VXL_API vxl_err vxl_xml_element_setattribute_long_array(vxl_xml_element *x, qor_symbol *name, long count, long *in);
VXL_API vxl_err vxl_xml_element_setattribute_float_array(vxl_xml_element *x, qor_symbol *name, long count, float *in);

/* ---- documents ---- */

VXL_API vxl_xml_element *vxl_xml_document_createelement(vxl_xml_document *x, qor_symbol *name);
VXL_API vxl_xml_text *vxl_xml_document_createtextnode(vxl_xml_document *x, const char *s);
VXL_API vxl_xml_comment *vxl_xml_document_createcomment(vxl_xml_document *x, const char *s);
VXL_API vxl_xml_cdata *vxl_xml_document_createcdatasection(vxl_xml_document *x, const char *s);
VXL_API vxl_xml_attribute *vxl_xml_document_createattribute(vxl_xml_document *x, qor_symbol *name);
VXL_API qor_linklist *vxl_xml_document_getelementsbytagname(vxl_xml_document *x, qor_symbol *name);
/* Setter of "filename". */
VXL_API vxl_err vxl_xml_document_filename(vxl_xml_document *x, void *attr, long count, qor_atom *atoms);
/* One of the four encodings sets the header flag and records it; anything
   else clears the flag and records "utf-8". */
VXL_API vxl_err vxl_xml_document_createheader(vxl_xml_document *x, qor_symbol *encoding);

/* Reading replaces the document's children; a failed read keeps the nodes
   built before the error. 0 or 'EROR'. */
VXL_API vxl_err vxl_xml_document_read(vxl_xml_document *x, qor_symbol *s, long argc, qor_atom *argv);
/* A zero-terminated text. */
VXL_API vxl_err vxl_xml_document_read_buffer(vxl_xml_document *x, const char *text);
/* Bytes of any encoding the parser knows, zeros included. */
VXL_API vxl_err vxl_xml_document_read_bytes(vxl_xml_document *x, const char *bytes, long length);
/* 0 when written or when the save dialog was cancelled; 'EROR' when the file
   could not be created or written. */
VXL_API vxl_err vxl_xml_document_write(vxl_xml_document *x, qor_symbol *s, long argc, qor_atom *argv);
/* The document as it would be written, in its encoding: a new buffer of
   *length bytes and a terminating zero from sysmem_newptr. */
VXL_API vxl_err vxl_xml_document_write_buffer(vxl_xml_document *x, long *length, char **text);
/* Posts the tree to the console. */
VXL_API vxl_err vxl_xml_document_print(vxl_xml_document *x);
VXL_API void vxl_xml_node_print(vxl_xml_node *x, long depth);

/* Parser callbacks; the document is the user data. */
VXL_API void vxl_xml_document_xmlparse_element_start(void *doc, const char *name, const char **atts);
VXL_API void vxl_xml_document_xmlparse_element_end(void *doc, const char *name);

/* Attribute-value entities: the double quote, ampersand, less-than and
   greater-than signs become "&quot;", "&amp;", "&lt;" and "&gt;"; tab, line
   feed and carriage return become character references, which a parser
   would otherwise read as blanks. *length counts the terminating zero, in
   and out. Null when there is nothing to replace; else a new string of
   *length bytes from vxl_getbytes. */
VXL_API char *vxl_xml_convert_entities(const char *s, long *length);

VXL_END_DECLS

#endif
