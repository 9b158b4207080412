// The two convolution noises against plain references over their own
// tables, with a tent filter of this file whose "width" counts its settings.
#include "functor_support.hpp"
#include "functors/noise/convolution.hpp"
#include "support/console_capture.hpp"
#include "vexil/attr.h"
#include "vexil/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace test;
using vxl::noise::convolution;

// "test.tent": 1 - |t| / width, at least 0.
struct tent {
    // The object header is the first member, so the same pointer works as a tent and as a library
    // object; filter_of and tent_eval cast between the two.
    qor_object ob;
    double width;
    // Counts the setter calls that brought a value. The starting width assigned in tent_new is not
    // counted, so 0 means that nobody has sent this filter a width.
    long width_sets;
};

// Null until tent_setup has run, which is how that function knows whether the class still has to
// be made.
qor_class *tent_class = nullptr;

void *tent_new()
{
    auto *t = static_cast<tent *>(vxl_object_alloc(tent_class));
    if (t) {
        t->width = 2.5;
        t->width_sets = 0;
    }
    return t;
}

// A call without a value changes nothing. A call that repeats the present width is still counted,
// which lets a test tell a skipped call from a redundant one.
vxl_err tent_set_width(tent *t, void *, long argc, qor_atom *argv)
{
    if (argc > 0 && argv) {
        t->width = vxl_atom_getfloat(argv);
        ++t->width_sets;
    }
    return VXL_ERR_NONE;
}

// At width 2.5 a distance of 1 gives 1 - 0.4 = 0.6, and a distance of 3 would give -0.2 and is
// raised to 0. The filter and the references share this formula, so they cannot drift apart.
double tent_value(double width, double t)
{
    return std::max(0.0, 1 - std::abs(t) / width);
}

// Reads the first coordinate alone, and takes the width from the object at call time, so a changed
// width shows in the next direct evaluation without any rebuild.
double tent_eval(void *ob, int32_t, const double *t)
{
    return tent_value(static_cast<tent *>(ob)->width, t[0]);
}

void tent_setup()
{
    initialize();
    // Makes repeated calls harmless, since each make_noise comes through here. There is no lock,
    // so call it from one thread, as the tests do before they start others.
    if (tent_class)
        return;
    tent_class = vxl_class_new("test_tent", QOR_METHOD(tent_new), nullptr, long(sizeof(tent)), 0);
    vxl_class_addattr(tent_class,
                      vxl_object_new(_vxl_sym_vxl_attr_offset, const_cast<char *>("width"), _vxl_sym_float64,
                                     nullptr, nullptr, reinterpret_cast<void *>(QOR_METHOD(tent_set_width)),
                                     reinterpret_cast<void *>(offsetof(tent, width))));
    vxl_class_addmethod(tent_class, QOR_METHOD(tent_eval), "evalfloat64", QOR_A_CANT, 0);
    vxl_functor_setup_class(tent_class, "test", "tent");
    vxl_class_register(tent_class);
}

// A convolution noise over the tent filter.
functor make_noise(const char *name)
{
    // The class has to exist before the noise is told to look for a filter by the name
    // "test.tent".
    tent_setup();
    functor f;
    {
        console_capture quiet; // the default filter may not exist here
        // The capture ends with this block, so messages from choosing the tent afterwards are not
        // swallowed by it.
        f = make_functor(name);
    }
    set(f.ob.get(), "filter", {S("test.tent")});
    return f;
}

// The cast is unchecked and holds for the two convolution noises. Both use this one type and are
// told apart by its sparse flag.
convolution *as_conv(const functor &f)
{
    return static_cast<convolution *>(f.ob.get());
}

// Taking the array empties the object's slot and leaves the caller to free it: first what the
// array holds, then the array itself. An empty slot is left alone. Call it while no thread is
// evaluating, because readers use the plain pointer that get() returns.
void free_samples_for_test(convolution *s)
{
    if (vxl_functor_combined_dynarray *a = s->samples.take()) {
        vxl_functor_combined_dynarray_destroy(a);
        delete a;
    }
}

