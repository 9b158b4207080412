/* Messages of one object, old-style class definition and host-object calls. */
#ifndef QOR_MESSAGE_H
#define QOR_MESSAGE_H

#include "qor/object.h"

QOR_BEGIN_DECLS

/* Sends a message with atoms converted to the message's argument types.
   QOR_ERR_GENERIC, with a console error, for a message the object does not
   have or a private one (type code 9); QOR_ERR_INVALID_PTR for a pointer that
   is not a live object. An object answer of a value-returning message is
   freed when it is an atom array; any other object stays alive. A message
   the object has no method for goes to its "anything" message (count and
   atoms) when it has one, with the message's own name. */
QOR_API qor_err typedmess(void *o, qor_symbol *s, long argc, qor_atom *argv);
/* The function of the object's message: its own messages first, then its
   class's; null, without a console line, when it has none. */
QOR_API qor_method zgetfn(void *o, qor_symbol *s);

/* Adds a message to this one object, kept in a hash table of method objects
   under the key "methods" of its key store. Types closed by 0.
   QOR_ERR_DUPLICATE when the object itself already has one of that name (a
   class message of that name is shadowed). */
QOR_API qor_err object_addmethod(void *o, qor_method m, const char *name, ...);
/* The object's message list: its class's messages, then its own, in order of
   addition, ended by an entry with a null name. Valid until a message is
   added to the object; messages added to its class after its first own
   message are found by name but are not in its list. Null for a pointer
   that is not an object. */
QOR_API const qor_messentry *object_messlist(const void *o);
/* The class's messages in order of addition, ended by a null name. */
QOR_API const qor_messentry *class_messentries(const qor_class *c);

/* Old-style definition: messages go to the class this thread's class_new
   made last. QOR_ERR_INVALID_PTR when it has made none. Types closed by 0. */
QOR_API qor_err addmess(qor_method m, const char *name, ...);
/* "bang", without arguments. */
QOR_API qor_err addbang(qor_method m);

/* A zeroed instance of a host class (the constructor is not run); freeing
   runs the destructor. */
QOR_API void *newobject(qor_class *c);
QOR_API qor_err freeobject(void *o);

/* The class flag word, whose bits are the host's. */
QOR_API long class_getflags(const qor_class *c);
QOR_API void class_setflags(qor_class *c, long flags);
/* The instance size the class was made with. */
QOR_API long class_getsize(const qor_class *c);

/* The byte offset of a pointer-sized field that the class's instances
   reserve for their key store: the host writes the store there when it makes
   it. QOR_ERR_INVALID_PTR for an offset inside the header, unaligned or past
   the instance. */
QOR_API qor_err class_obexoffset_set(qor_class *c, long offset);
QOR_API long class_obexoffset_get(const qor_class *c);

enum {
    QOR_OBEX_REFERENCE = 1 /* object_obex_storeflags: the value is not owned */
};
/* Stores a value in the key store. Without QOR_OBEX_REFERENCE an object value
   is owned: freed with the object, or when another value replaces it.
   (object_obex_store always stores a reference.) */
QOR_API qor_err object_obex_storeflags(void *o, qor_symbol *key, void *value, long flags);

QOR_END_DECLS

#endif
