// "noise.voronoi": cellular noise of any dimension. Each lattice cell holds
// feature points (random ones, their count around a density, or a regular
// pattern); the search fills the point's own cell, then each neighbour that
// can still hold a point nearer than the k-th found, and the k nearest are
// combined with per-rank weights and exponents. The object's life and
// settings; the search lies in voronoi_unit.hpp, compiled per vector unit.
#include "functors/functors.hpp"
#include "functors/noise/voronoi.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <span>

namespace vxl::noise {
namespace {

// Creates, configures and registers the noise object. Setters run from attribute changes and keep
// three derived things in step with the settings: the per-rank weight and exponent lists sized by
// the feature count, the permutation and lattice tables built from the common settings, and the
// flag choosing the search. A setter that changes an input of one of these must refresh it before
// returning. Most setters treat a missing argument or an unchanged value as success and do
// nothing. The class pointer is filled by the init function and must be set before an object is
// made.
qor_class *voronoi_class = nullptr;

// The attribute rows at the end of the file take offsetof into this struct, which the language
// guarantees for standard-layout types. A member that breaks the layout, such as one with virtual
// functions, stops the build here.
static_assert(std::is_standard_layout_v<voronoi>);

// ---- life ----

void free_lists(voronoi *v)
{
    delete[] v->weights;
    delete[] v->exponents;
    // Cleared so that a later call deletes null, which does nothing, rather than the same arrays
    // twice.
    v->weights = v->exponents = nullptr;
}

// Replaces both lists with fresh ones of v->features entries, each 1.0, so the count must be
// stored before the call and earlier weights and exponents are lost. The old pointers are deleted
// first and must therefore be null or owned, never uninitialised.
vxl_err make_lists(voronoi *v)
{
    free_lists(v);
    const size_t n = size_t(v->features);
    v->weights = new (std::nothrow) double[n];
    v->exponents = new (std::nothrow) double[n];
    // The two allocations can fail independently, so each is tested before filling. A list left
    // null drops what is written to it and reads back as 1.0.
    if (v->weights)
        std::fill(v->weights, v->weights + n, 1.0);
    if (v->exponents)
        std::fill(v->exponents, v->exponents + n, 1.0);
    return v->weights && v->exponents ? VXL_ERR_NONE : VXL_ERR_INVALID_PTR;
}

// Kept by every setter of the settings it reads.
void choose_search(voronoi *v)
{
    const voronoi_words_t &words = voronoi_words();
    // All four conditions must hold. With one feature, a distance that sums squares, random points
    // and the metric "distance", the flag is true; raising features to 2 or choosing the metric
    // "id" clears it.
    v->nearest_random = v->features == 1 && v->squares && v->shape == words.random && v->metric != words.id;
}

void fill_distance(voronoi *v, qor_symbol *name)
{
    if (vxl_functor_wrapper_init(&v->distance, nullptr, name))
        vxl_object_error(v, "vxl.functor.noise.voronoi: unable to create distance object '%s'.", name->s_name);
    // Derived from the distance object, so it must follow the wrapper's initialisation and precede
    // choose_search, which reads it.
    v->squares = functor::sums_squares(v->distance.ob);
    choose_search(v);
}

// Rebuilds everything that depends on the seed or table size. Both setters end here: the table
// size one directly, the seed one through the template argument given at registration.
void tables_changed(voronoi *v)
{
    rebuild_permutations(v->c);
    rebuild_lattice(v->c, v->values);
}

void *voronoi_new()
{
    auto *v = static_cast<voronoi *>(vxl_object_alloc(voronoi_class));
    if (!v)
        return nullptr;
    // The allocator hands back plain object memory, so members with constructors are built in
    // place. voronoi_free ends their lives by hand in the reverse order.
    new (&v->c) common{};
    new (&v->values) lattice();
    v->distance_name = gensym("euclidean.squared");
    v->combiner = _vxl_sym_add;
    v->metric = voronoi_words().distance;
    v->shape = voronoi_words().random;
    v->density = 5.0;
    v->features = 1;
    v->weights = v->exponents = nullptr;
    v->postsqrt = 0;
    v->distance = {};
    v->squares = false;
    v->nearest_random = false;
    // From here the order matters: make_lists needs the feature count and null list pointers set
    // above, and fill_distance ends in choose_search, which reads the features, shape and metric.
    make_lists(v);
    tables_changed(v);
    fill_distance(v, v->distance_name);
    return v;
}

void voronoi_free(voronoi *v)
{
    free_lists(v);
    free_lattice(v->values);
    free_permutations(v->c);
    if (v->distance.ob)
        vxl_object_free(v->distance.ob);
    v->distance = {};
    // The destructors come last because the release calls above still use these members.
    v->values.~lazy();
    v->c.~common();
}

// ---- setters ----

vxl_err set_tablesize_attr(voronoi *v, void *, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    // Tables are rebuilt just when the common setter reports a change; otherwise the existing ones
    // stay and the call still returns success.
    if (set_tablesize(v, voronoi_classname, v->c.p, argc, argv))
        tables_changed(v);
    return VXL_ERR_NONE;
}

vxl_err set_postsqrt(voronoi *v, void *, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    set_flag(v->postsqrt, argc, argv);
    return VXL_ERR_NONE;
}

void store_entries(double *list, int64_t size, long argc, const qor_atom *argv)
{
    if (!list || !argv)
        return;
    // Clamps the count to 0 through size: surplus values are ignored, and a short list leaves the
    // tail as it was. With four features and fresh lists, "0.5 0.25" gives 0.5, 0.25, 1, 1.
    const long n = long(std::min<int64_t>(std::max(argc, 0L), size));
    for (long i = 0; i < n; ++i)
        list[i] = vxl_atom_getfloat(argv + i);
}

vxl_err set_weight(voronoi *v, void *, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    store_entries(v->weights, v->features, argc, argv);
    return VXL_ERR_NONE;
}

vxl_err set_exp(voronoi *v, void *, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    store_entries(v->exponents, v->features, argc, argv);
    return VXL_ERR_NONE;
}

// Reading a list answers its entries (1.0 each for a list that could not
// be had).
vxl_err get_list(const double *list, int64_t size, long *argc, qor_atom **argv)
{
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    long n = long(size);
    // A caller passing a buffer gives its capacity in argc, and the answer is cut to fit: 8
    // entries into room for 4 writes 4 and sets argc to 4. Otherwise a buffer is allocated here
    // and left to the caller.
    if (*argc > 0 && *argv) {
        n = std::min(n, *argc);
    } else {
        *argv = static_cast<qor_atom *>(vxl_getbytes(long(sizeof(qor_atom)) * n));
        if (!*argv) {
            *argc = 0;
            return VXL_ERR_OUT_OF_MEM;
        }
    }
    for (long i = 0; i < n; ++i)
        vxl_atom_setfloat(*argv + i, list ? list[i] : 1.0);
    *argc = n;
    return VXL_ERR_NONE;
}

vxl_err get_weight(voronoi *v, void *, long *argc, qor_atom **argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    return get_list(v->weights, v->features, argc, argv);
}

vxl_err get_exp(voronoi *v, void *, long *argc, qor_atom **argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    return get_list(v->exponents, v->features, argc, argv);
}

vxl_err set_features(voronoi *v, void *, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const int32_t n = int32_t(vxl_atom_getlong(argv));
    // Setting the present count again keeps the lists. Any other accepted count resets them, so
    // weights and exponents have to be set after the features.
    if (n == v->features)
        return VXL_ERR_NONE;
    if (n < 1) {
        vxl_object_error(v, "vxl.functor.noise.voronoi: invalid feature count specified");
        return VXL_ERR_GENERIC;
    }
    if (n > voronoi_max_features) {
        vxl_object_error(v, "%s: features %d ignored: at most %d", voronoi_classname, n, voronoi_max_features);
        return VXL_ERR_NONE;
    }
    v->features = n;
    choose_search(v);
    return make_lists(v);
}

vxl_err set_density(voronoi *v, void *, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    const double d = vxl_atom_getfloat(argv);
    // NaN needs its own test because comparing it with the bound is false. A refused density
    // leaves the old one in place.
    if (std::isnan(d) || d > voronoi_max_density) {
        vxl_object_error(v, "%s: density %g ignored: at most %g", voronoi_classname, d, voronoi_max_density);
        return VXL_ERR_NONE;
    }
    // Neither the tables nor the search choice reads the density, so nothing is rebuilt.
    v->density = d;
    return VXL_ERR_NONE;
}

vxl_err set_distance(voronoi *v, void *, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *name = vxl_atom_getsym(argv);
    // Symbols are compared by address, so repeating the current name keeps the existing distance
    // object.
    if (!name || name == v->distance_name)
        return VXL_ERR_NONE;
    v->distance_name = name;
    fill_distance(v, name);
    return VXL_ERR_NONE;
}

// A symbol setter over a fixed set of words; what refused it says.
struct choice {
    // The member to write, which lets one setter serve the combiner, metric and shape.
    qor_symbol *voronoi::*field;
    std::span<qor_symbol *const> words;
    const char *named;   // with the word: "...'%s'"
    const char *unnamed; // without one
};

// Stores the word if it is in the set, and otherwise leaves the field alone, posts an error and
// returns VXL_ERR_GENERIC. The named message is used as a format string and must hold exactly one
// %s.
vxl_err set_choice(voronoi *v, const choice &c, long argc, qor_atom *argv)
{
    if (!v)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *word = vxl_atom_getsym(argv);
    if (word && word == v->*c.field)
        return VXL_ERR_NONE;
    for (qor_symbol *w : c.words)
        if (word && word == w) {
            v->*c.field = word;
            // Needed for the metric and shape, which the search choice reads; for the combiner it
            // recomputes the same answer.
            choose_search(v);
            return VXL_ERR_NONE;
        }
    // A null symbol or an empty name has nothing to quote, so the message without a word is used.
    if (word && word->s_name[0])
        vxl_object_error(v, c.named, word->s_name);
    else
        vxl_object_error(v, "%s", c.unnamed);
    return VXL_ERR_GENERIC;
}

vxl_err set_combiner(voronoi *v, void *, long argc, qor_atom *argv)
{
    const auto &s = voronoi_words();
    // The choice holds a span over this local array, which is sound because set_choice finishes
    // before the array goes away. The accepted word is stored as given.
    qor_symbol *const words[] = {_vxl_sym_add, s.plus, s.mult, s.times};
    return set_choice(v,
                      {&voronoi::combiner, words,
                       "vxl.functor.noise.voronoi: invalid combination operation specified '%s'",
                       "vxl.functor.noise.voronoi: invalid combination operation specified"},
                      argc, argv);
}

vxl_err set_metric(voronoi *v, void *, long argc, qor_atom *argv)
{
    qor_symbol *const words[] = {voronoi_words().distance, voronoi_words().id};
    return set_choice(v,
                      {&voronoi::metric, words, "vxl.functor.noise.voronoi: invalid metric specified '%s'",
                       "vxl.functor.noise.voronoi: invalid metric operation specified"},
                      argc, argv);
}

vxl_err set_shape(voronoi *v, void *, long argc, qor_atom *argv)
{
    const auto &s = voronoi_words();
    qor_symbol *const words[] = {s.random, s.square, s.triangle, s.octagon, s.hexagon};
    return set_choice(v,
                      {&voronoi::shape, words, "vxl.functor.noise.voronoi: invalid shape specified '%s'",
                       "vxl.functor.noise.voronoi: invalid shape specified"},
                      argc, argv);
}

// Lends out the inner distance object under the name "distance" and answers null for any other
// name. The noise object keeps ownership and frees it in voronoi_free.
void *voronoi_subfunctor(voronoi *v, qor_symbol *name)
{
    return v && name == voronoi_words().distance ? v->distance.ob : nullptr;
}

} // namespace
} // namespace vxl::noise