// The pointer still belongs to the noise and must not be freed here. It is null when the slot is
// empty, and reading it as a tent is valid only while a tent is the chosen filter.
tent *filter_of(const functor &f)
{
    return static_cast<tent *>(vxl_object_method(f.ob.get(), gensym("subfunctor"), gensym("filter")));
}

// The kernel of a squared distance, written from the object's fields.
double kernel(const convolution *s, double q)
{
    // The samples are spaced evenly in squared distance, and the nearest one is used. At a
    // samplerate of 1, 4.49 picks sample 4, while 4.5 picks 5, which is past the last of five
    // samples and weighs 0. The comparison is made in double, before the conversion to int, so a
    // huge distance cannot overflow the index.
    if (s->kernel == 1) {
        const double index = std::floor(q * double(s->samplerate) + 0.5);
        return index < s->sample_count ? s->samples.get()->f64[int(index)] : 0.0;
    }
    // The filter takes a distance, not its square, hence the root. This path needs a tent in the
    // slot.
    return tent_value(static_cast<tent *>(s->filter.ob)->width, std::sqrt(q));
}

// Hashes with the object's own permutation table and mask, so the result picks the same table
// entry as the noise does. Callers pass whole-numbered cell coordinates.
double cell_hash(const convolution *s, const std::vector<double> &point)
{
    return vxl_functor_noise_hash_float64_eval(int32_t(point.size()), point.data(), s->c.perm.get(), s->c.p.mask);
}

// Every offset vector of n components from lo to hi, component 0 fastest.
std::vector<std::vector<int>> offsets(int n, int lo, int hi)
{
    // Starting from one empty vector, each pass multiplies the list by hi - lo + 1, so two
    // components from -1 to 2 give 16 offsets. The order matters to the callers, because
    // floating-point sums depend on the order of their terms.
    std::vector<std::vector<int>> all{{}};
    for (int d = 0; d < n; ++d) {
        std::vector<std::vector<int>> next;
        for (int v = lo; v <= hi; ++v)
            for (auto o : all) {
                o.push_back(v);
                next.push_back(o);
            }
        all = next;
    }
    // Component 0 fastest: sort by the last component first.
    std::sort(all.begin(), all.end(), [](const std::vector<int> &a, const std::vector<int> &b) {
        return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
    });
    return all;
}

// Weighs the lattice values at four points along each axis, 4 to the power n in all. For a
// coordinate of -1.2 the floor is -2 and the fraction 0.8, so the points lie at -3, -2, -1 and 0,
// at distances 1.8, 0.8, 0.2 and 1.2.
double value_reference(const convolution *s, const std::vector<double> &x)
{
    const int n = int(x.size());
    double sum = 0;
    for (const auto &o : offsets(n, -1, 2)) {
        std::vector<double> point(n);
        double q = 0;
        for (int d = 0; d < n; ++d) {
            point[d] = std::floor(x[d]) + o[d];
            const double e = o[d] - (x[d] - std::floor(x[d]));
            q += e * e;
        }
        sum += kernel(s, q) * s->values.get()->f64[int(cell_hash(s, point))];
    }
    return sum;
}

