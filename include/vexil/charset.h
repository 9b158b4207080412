/* The character-set converter "vxl_charset_converter": converts text between
   eight named encodings over the C library's iconv. Made by code only, with a
   source and a target encoding symbol:
       vxl_object_new(gensym("vxl_charset_converter"), from, to)
   and used through its private message
       "convert" (input, input length, char **output, long *output length).
   The output comes from sysmem_newptr; the caller frees it with sysmem_freeptr. */
#ifndef VEXIL_CHARSET_H
#define VEXIL_CHARSET_H

#include "vexil/export.h"

VXL_BEGIN_DECLS

/* The byte put in place of each character Mac Roman cannot hold, and of each
   malformed byte, when UTF-8 text is decoded into the document tree. */
#define VXL_CHARSET_SUBSTITUTE '?'

typedef struct vxl_charset_converter {
    qor_object ob;
    void *cd;         /* iconv handle, null when there is none */
    const char *from; /* iconv name of the source encoding, or null */
    const char *to;   /* iconv name of the target encoding, or null */
} vxl_charset_converter;

/* Registers the class and interns the encoding symbols; run once by vxl_object_init. */
VXL_API vxl_err vxl_charset_init(void);

/* Null after reporting a bad encoding or a failed iconv open. */
VXL_API vxl_charset_converter *vxl_charset_converter_new(qor_symbol *from, qor_symbol *to);
VXL_API void vxl_charset_converter_free(vxl_charset_converter *x);
/* Opens the handle again from the stored names; what the open returned. */
VXL_API void *vxl_charset_converter_initialize(vxl_charset_converter *x);
/* The whole input in one call: 0, 'EROR' (bad arguments, an empty input, a
   character the target lacks) or 'OMEM'. */
VXL_API vxl_err vxl_charset_convert(vxl_charset_converter *x, const char *in, long inlength, char **out,
                                    long *outlength);

/* The iconv name of one of the eight encoding symbols, else null. */
VXL_API const char *vxl_charset_encoding_sym2enc(qor_symbol *s);
/* The symbol itself when it is one of the eight, else null. */
VXL_API qor_symbol *vxl_charset_encoding_checkvalid(qor_symbol *s);

/* Decodes UTF-8 into Mac Roman without failing: each character Mac Roman
   lacks and each malformed sequence becomes the substitute byte. The output
   (from sysmem_newptr, zero-terminated, *outlength without the zero) never
   holds more bytes than the input. 'EROR' for bad arguments, 'OMEM'. */
VXL_API vxl_err vxl_charset_utf8_to_macroman(const char *in, long inlength, char substitute, char **out,
                                             long *outlength);

VXL_END_DECLS

#endif
