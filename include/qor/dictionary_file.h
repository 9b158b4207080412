/* Dictionaries in files, in a text layout of the stand-in's own:
     qordict 1
     { k <len>:<key> <count> <value>... }
   where a value is "l <integer>", "f <number>", "s <len>:<text>" or
   "d { ... }" (a sub-dictionary, the only value of its entry). Readers
   refuse malformed, truncated and oversized input without changing
   anything they were given. */
#ifndef QOR_DICTIONARY_FILE_H
#define QOR_DICTIONARY_FILE_H

#include "qor/dictionary.h"
#include "qor/path.h"

QOR_BEGIN_DECLS

/* Files larger than this are refused, and so are sub-dictionaries nested
   deeper than QOR_DICTIONARY_MAX_DEPTH. */
#define QOR_DICTIONARY_MAX_BYTES (16L * 1024 * 1024)
#define QOR_DICTIONARY_MAX_DEPTH 64

/* Writes the dictionary to the file of that name in the folder (created or
   emptied). QOR_ERR_GENERIC for a value that cannot be written (an object
   other than a sub-dictionary). */
QOR_API qor_err dictionary_write(qor_dictionary *d, const char *filename, short path);
/* Reads the file into a new dictionary (*d, null on failure). */
QOR_API qor_err dictionary_read(const char *filename, short path, qor_dictionary **d);

/* The same layout in memory: the text in sysmem memory (the caller frees
   it), and a dictionary from size bytes of text. */
QOR_API qor_err qor_dictionary_write_text(qor_dictionary *d, char **text, long *size);
QOR_API qor_err qor_dictionary_read_text(const char *text, long size, qor_dictionary **d);

QOR_END_DECLS

#endif