// Sums the impulses scattered in the cells around x. Component 0 of an impulse is its weight, and
// components 1 to n are its position inside the cell.
double sparse_reference(const convolution *s, const std::vector<double> &x)
{
    const int n = int(x.size());
    const int density = int(s->density);
    double sum = 0;
    // Five cells along each axis are enough for a reach of 2: an impulse lies in [0, 1) of its
    // cell, so those in cells -3 and 3 are more than 2 away from any fraction of x.
    for (const auto &o : offsets(n, -2, 2)) {
        std::vector<double> point(n);
        for (int d = 0; d < n; ++d)
            point[d] = std::floor(x[d]) + o[d];
        // The first impulse is found at the hash itself, not at the hash times the density; the
        // scaling begins with the second one.
        int index = int(cell_hash(s, point));
        for (int j = 0; j < density; ++j) {
            const double *v = s->impulses[index].f64;
            double q = 0;
            for (int d = 0; d < n; ++d) {
                const double e = (x[d] - std::floor(x[d])) - (o[d] + v[d + 1]);
                q += e * e;
            }
            sum += kernel(s, q) * v[0];
            // With a mask of 1023, a density of 2 and a hash of 5, the impulses read are 5 and
            // then (6 & 1023) * 2 = 12. Masking before multiplying keeps the index below density x
            // tablesize. The step must match the noise exactly, or the reference reads other
            // impulses.
            index = ((index + 1) & s->c.p.mask) * density;
        }
    }
    // Averages over the impulses of a cell, so that a higher density does not by itself raise the
    // level.
    return (1.0 / density) * sum;
}

// Uses make_functor directly, because make_noise would replace the default filter with the tent.
TEST(FunctorNoiseConvolution, DefaultFilterIsLanczosSinc)
{
    initialize();
    for (const char *name : {"noise.value.convolution", "noise.sparse.convolution"}) {
        SCOPED_TRACE(name);
        console_capture console;
        functor f = make_functor(name);
        ASSERT_TRUE(f.fi);
        EXPECT_STREQ(as_conv(f)->filter_name->s_name, "lanczossinc");
        EXPECT_NE(vxl_object_method(f.ob.get(), gensym("subfunctor"), gensym("filter")), nullptr);
        // The sparse class builds its kernel at the first evaluation.
        bool nonzero = false;
        for (int i = 0; i < 20; ++i)
            nonzero |= eval<double>(f, {i * 0.37, 1.1 - i * 0.21}) != 0.0;
        EXPECT_TRUE(nonzero);
        EXPECT_TRUE(console.lines.empty());
    }
}

// The references take exact square roots, so "fastsqrt" is turned off to allow a tolerance of
// 1e-12. Both kernel settings run, which covers the sample table as well as direct calls of the
// filter.
TEST(FunctorNoiseConvolution, SumsAsAPlainReferenceDoes)
{
    for (const char *name : {"noise.value.convolution", "noise.sparse.convolution"})
        for (long kernel_flag : {1L, 0L}) {
            SCOPED_TRACE(std::string(name) + " kernel " + std::to_string(kernel_flag));
            functor f = make_noise(name);
            ASSERT_TRUE(f.fi);
            set(f.ob.get(), "kernel", {L(kernel_flag)});
            set(f.ob.get(), "fastsqrt", {L(0)});
            set(f.ob.get(), "density", {L(2)});
            for (int n : {1, 2, 3})
                for (int i = 0; i < 12; ++i) {
                    std::vector<double> x(static_cast<size_t>(n));
                    // The points run through negative and positive coordinates. At i = 6 the first
                    // coordinate is exactly 0, which puts it on the lattice.
                    for (int d = 0; d < n; ++d)
                        x[d] = (i - 6) * 0.817 + d * 1.91;
                    const double got = eval<double>(f, x);
                    const double want = as_conv(f)->sparse ? sparse_reference(as_conv(f), x)
                                                           : value_reference(as_conv(f), x);
                    EXPECT_NEAR(got, want, 1e-12) << "n " << n << " i " << i;
                    // The fixed-point entry goes through float32.
                    std::vector<float> xf(x.begin(), x.end());
                    // The wider tolerance leaves room for rounding the coordinates to float as
                    // well as for float arithmetic.
                    EXPECT_NEAR(eval<float>(f, xf), got, 1e-4);
                }
        }
}

