// The linked-list class: the host's list under the library's name.
#include "core/startup.hpp"
#include "vexil/error.h"
#include "vexil/linklist.h"
#include "vexil/symbols.h"

#include <cstdarg>

// Puts the host's linked list behind the library's own function names. Lists are plain host lists,
// made by linklist_new, so they can be passed to host calls as well, and most functions hand their
// arguments straight on. The class copy made here serves creation by class name; vxl_linklist_new
// does not depend on it. The two message functions first collect their variable arguments into a
// fixed block of eight, and the count is taken from a temporary list of matches.
vxl_err vxl_linklist_init(void)
{
    // The source is the host's "linklist" in its "nobox" space, and the copy lands in the
    // library's own namespace. A failure is posted to the console and also returned, converted to
    // the library's error type.
    qor_err err = class_copy(gensym("nobox"), gensym("linklist"), vxl::ns(), _vxl_sym_vxl_linklist);
    if (err != QOR_ERR_NONE)
        vxl_object_error(nullptr, "vxl_linklist: could not copy the host list class (%ld)", err);
    return vxl_err_from_qor_err(err);
}

qor_linklist *vxl_linklist_new(void) { return linklist_new(); }
void vxl_linklist_free(qor_linklist *x) { linklist_clear(x); }
void vxl_linklist_chuck(qor_linklist *x) { linklist_chuck(x); }
void vxl_linklist_clear(qor_linklist *x) { linklist_clear(x); }
long vxl_linklist_getsize(qor_linklist *x) { return linklist_getsize(x); }
void *vxl_linklist_getindex(qor_linklist *x, long index) { return linklist_getindex(x, index); }
long vxl_linklist_objptr2index(qor_linklist *x, void *item)
{
    return linklist_objptr2index(x, item);
}

long vxl_linklist_makearray(qor_linklist *x, void **array, long maxcount)
{
    return linklist_makearray(x, array, maxcount);
}

long vxl_linklist_insertindex(qor_linklist *x, void *item, long index)
{
    return linklist_insertindex(x, item, index);
}

long vxl_linklist_append(qor_linklist *x, void *item) { return linklist_append(x, item); }
long vxl_linklist_deleteindex(qor_linklist *x, long index)
{
    return linklist_deleteindex(x, index);
}

long vxl_linklist_chuckindex(qor_linklist *x, long index) { return linklist_chuckindex(x, index); }
void vxl_linklist_reverse(qor_linklist *x) { linklist_reverse(x); }
void vxl_linklist_rotate(qor_linklist *x, long count) { linklist_rotate(x, count); }
void vxl_linklist_shuffle(qor_linklist *x) { linklist_shuffle(x); }
void vxl_linklist_swap(qor_linklist *x, long a, long b) { linklist_swap(x, a, b); }

long vxl_linklist_findfirst(qor_linklist *x, void **found, qor_cmpfn fn, void *data)
{
    return linklist_findfirst(x, found, fn, data);
}

void vxl_linklist_findall(qor_linklist *x, qor_linklist **out, qor_cmpfn fn, void *data)
{
    linklist_findall(x, out, fn, data);
}

long vxl_linklist_findcount(qor_linklist *x, qor_cmpfn fn, void *data)
{
    // There is no separate counting pass: the matches are gathered in a new list and its size is
    // the answer. The pointer starts as null so that a search that delivers no list counts as 0.
    qor_linklist *matches = nullptr;
    linklist_findall(x, &matches, fn, data);
    if (!matches)
        return 0;
    long count = linklist_getsize(matches);
    linklist_chuck(matches); // the matches stay in x
    return count;
}

namespace {

// The eight pointer-sized arguments that follow the message.
struct eight_args {
    void *p[8];
};

// Reads eight pointers whatever the caller passed, so a call must supply all eight, padded with
// nulls; fewer would be undefined behaviour. After this the caller's va_list may only be ended,
// not read further.
eight_args take_eight(va_list args)
{
    eight_args e;
    for (void *&a : e.p)
        a = va_arg(args, void *);
    return e;
}

} // namespace

// Named in parentheses so that the padding macros of the header stay out.
void(vxl_linklist_methodall)(qor_linklist *x, qor_symbol *s, ...)
{
    va_list args;
    va_start(args, s);
    eight_args a = take_eight(args);
    va_end(args);
    // The host function has no variable arguments, so the block is spread out again in its
    // original order.
    linklist_methodall_imp(x, s, a.p[0], a.p[1], a.p[2], a.p[3], a.p[4], a.p[5], a.p[6], a.p[7]);
}

void *(vxl_linklist_methodindex)(qor_linklist *x, long index, qor_symbol *s, ...)
{
    va_list args;
    va_start(args, s);
    eight_args a = take_eight(args);
    va_end(args);
    return linklist_methodindex_imp(x, index, s, a.p[0], a.p[1], a.p[2], a.p[3], a.p[4], a.p[5],
                                    a.p[6], a.p[7]);
}

void vxl_linklist_sort(qor_linklist *x, qor_sortfn fn) { linklist_sort(x, fn); }
void vxl_linklist_funall(qor_linklist *x, qor_funfn fn, void *arg) { linklist_funall(x, fn, arg); }
// Runs the same host walk as vxl_linklist_funall, with the same function and argument.
void vxl_linklist_funallsafe(qor_linklist *x, qor_funfn fn, void *arg)
{
    linklist_funall(x, fn, arg);
}

void *vxl_linklist_funindex(qor_linklist *x, long index, qor_funfn fn, void *arg)
{
    return linklist_funindex(x, index, fn, arg);
}
