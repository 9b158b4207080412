// The gradient's row entries over one vector unit's row loops, for the tests
// and the benchmark that compile the units in: the library registers the
// widest unit's loops only, and opens their frame with tables it keeps to
// itself.
#pragma once

#include "functors/noise/gradient.hpp"
#include "functors/rows.hpp"
#include "qor/atom.h"
#include "qor/object.h"

namespace test {

// The row entries the object's class registered.
inline const vxl::functor::row_entries *registered_rows(void *ob)
{
    return static_cast<const vxl::functor::row_entries *>(
        class_extra_lookup(static_cast<qor_object *>(ob)->o_class, gensym("functor_rows")));
}

// The gradient's row entry over one unit's loops of 1 to 3 coordinates. The
// frame is filled from the tables the object built for its registered entry,
// which gives the rest: no lattice, or past three coordinates.
template <const vxl::noise::gradient_row_loops &Loops, class P>
void unit_gradient_rows(void *ob, const vxl::functor::run<P> &r, P *out)
{
    const auto registered = vxl::functor::row_entry<P>(registered_rows(ob));
    P first;
    registered(ob, vxl::functor::run<P>{r.n, 1, r.at, r.stride}, &first);
    auto *g = static_cast<vxl::noise::gradient *>(ob);
    vxl::noise::gradient_frame<P> fr;
    fr.d = r.n >= 1 && r.n <= 3 ? g->dirs[r.n].get() : nullptr;
    if (!fr.d)
        return registered(ob, r, out);
    fr.perm = g->c.perm.get();
    fr.mask = uint32_t(g->c.p.mask);
    fr.m = r.n;
    fr.w = {g->cubic, &g->held_filter};
    Loops.template of<P>(r.n)(fr, g->c.p, r, out);
}

template <const vxl::noise::gradient_row_loops &Loops>
constexpr vxl::functor::row_entries unit_gradient_entries = {
    unit_gradient_rows<Loops, int32_t>, unit_gradient_rows<Loops, float>, unit_gradient_rows<Loops, double>};

} // namespace test