TEST(FunctorNoiseConvolution, OneSamplePerUnitCoversSquaredDistancesToFour)
{
    functor f = make_noise("noise.value.convolution");
    set(f.ob.get(), "width", {F(1e9)}); // nearly 1 everywhere
    set(f.ob.get(), "samplerate", {L(1)});
    const convolution *s = as_conv(f);
    // The table holds 4 x samplerate + 1 entries, here for the squared distances 0, 1, 2, 3 and 4.
    ASSERT_EQ(s->sample_count, 5);
    ASSERT_EQ(s->samples.get()->count, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s->samples.get()->f64[i], tent_value(1e9, std::sqrt(double(i))));
    EXPECT_EQ(kernel(s, 4.49), s->samples.get()->f64[4]);
    // In two dimensions the points at squared distances of 4.5 and more weigh nothing.
    const std::vector<double> x{0.1, 0.2};
    double sum = 0;
    for (const auto &o : offsets(2, -1, 2)) {
        // Both floors are 0 here, so the offsets are themselves the lattice points. Offset (2, 1)
        // has 3.61 + 0.64 = 4.25 and still counts, since it rounds to sample 4; (2, -1) has 5.05
        // and does not.
        const double q = (o[0] - 0.1) * (o[0] - 0.1) + (o[1] - 0.2) * (o[1] - 0.2);
        if (q < 4.5)
            sum += s->values.get()->f64[int(cell_hash(s, {double(o[0]), double(o[1])}))];
    }
    EXPECT_NEAR(eval<double>(f, x), sum, 1e-6);
}

// At width 2 the tent reaches 0 at squared distance 4, where the samples end, so the two kernels
// differ by the rounding to the nearest sample and not by a cut-off.
TEST(FunctorNoiseConvolution, SampledAndDirectKernelsAreCloseNotEqual)
{
    functor f = make_noise("noise.sparse.convolution");
    set(f.ob.get(), "width", {F(2.0)}); // within the distances the samples cover
    double most = 0;
    int equal = 0;
    for (int i = 0; i < 50; ++i) {
        const std::vector<double> x{i * 0.37, 1.3 - i * 0.11};
        set(f.ob.get(), "kernel", {L(1)});
        const double sampled = eval<double>(f, x);
        set(f.ob.get(), "kernel", {L(0)});
        const double direct = eval<double>(f, x);
        most = std::max(most, std::abs(sampled - direct));
        // Exact matches can happen by chance, so a few are allowed; many would mean that the
        // "kernel" attribute had no effect.
        equal += sampled == direct;
    }
    EXPECT_GT(most, 0.0);
    EXPECT_LT(most, 0.05);
    EXPECT_LT(equal, 5);
}

TEST(FunctorNoiseConvolution, WidthReachesTheFilterOnlyOnceGiven)
{
    for (const char *name : {"noise.value.convolution", "noise.sparse.convolution"}) {
        SCOPED_TRACE(name);
        functor f = make_noise(name);
        // A filter chosen before any width keeps its own.
        EXPECT_EQ(filter_of(f)->width, 2.5);
        EXPECT_EQ(filter_of(f)->width_sets, 0);
        set(f.ob.get(), "width", {F(1.5)});
        EXPECT_EQ(filter_of(f)->width, 1.5);
        EXPECT_EQ(filter_of(f)->width_sets, 1);
        // Keeps the address of the samples. Finding it unchanged after the same width is set again
        // is the sign that they were not rebuilt.
        const double *before = as_conv(f)->samples.get()->f64;
        set(f.ob.get(), "width", {F(1.5)});
        EXPECT_EQ(filter_of(f)->width_sets, 1);
        EXPECT_EQ(as_conv(f)->samples.get()->f64, before);
        // A new filter gets the width given.
        set(f.ob.get(), "filter", {S("tent")});
        EXPECT_EQ(filter_of(f)->width, 1.5);
        // The new tent started with a count of 0, so 1 means that the remembered width was handed
        // over exactly once.
        EXPECT_EQ(filter_of(f)->width_sets, 1);
        // At 100 samples per unit, entry 100 stands for squared distance 1, where width 1.5 gives
        // 1 - 1 / 1.5, about 0.333.
        EXPECT_EQ(as_conv(f)->samples.get()->f64[100], tent_value(1.5, 1.0));
        // Changing the filter behind the noise reaches the sampled kernel at the next rebuild only.
        vxl_functor_setattr(f.ob.get(), gensym("setattr"), 3,
                            std::vector<qor_atom>{S("filter"), S("width"), F(4.0)}.data());
        EXPECT_EQ(filter_of(f)->width, 4.0);
        // Width 4 would give 0.75 here, so the old value shows that the table was left as it was.
        EXPECT_EQ(as_conv(f)->samples.get()->f64[100], tent_value(1.5, 1.0));
    }
}

