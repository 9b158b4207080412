// The test stand-ins give way to no real class: a class of a stand-in's name
// that is not a stand-in fails the test, naming the class.
#include "support/gl_standins.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

// Checked after start-up has registered the library's classes, so a class
// of a recording class's name shows here even in a run that never makes it.
TEST(Standins, NoRealClassHasAStandinName)
{
    initialize();
    for (const char *name : {test::recording_light, test::recording_material, test::recording_pass})
        test::standin_lookup(name);
}

TEST(Standins, ARealClassOfTheNameFailsEveryWayToAStandin)
{
    initialize();
    const char *name = "test_real_class";
    if (!vxl_class_findbyname(gensym(name))) {
        qor_class *c =
            vxl_class_new(name, QOR_METHOD(+[]() -> void * { return nullptr; }), nullptr, sizeof(qor_object), 0);
        ASSERT_EQ(vxl_class_register(c), VXL_ERR_NONE);
    }
    const char *shadowed = "test_real_class: a real class shadows this stand-in; remove the stand-in";
    test::standins made;
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(test::standin_lookup(name), nullptr), shadowed);
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(test::standin_class(name), nullptr), shadowed);
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(made.make(name, "shadowed", "ctx"), nullptr), shadowed);
}

} // namespace
