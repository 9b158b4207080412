/* Host preferences, kept in a map from names to atoms, and the host's
   preferences object, whose attributes show them to the inspector. */
#ifndef QOR_PREFS_H
#define QOR_PREFS_H

#include "qor/atom.h"

QOR_BEGIN_DECLS

/* The first atom of the preference as a number; the fallback when it is unset. */
QOR_API qor_atom_long preferences_getlong(qor_symbol *name, qor_atom_long fallback);
/* The first atom as a symbol; null when unset or not a symbol. */
QOR_API qor_symbol *preferences_getsym(qor_symbol *name);

/* All atoms of the preference, copied into a new block (sysmem_freeptr);
   count 0 and null when unset. */
QOR_API qor_err preferences_getatoms(qor_symbol *name, long *count, qor_atom **atoms);

/* Sets (count > 0) or removes (count 0) a preference; the atoms are copied. */
QOR_API qor_err qor_preferences_set(qor_symbol *name, long argc, const qor_atom *argv);
/* Removes every preference and every attribute the preferences object has. */
QOR_API void qor_preferences_clear(void);

/* The preferences object (made on first use, lives as long as the process).
   It has an attribute for each declared preference: its value reads and
   writes the preference's atoms, and its inspector metadata (such as the
   "enumvals" of the choices) is what the declaration gave. */
QOR_API void *qor_preferences_object(void);
/* Gives the preferences object an attribute for the preference, when it has
   none, and the inspector metadata item `meta` parsed from text as
   object_addattr_parse does. */
QOR_API qor_err qor_preferences_declare(qor_symbol *name, const char *meta, const char *text);

QOR_END_DECLS

#endif