// The two classes word their message differently and return different results for the same
// failure, so each row carries both.
TEST(FunctorNoiseConvolution, UnknownFilterEmptiesTheSlotAndGivesZero)
{
    struct row {
        const char *name, *message;
        vxl_err result;
    } rows[] = {
        {"noise.value.convolution", "vxl.noise.value.convolution: unable to create filter evaluator 'nonesuch'",
         VXL_ERR_INVALID_PTR},
        {"noise.sparse.convolution",
         "vxl.functor.noise.value.convolution: unable to create convolution filter object 'nonesuch'.", VXL_ERR_NONE},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        functor f = make_noise(r.name);
        set(f.ob.get(), "sign", {L(1)});
        // The capture starts after the setup, so the first line caught comes from the failing
        // filter change.
        console_capture console;
        EXPECT_EQ(set(f.ob.get(), "filter", {S("nonesuch")}), r.result);
        ASSERT_GE(console.lines.size(), 1u);
        EXPECT_EQ(console.lines[0].text, r.message);
        EXPECT_EQ(filter_of(f), nullptr);
        // No kernel: 0, not the mapped -1.
        EXPECT_EQ(eval<double>(f, {0.3, 0.6}), 0.0);
        EXPECT_EQ(eval<float>(f, {0.3f, 0.6f}), 0.0f);
        set(f.ob.get(), "filter", {S("test.tent")});
        EXPECT_NE(eval<double>(f, {0.3, 0.6}), 0.0);
    }
}

// The rows run in order on one object, and each lists the state after its own change, so a row
// cannot be moved alone. A density of 4 at tablesize 65536 gives exactly 262144 and is accepted; 5
// gives 327680 and leaves the settings as they were.
TEST(FunctorNoiseConvolution, DensityTablesizeAndSamplerateKeepTheirBounds)
{
    struct row {
        const char *attr;
        qor_atom value;
        long density, tablesize, samplerate;
        std::string logged;
    } rows[] = {
        {"density", F(2.9), 2, 1024, 100, ""},
        {"density", L(0), 2, 1024, 100, ""},
        {"density", F(-1e30), 2, 1024, 100, ""},
        {"density", L(17), 2, 1024, 100, "density 17 ignored: at most 16"},
        {"density", F(1e30), 2, 1024, 100, "density 2147483647 ignored: at most 16"},
        {"tablesize", L(2000), 2, 2048, 100, ""},
        {"density", L(3), 3, 2048, 100, ""},
        {"tablesize", L(65536), 3, 65536, 100, ""},
        {"density", L(5), 3, 65536, 100, "density 5 ignored: density x tablesize at most 262144"},
        {"density", L(4), 4, 65536, 100, ""},
        {"tablesize", L(70000), 4, 65536, 100, "tablesize 70000 ignored: at most 65536"},
        {"tablesize", L(1000), 4, 1024, 100, ""},
        {"density", L(16), 16, 1024, 100, ""},
        {"tablesize", L(32768), 16, 1024, 100, "tablesize 32768 ignored: density x tablesize at most 262144"},
        {"samplerate", L(0), 16, 1024, 100, ""},
        {"samplerate", L(65537), 16, 1024, 100, "samplerate 65537 ignored: at most 65536"},
        {"samplerate", L(7), 16, 1024, 7, ""},
    };
    functor f = make_noise("noise.sparse.convolution");
    for (row &r : rows) {
        SCOPED_TRACE(std::string(r.attr) + " -> " + std::to_string(r.density) + " " + std::to_string(r.tablesize));
        console_capture console;
        EXPECT_EQ(object_attr_setvalueof(f.ob.get(), gensym(r.attr), 1, &r.value), 0);
        const convolution *s = as_conv(f);
        EXPECT_EQ(vxl_attr_getlong(f.ob.get(), gensym("density")), r.density);
        EXPECT_EQ(s->c.p.tablesize, r.tablesize);
        EXPECT_EQ(s->impulse_count, r.density * r.tablesize);
        EXPECT_NE(s->impulses, nullptr);
        EXPECT_EQ(s->samplerate, r.samplerate);
        EXPECT_EQ(s->sample_count, 4 * r.samplerate + 1);
        // An empty text demands silence: the zero and negative values are ignored without a
        // message, while those above a limit are logged.
        if (r.logged.empty()) {
            EXPECT_TRUE(console.lines.empty());
        } else {
            ASSERT_EQ(console.lines.size(), 1u);
            EXPECT_EQ(console.lines[0].text, "vxl.functor.noise.sparse.convolution: " + r.logged);
        }
    }
    // The last accepted settings still evaluate as the reference does.
    const std::vector<double> x{0.7, -1.2};
    EXPECT_NEAR(eval<double>(f, x), sparse_reference(as_conv(f), x), 1e-12);
}