extern "C" long vxl_functor_noise_voronoi_init(void)
{
    using namespace vxl::noise;
    using namespace vxl::functor;
    const vxl::method_row own_methods[] = {{"subfunctor", QOR_METHOD(voronoi_subfunctor)}};
    // The weight and exp rows carry getters because their length follows the feature count; the
    // other settings are single fields, given by offset.
    const vxl::attr_row own_attrs[] = {
        list_attr("weight", QOR_METHOD(get_weight), QOR_METHOD(set_weight)),
        list_attr("exp", QOR_METHOD(get_exp), QOR_METHOD(set_exp)),
        tablesize_attr<voronoi>(QOR_METHOD(set_tablesize_attr)),
        offset_attr("distance", &_vxl_sym_symbol, QOR_METHOD(set_distance), offsetof(voronoi, distance_name)),
        offset_attr("combiner", &_vxl_sym_symbol, QOR_METHOD(set_combiner), offsetof(voronoi, combiner)),
        offset_attr("metric", &_vxl_sym_symbol, QOR_METHOD(set_metric), offsetof(voronoi, metric)),
        offset_attr("shape", &_vxl_sym_symbol, QOR_METHOD(set_shape), offsetof(voronoi, shape)),
        offset_attr("features", &_vxl_sym_long, QOR_METHOD(set_features), offsetof(voronoi, features)),
        offset_attr("density", &_vxl_sym_float64, QOR_METHOD(set_density), offsetof(voronoi, density)),
        offset_attr("postsqrt", &_vxl_sym_long, QOR_METHOD(set_postsqrt), offsetof(voronoi, postsqrt)),
    };
    const eval_entries &entries = VXL_WIDEST_COPY(vxl::noise, voronoi_entries);
    voronoi_class = register_functor_class(
        {"vxl_functor_noise_voronoi", QOR_METHOD(voronoi_new), QOR_METHOD(voronoi_free), long(sizeof(voronoi)),
         QOR_A_NOTHING, join(eval_methods(entries), own_methods),
         join(common_attrs<voronoi>(QOR_METHOD((seed_attr<voronoi, tables_changed>))), own_attrs)},
        "noise", "voronoi");
    return 0;
}
