// What the C++ inside the binding throws stays inside its exported
// functions: when an allocation there fails, each answers as its C callers
// expect (its error code, or nothing done) and nothing reaches them.
#include "host/mop_fixture.hpp"
#include "support/failing_allocation.hpp"

#include <functional>
#include <string>

namespace {

class Boundary : public mopfix::fixture {
protected:
    // Runs the call with its first allocation failing.
    static vxl_err starved(const std::function<vxl_err()> &call) { return test::first_allocation_failing(call); }
};

void worker(void *, qor_symbol *, long, qor_atom *) {}

TEST_F(Boundary, AFunctionAnsweringAnErrorCodeAnswersOutOfMemory)
{
    wrapped::host *x = make(wrapped::new_style);
    qor_class *c = wrapped::host_class(wrapped::new_style);
    void *op = box_of(mopfix::op_host<1, 2>());
    // Names past the short-string buffer, whose building is the first
    // allocation, and symbols interned before, so that the host's come first.
    const std::string name(40, 'd');
    qor_symbol *attr = gensym(wrapped::long_attr_name().c_str());
    qor_symbol *getout_dim = gensym("getout_dim");
    for (const char *looked_up : {"out_dim", "dim"})
        gensym(looked_up);
    long count = 0;
    qor_atom *atoms = nullptr;
    const struct {
        const char *what;
        std::function<vxl_err()> call;
    } rows[] = {
        {"a deferred message's private name",
         [&] { return qor_vxl_class_addmethod_defer(c, QOR_METHOD(worker), name.c_str()); }},
        {"the getter's name of a wrapped attribute", [&] { return qor_vxl_attr_get(x, attr, &count, &atoms); }},
        {"an operator instance's first lock",
         [&] { return qor_vxl_mop_variable_anything(op, getout_dim, 0, nullptr); }},
    };
    for (const auto &r : rows)
        EXPECT_EQ(starved(r.call), VXL_ERR_OUT_OF_MEM) << r.what;
    EXPECT_EQ(atoms, nullptr);
    EXPECT_EQ(class_mess(c, gensym(name.c_str())), nullptr);
}

TEST_F(Boundary, AFunctionWithoutAnAnswerDoesNothing)
{
    wrapped::host *x = make(wrapped::new_style);
    qor_symbol *selector = gensym(std::string(300, 's').c_str());
    const struct {
        const char *what;
        std::function<void()> call;
    } rows[] = {
        {"summary", [&] { qor_vxl_object_summary(x, gensym("summary"), 0, nullptr); }},
        {"a deferred message without its worker", [&] { qor_defer_method(x, selector, 0, nullptr); }},
    };
    for (const auto &r : rows) {
        starved([&] {
            r.call();
            return vxl_err(VXL_ERR_NONE);
        });
        EXPECT_TRUE(wrapped::heard().empty()) << r.what;
        EXPECT_EQ(pump(), 0) << r.what;
    }
    // The same calls with memory to spare still work.
    qor_vxl_object_summary(x, gensym("summary"), 0, nullptr);
    EXPECT_FALSE(wrapped::heard().empty());
}

} // namespace
