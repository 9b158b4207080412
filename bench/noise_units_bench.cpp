// The noise benchmark's cases of each vector unit's row entries, built with
// the baseline's options: the units' copies compiled in here must be the
// library's own, whatever unit the plain references are built for.
#include "functors/noise/gradient_rows_units.cpp"

#include "bench/noise_bench.hpp"
#include "tests/functors/gradient_unit_rows.hpp"

#include <cstring>
#include <memory>

namespace {

// The rows of one unit against the baseline's over the points in columns.
template <class P, int N>
bench::ratio_case unit_rows_case(const char *name, const char *unit, const vxl::functor::row_entries &rows,
                                 const vxl::functor::row_entries &base_rows)
{
    auto o = std::make_shared<object>(name);
    auto p = std::make_shared<std::vector<P>>(points<P, N>());
    auto lib = std::make_shared<std::vector<P>>(point_count), ref = std::make_shared<std::vector<P>>(point_count);
    auto over = [o, p](const vxl::functor::row_entries &entries, std::vector<P> &out) {
        const P *at[N];
        int64_t stride[N];
        for (int d = 0; d < N; ++d) {
            at[d] = p->data() + d;
            stride[d] = N;
        }
        vxl::functor::row_entry<P>(&entries)(o->ob, vxl::functor::run<P>{N, point_count, at, stride}, out.data());
    };
    bench::ratio_case c;
    c.name = bench::format("%s rows %d-D %s %s", name, N, precision_name<P>(), unit);
    c.library = [over, &rows, lib] { over(rows, *lib); };
    c.loop = [over, &base_rows, ref] { over(base_rows, *ref); };
    c.same = [c, lib, ref] {
        c.library();
        c.loop();
        return std::memcmp(lib->data(), ref->data(), lib->size() * sizeof(P)) == 0;
    };
    return c;
}

} // namespace

// The gradient 2-D and 3-D in each unit present past the baseline.
void add_unit_rows_cases(std::vector<bench::ratio_case> &cases)
{
    struct unit {
        const char *name;
        vxl::vector_unit id;
        const vxl::functor::row_entries *gradient;
    };
#define VXL_BENCH_UNIT_(u) {#u, vxl::vector_unit::u, &test::unit_gradient_entries<vxl::noise::u::gradient_loops>},
    static const unit units[] = {VXL_VECTOR_UNITS(VXL_BENCH_UNIT_)};
#undef VXL_BENCH_UNIT_
    const unit &base = units[0];
    for (const unit &u : units) {
        if (u.id == base.id || u.id > vxl::widest_vector_unit())
            continue;
        cases.push_back(unit_rows_case<float, 2>("noise.gradient", u.name, *u.gradient, *base.gradient));
        cases.push_back(unit_rows_case<float, 3>("noise.gradient", u.name, *u.gradient, *base.gradient));
        cases.push_back(unit_rows_case<double, 2>("noise.gradient", u.name, *u.gradient, *base.gradient));
        cases.push_back(unit_rows_case<double, 3>("noise.gradient", u.name, *u.gradient, *base.gradient));
    }
}
