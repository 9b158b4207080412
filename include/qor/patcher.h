/* Patchers, their boxes and wires, and making host objects by name. */
#ifndef QOR_PATCHER_H
#define QOR_PATCHER_H

#include "qor/object.h"

QOR_BEGIN_DECLS

/* A loader makes and registers a host class that is not there yet, in place
   of loading a plug-in. */
typedef void (*qor_loaderfn)(void);
/* Enters the loader for a class name in the factory table;
   QOR_ERR_DUPLICATE when the name has one. */
QOR_API qor_err qor_factory_add(qor_symbol *name, qor_loaderfn loader);
/* Makes a host object of a class registered in the namespace "box", its
   creation atoms converted by the constructor's types. An unknown name runs
   its loader from the factory table (once per process) and looks again; no
   file is ever loaded. Null, with a console error, when there is no class. */
QOR_API void *newinstance(qor_symbol *name, long argc, qor_atom *argv);

/* A patcher holds boxes, each with one host object, and the wires between
   them. Freeing a patcher frees its boxes newest first; freeing a box frees
   its object. */
QOR_API void *patcher_new(void);
/* A new box whose object newinstance makes; while the constructor runs the
   thing of the symbol "#B" is the box and that of "#P" the patcher, and
   afterwards the object's key "#B" holds the box. Null when the object
   cannot be made. */
QOR_API void *patcher_newbox(void *patcher, qor_symbol *classname, long argc, qor_atom *argv);
/* A new box holding a new, empty patcher, whose attribute "parentpatcher"
   (an object, read only; null at the top) is this patcher. */
QOR_API void *patcher_newsubpatcher(void *patcher);
/* The patcher a box holds, or null. */
QOR_API void *box_getsubpatcher(void *box);
QOR_API long patcher_boxcount(void *patcher);
QOR_API void *patcher_getbox(void *patcher, long index);
/* A wire from outlet `outlet` of one box's object to inlet `inlet` of
   another's (or the same), both counted from 0, left to right.
   QOR_ERR_INVALID_PTR for boxes not in the patcher, QOR_ERR_GENERIC for an
   outlet or inlet that does not exist. */
QOR_API qor_err patcher_connect(void *patcher, void *from, long outlet, void *to, long inlet);

QOR_API void *box_getobject(void *box);
QOR_API void *box_getpatcher(void *box);
/* A box answers "notify" and keeps what it hears, in order. */
QOR_API long box_heardcount(void *box);
QOR_API qor_err box_heard(void *box, long index, qor_symbol **msg, void **sender, void **data);

QOR_END_DECLS

#endif
