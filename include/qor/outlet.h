/* Outlets, proxy inlets and delivery along wires. */
#ifndef QOR_OUTLET_H
#define QOR_OUTLET_H

#include "qor/object.h"

QOR_BEGIN_DECLS

/* Most outlets, and most proxies, one object may have. */
#define QOR_MAX_OUTLETS 1024
#define QOR_MAX_PROXIES 1024
/* A delivery to an object that deliveries to it already enclose this many
   times on one thread (a wire loop), or one that would leave too little of
   the thread's stack, is dropped: one console error, and nothing more is
   delivered on that thread until the outermost delivery returns. A chain of
   wires without a loop is bounded by the stack alone. */
#define QOR_MAX_DELIVERY_DEPTH 256

/* Outlets are host objects owned by their object and freed with it. Indexes
   count from 0, left to right. */
typedef struct qor_outlet qor_outlet;

/* A new outlet left of those made before (so a constructor makes them from
   right to left); type null for an untyped outlet. Null beyond
   QOR_MAX_OUTLETS or for a pointer that is not an object. */
QOR_API qor_outlet *outlet_new(void *o, const char *type);
/* A new outlet right of the others. */
QOR_API qor_outlet *outlet_append(void *o, qor_symbol *type, qor_symbol *type2);
QOR_API qor_outlet *outlet_nth(void *o, long index);
QOR_API long outlet_count(void *o);
/* Removes the outlet and its wires and frees it. */
QOR_API qor_err outlet_delete(qor_outlet *outlet);
/* Sends the message to every inlet wired to the outlet, in the order the
   wires were made (typedmess at each receiver). */
QOR_API qor_err outlet_anything(qor_outlet *outlet, qor_symbol *s, long argc, qor_atom *argv);

/* A proxy is an inlet right of the object's left inlet (inlet 0); proxies
   count from inlet 1, left to right. A message through a proxy sets *var to
   the proxy's id for the length of that dispatch, then restores it; one
   through the left inlet sets it to 0. Proxies are host objects: freeing one
   deletes it. */
typedef struct qor_proxy qor_proxy;

/* A new proxy left of the object's earlier proxies. */
QOR_API qor_proxy *proxy_new(void *o, long id, long *var);
/* A new proxy right of the others. */
QOR_API qor_proxy *proxy_append(void *o, long id, long *var);
/* Removes the proxy and its wires and frees it. */
QOR_API qor_err proxy_delete(qor_proxy *proxy);
/* The number of the inlet the current message came through: a proxy's id,
   or 0 for the left inlet and for messages that came through none. */
QOR_API long proxy_getinlet(void *o);
/* The object's inlets: the left one and its proxies. */
QOR_API long inlet_count(void *o);

QOR_END_DECLS

#endif
