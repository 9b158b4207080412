/* Host preferences, kept in a map from names to atoms. */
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
QOR_API void qor_preferences_clear(void);

QOR_END_DECLS

#endif
