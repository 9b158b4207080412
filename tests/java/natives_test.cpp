// The natives of VexilObject, driven from Java checks and, where Java cannot
// reach, from C++ through JNI.
#include "java_fixture.hpp"
#include "support/matrix.hpp"

namespace {

using Strings = std::vector<std::string>;

struct JavaNatives : jtest::fixture {
    void SetUp() override
    {
        start();
        jtest::made() = jtest::freed() = jtest::secret_calls() = 0;
        console.lines.clear();
    }
};

// Checks that need nothing from C++ beyond a clean console.
struct JavaCheck : JavaNatives, ::testing::WithParamInterface<const char *> {};

TEST_P(JavaCheck, Passes)
{
    EXPECT_EQ(run(GetParam()), "");
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(jtest::made(), jtest::freed());
}

INSTANTIATE_TEST_SUITE_P(Java, JavaCheck,
                         ::testing::Values("newMatrixIsRegistered", "registeredNameAttribute", "understands",
                                           "manyValues", "attributes", "freedObject", "forgedPointers",
                                           "freeFromTwoThreads"));

TEST_F(JavaNatives, SendingConvertsEachArgumentKind)
{
    EXPECT_EQ(run("sending"), "");
    // The null element of an Atom[] went out as an empty atom and came back as null.
    EXPECT_EQ(errors(), Strings{"vxl_java_newatom: default (0)"});
}

TEST_F(JavaNatives, AnswersOfEveryShape)
{
    EXPECT_EQ(run("answers"), "");
    EXPECT_EQ(jtest::secret_calls(), 0) << "a private message is refused";
    ASSERT_NE(jtest::kept_answer(), nullptr);
    EXPECT_TRUE(object_islive(jtest::kept_answer())) << "an answer that is not an atom array stays alive";
}

TEST_F(JavaNatives, ClassesRefusedLoadedAndLong)
{
    EXPECT_EQ(run("classes"), "");
    EXPECT_EQ(errors(), Strings{"vxl.nosuch: no such object"});
}

TEST_F(JavaNatives, MatrixcalcTakesNamesMatricesAndArrays)
{
    EXPECT_EQ(run("matrixcalc"), "");
    const std::string refused = "kvj: VexilObject.matrixcalc() argument is not String, or VexilMatrix: ";
    std::string deep = std::string(253, '[') + "Ljava.lang.String;";
    EXPECT_EQ(errors(), (Strings{refused + "java.lang.String", refused + "vexiltest.Checks$MyMatrix",
                                 refused + deep, "5 calling matrixcalc on vxl_jtest",
                                 std::to_string(VXL_ERR_INVALID_OBJECT) + " calling matrixcalc on vxl_jtest_named"}));
}

// Java code can write any address into _p_obj: a live object the bridge did
// not make for Java (the settings kernel, an attribute of a class, objects
// made in C) is neither messaged nor freed; an instance of another class has
// no _p_obj.
TEST_F(JavaNatives, AnObjectNotMadeForJavaIsNotTaken)
{
    JNIEnv *e = env();
    jclass c = e->FindClass("vexil/VexilObject");
    ASSERT_NE(c, nullptr);
    jobject o = e->NewObject(c, e->GetMethodID(c, "<init>", "(Ljava/lang/String;)V"), e->NewStringUTF("vxl.jtest"));
    ASSERT_NE(o, nullptr);
    jfieldID field = e->GetFieldID(c, "_p_obj", "J");
    jlong own = e->GetLongField(o, field);
    void *real = get_vxl_java_vxlobj(e, o);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(get_vxl_java_vxlobj(e, e->NewStringUTF("not a VexilObject")), nullptr);
    test::matrix_ptr matrix = test::make("char", 4, {2, 2});
    void *list = vxl_object_new(gensym("vxl_linklist"));
    void *const targets[] = {gensym("vxl")->s_thing, vxl_object_attr_get(real, gensym("level")), matrix.get(), list,
                             real};
    for (void *target : targets) {
        ASSERT_NE(target, nullptr);
        e->SetLongField(o, field, jlong(intptr_t(target)));
        EXPECT_EQ(get_vxl_java_vxlobj(e, o), nullptr);
        auto name =
            static_cast<jstring>(e->CallObjectMethod(o, e->GetMethodID(c, "getVexilClass", "()Ljava/lang/String;")));
        EXPECT_FALSE(e->ExceptionCheck());
        EXPECT_EQ(name, nullptr) << vxl_object_classname(target)->s_name;
        e->CallVoidMethod(o, e->GetMethodID(c, "_free", "()V"));
        EXPECT_FALSE(e->ExceptionCheck());
        EXPECT_TRUE(object_islive(target));
        EXPECT_EQ(e->GetLongField(o, field), 0);
    }
    e->SetLongField(o, field, own);
    e->CallVoidMethod(o, e->GetMethodID(c, "_free", "()V"));
    EXPECT_FALSE(object_islive(real));
    vxl_object_free(list);
}

} // namespace
