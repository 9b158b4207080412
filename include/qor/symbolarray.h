/* Arrays of symbols. */
#ifndef QOR_SYMBOLARRAY_H
#define QOR_SYMBOLARRAY_H

#include "qor/atom.h"

QOR_BEGIN_DECLS

/* Sorts the symbols by their text, byte by byte (strcmp order); null
   entries go last. QOR_ERR_INVALID_PTR for a null array with a positive
   count. */
QOR_API qor_err symbolarray_sort(long ac, qor_symbol **av);

QOR_END_DECLS

#endif
