// What the C++ inside the binding throws stays inside its exported
// functions: when an allocation there fails, each answers as its C callers
// expect (its error code, or nothing done) and nothing reaches them.
#include "host/mop_fixture.hpp"

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

namespace {

// Set: the next operator new of this thread throws.
thread_local bool fail_next = false;

} // namespace

// Every form of the plain operator new and delete, so that they pair up.
void *operator new(std::size_t n)
{
    if (fail_next) {
        fail_next = false;
        throw std::bad_alloc();
    }
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    try {
        return operator new(n);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}

namespace {

class Boundary : public mopfix::fixture {
protected:
    // Runs the call with its first allocation failing.
    static vxl_err starved(const std::function<vxl_err()> &call)
    {
        fail_next = true;
        vxl_err e = call();
        fail_next = false;
        return e;
    }
};

void worker(void *, qor_symbol *, long, qor_atom *) {}

TEST_F(Boundary, AFunctionAnsweringAnErrorCodeAnswersOutOfMemory)
{
    wrapped::host *x = make(wrapped::new_style);
    qor_class *c = wrapped::host_class(wrapped::new_style);
    // Names past the short-string buffer: building them is the first allocation.
    const std::string name(40, 'd');
    qor_symbol *attr = gensym(wrapped::long_attr_name().c_str());
    long count = 0;
    qor_atom *atoms = nullptr;
    const struct {
        const char *what;
        std::function<vxl_err()> call;
    } rows[] = {
        {"a deferred message's private name", [&] { return qor_vxl_class_addmethod_defer(c, QOR_METHOD(worker), name.c_str()); }},
        {"the getter's name of a wrapped attribute", [&] { return qor_vxl_attr_get(x, attr, &count, &atoms); }},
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