TEST(FunctorNoiseConvolution, SeedRedrawsTheImpulses)
{
    functor f = make_noise("noise.sparse.convolution");
    const std::vector<double> x{0.4, 2.2};
    const double before = eval<double>(f, x);
    const double weight = as_conv(f)->impulses[5].f64[0];
    set(f.ob.get(), "seed", {L(99)});
    EXPECT_NE(eval<double>(f, x), before);
    set(f.ob.get(), "seed", {L(-1138)});
    // Going back to -1138 restores the first impulses, so they depend on the seed and not on how
    // often they were drawn.
    EXPECT_EQ(as_conv(f)->impulses[5].f64[0], weight);
    EXPECT_EQ(eval<double>(f, x), before);
    // Each impulse value is a multiple of 1 / impulse count in [0, 1).
    const convolution *s = as_conv(f);
    // The bound is inclusive because the weight at 0 comes before the impulse_components
    // coordinates.
    for (int k = 0; k <= vxl::noise::impulse_components; ++k) {
        const double v = s->impulses[17].f64[k] * s->impulse_count;
        EXPECT_EQ(v, std::floor(v));
        EXPECT_LT(s->impulses[17].f64[k], 1.0);
        // The fixed copy is 16.16 and cuts off the rest: 0.75 becomes 49152.
        EXPECT_EQ(s->impulses[17].fixed[k], int32_t(s->impulses[17].f64[k] * 65536.0));
    }
}

} // namespace

namespace {

// Eight first evaluations at once build the kernel samples once, and every
// thread reads them whole.
TEST(FunctorNoiseConvolutionThreads, FirstEvaluationsOnManyThreadsAgree)
{
    for (int round = 0; round < 4; ++round) {
        functor lone = make_noise("noise.sparse.convolution");
        set(lone.ob.get(), "width", {F(1.75)});
        const std::vector<double> x{0.3 + round, -1.7};
        // The expected value comes from a second object with the same settings, evaluated on this
        // thread alone.
        const double want = eval<double>(lone, x);
        functor f = make_noise("noise.sparse.convolution");
        set(f.ob.get(), "width", {F(1.75)});
        // The setters sampled the kernel; drop it so the evaluations build it.
        free_samples_for_test(as_conv(f));
        // Sized before the threads start, so the elements never move. Each thread writes its own
        // element, and the joins come before the results are read, so no lock is needed.
        std::vector<double> got(8);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < got.size(); ++t)
            threads.emplace_back([&, t] { got[t] = eval<double>(f, x); });
        for (std::thread &t : threads)
            t.join();
        for (double g : got)
            EXPECT_EQ(g, want);
    }
}

} // namespace
