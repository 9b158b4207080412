// Conversions between host atoms and Java values, called directly.
#include "java_fixture.hpp"
#include "support/failing_allocation.hpp"
#include "support/atoms.hpp"

namespace {

using Strings = std::vector<std::string>;
using test::F;
using test::L;
using test::O;
using test::S;

struct JavaConversions : jtest::fixture {
    JNIEnv *e = nullptr;
    void SetUp() override
    {
        // The VM has to be started before its environment can be asked for. The console is cleared
        // last, so errors() holds nothing from the start.
        start();
        e = env();
        console.lines.clear();
    }
    // An int getter of an Atom.
    jint call(jobject atom, const char *getter)
    {
        jclass c = e->FindClass("qor/Atom");
        jint v = e->CallIntMethod(atom, e->GetMethodID(c, getter, "()I"));
        // A pending Java exception would make the returned value meaningless and most later JNI
        // calls invalid, so it is checked right after the call.
        EXPECT_FALSE(e->ExceptionCheck());
        // Local references last until the native frame ends, and a test may call this many times
        // within one, so the class is released here.
        e->DeleteLocalRef(c);
        return v;
    }
    jint type_of(jobject atom) { return call(atom, "getType"); }
    jint int_of(jobject atom) { return call(atom, "getInt"); }
};

// The atom that has no Java form keeps its place as null, so the "x" after it stays at index 2. It
// costs one error line, and the rest of the array is still made.
TEST_F(JavaConversions, AnObjectAtomBecomesANullElement)
{
    void *list = vxl_object_new(gensym("vxl_linklist"));
    qor_atom atoms[] = {L(1), O(list), S("x")};
    jobjectArray a = vxl_java_newatomarray(e, 3, atoms);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(e->GetArrayLength(a), 3);
    EXPECT_EQ(type_of(e->GetObjectArrayElement(a, 0)), 1);
    EXPECT_EQ(e->GetObjectArrayElement(a, 1), nullptr);
    EXPECT_EQ(type_of(e->GetObjectArrayElement(a, 2)), 3);
    EXPECT_EQ(errors(), Strings{"vxl_java_newatom: default (4)"});
    // No atoms give an empty array here, not null, whereas vxl_java_newfloatarray gives null for a
    // count of 0.
    EXPECT_EQ(e->GetArrayLength(vxl_java_newatomarray(e, 0, nullptr)), 0);
    // The conversion did not take the object over, so it is still freed by the test.
    vxl_object_free(list);
}

TEST_F(JavaConversions, PrimitiveArraysToAtoms)
{
    jdouble d[] = {0.5, 1.5};
    jdoubleArray da = e->NewDoubleArray(2);
    e->SetDoubleArrayRegion(da, 0, 2, d);
    qor_atom out[2] = {};
    ASSERT_EQ(vxl_java_atomsfromdoublearray(e, da, 0, out), 2);
    EXPECT_EQ(out[0].a_type, QOR_A_FLOAT);
    EXPECT_EQ(out[0].a_w.w_float, 0.5);
    EXPECT_EQ(out[1].a_w.w_float, 1.5);

    // The maximum cuts; 0 takes all; a null array gives nothing.
    jint ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    jintArray ia = e->NewIntArray(10);
    e->SetIntArrayRegion(ia, 0, 10, ten);
    qor_atom many[10] = {};
    struct {
        // A maximum of 4 cuts the ten values to 4, while 11 is more than there are and gives 10.
        // The output has room for exactly ten atoms, so the array's own length has to win there.
        long max, want;
    } const cuts[] = {{4, 4}, {10, 10}, {11, 10}, {0, 10}};
    for (auto c : cuts)
        EXPECT_EQ(vxl_java_atomsfromintarray(e, ia, c.max, many), c.want) << c.max;
    EXPECT_EQ(many[9].a_type, QOR_A_LONG);
    EXPECT_EQ(many[9].a_w.w_long, 9);
    EXPECT_EQ(vxl_java_atomsfromfloatarray(e, nullptr, 0, many), 0);
}

// The count is above 32767, which a signed 16-bit length could not hold. Every value equals its
// index, so checking the last one shows that the whole run arrived in place.
TEST_F(JavaConversions, FortyThousandValuesConvertWhole)
{
    constexpr long n = 40000;
    std::vector<qor_atom> atoms(n);
    for (long i = 0; i < n; ++i)
        atoms[size_t(i)] = L(i);
    jintArray ia = vxl_java_newintarray(e, n, atoms.data());
    ASSERT_NE(ia, nullptr);
    EXPECT_EQ(e->GetArrayLength(ia), n);
    std::vector<qor_atom> back(n);
    // A maximum of 0 means no limit, so the buffer must have room for the whole array.
    EXPECT_EQ(vxl_java_atomsfromintarray(e, ia, 0, back.data()), n);
    EXPECT_EQ(back[n - 1].a_w.w_long, n - 1);
    jobjectArray aa = vxl_java_newatomarray(e, n, atoms.data());
    ASSERT_EQ(e->GetArrayLength(aa), n);
    EXPECT_EQ(int_of(e->GetObjectArrayElement(aa, n - 1)), n - 1);
    long count = 0;
    qor_atom *argv = vxl_java_newargv(e, aa, &count);
    ASSERT_EQ(count, n);
    EXPECT_EQ(argv[n - 1].a_w.w_long, n - 1);
    // The atoms belong to the caller, who frees them with the byte size worked out from the
    // returned count.
    vxl_freebytes(argv, count * long(sizeof(qor_atom)));
    EXPECT_EQ(vxl_java_newargv(e, nullptr, &count), nullptr);
    // The count still held 40000 from the call before, so 0 shows that it is written for a null
    // array too.
    EXPECT_EQ(count, 0);
}

TEST_F(JavaConversions, AtomsToPrimitiveArrays)
{
    // Floats lose their fraction, so 2.75 becomes 2. The last value is 4294967303, which does not
    // fit a jint; its low half is 7.
    qor_atom atoms[] = {F(2.75), L(-3), L(int64_t(1) << 32 | 7)};
    jint ints[3];
    e->GetIntArrayRegion(vxl_java_newintarray(e, 3, atoms), 0, 3, ints);
    EXPECT_EQ(ints[0], 2);
    EXPECT_EQ(ints[1], -3);
    EXPECT_EQ(ints[2], 7) << "the low 32 bits";
    jdouble doubles[3];
    e->GetDoubleArrayRegion(vxl_java_newdoublearray(e, 3, atoms), 0, 3, doubles);
    EXPECT_EQ(doubles[0], 2.75);
    // A count of 0 and a null atom pointer both give null, not an empty array.
    EXPECT_EQ(vxl_java_newfloatarray(e, 0, atoms), nullptr);
    EXPECT_EQ(vxl_java_newfloatarray(e, 3, nullptr), nullptr);
}

// Text crosses as real UTF-8 on the host's side and UTF-16 on Java's: beyond
// the Basic Multilingual Plane too. A NUL ends the host's text; what is not
// text in either form becomes U+FFFD.
TEST_F(JavaConversions, TextIsRealUtf8BothWays)
{
    jclass atom_class = e->FindClass("qor/Atom");
    jmethodID make = e->GetStaticMethodID(atom_class, "newAtom", "(Ljava/lang/String;)Lqor/Atom;");
    jmethodID text = e->GetMethodID(atom_class, "getString", "()Ljava/lang/String;");
    enum { both, to_java, to_host };
    // Some cases work in one direction only, because the conversion loses something: the units a,
    // NUL, b reach the host as "a", which cannot bring back the rest.
    struct {
        std::string host;
        std::u16string java;
        int way;
    } const cases[] = {
        {"plain", u"plain", both},
        {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC", both},
        {"\xF0\x9F\x8E\xA8 emoji", u"\U0001F3A8 emoji", both},
        {"", u"", both},
        {"a", std::u16string(u"a\0b", 3), to_host},
        {"\xEF\xBF\xBDx\xEF\xBF\xBD", u"\xD800x\xDC00", to_host},
        {"\xFF\xC0\x80!\xED\xA0\x80\xF0\x9F", u"\uFFFD\uFFFD\uFFFD!\uFFFD\uFFFD\uFFFD\uFFFD", to_java},
    };
    // In the last case FF, C0 and 80 each become one U+FFFD. The bytes ED A0 80 encode a surrogate
    // and give three, and the cut-off F0 9F gives one, so four follow the exclamation mark.
    for (const auto &c : cases) {
        if (c.way != to_host) {
            qor_atom a = S(c.host.c_str());
            jobject atom = vxl_java_newatom(e, &a);
            ASSERT_NE(atom, nullptr);
            auto s = static_cast<jstring>(e->CallObjectMethod(atom, text));
            ASSERT_FALSE(e->ExceptionCheck());
            // The length counts UTF-16 units, not characters: U+1F3A8 takes two, so the emoji case
            // has 8 units.
            std::u16string got(size_t(e->GetStringLength(s)), u'\0');
            e->GetStringRegion(s, 0, jsize(got.size()), reinterpret_cast<jchar *>(got.data()));
            EXPECT_EQ(got, c.java) << c.host;
        }
        if (c.way != to_java) {
            // The length is passed explicitly, so a zero unit within the text does not end the
            // Java string.
            jstring s = e->NewString(reinterpret_cast<const jchar *>(c.java.data()), jsize(c.java.size()));
            jobject atom = e->CallStaticObjectMethod(atom_class, make, s);
            ASSERT_FALSE(e->ExceptionCheck());
            jobjectArray atoms = e->NewObjectArray(1, atom_class, atom);
            long count = 0;
            qor_atom *argv = vxl_java_newargv(e, atoms, &count);
            ASSERT_EQ(count, 1);
            EXPECT_EQ(std::string(atom_getsym(argv)->s_name), c.host);
            vxl_freebytes(argv, count * long(sizeof(qor_atom)));
        }
    }
    EXPECT_TRUE(errors().empty());
}

// Text that cannot be had for want of memory: a symbol gives no Atom, an Atom
// gives an empty atom, and nothing thrown reaches the caller.
TEST_F(JavaConversions, TextWithoutMemoryMakesNoElement)
{
    const std::string text(40, 't'); // past the short-string buffer: its conversion allocates
    qor_atom a = S(text.c_str());
    // The result comes back as an integer, so 0 stands for a null reference. The symbol was made
    // before, outside the failing call.
    EXPECT_EQ(test::first_allocation_failing([&] { return vxl_java_newatom(e, &a); }), 0);

    // Both elements are the same Atom. Only the first conversion meets the failure, so any
    // difference between the two results comes from memory and not from the text.
    jobjectArray atoms = e->NewObjectArray(2, e->FindClass("qor/Atom"), vxl_java_newatom(e, &a));
    long count = 0;
    auto *argv = reinterpret_cast<qor_atom *>(
        test::first_allocation_failing([&] { return vxl_java_newargv(e, atoms, &count); }));
    // The failed element still counts, which keeps the second one at index 1.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(argv[0].a_type, QOR_A_NOTHING);
    EXPECT_EQ(atom_getsym(&argv[1])->s_name, text); // the next one converts
    vxl_freebytes(argv, count * long(sizeof(qor_atom)));
}

// Answers of typed messages: what each shape becomes, and which objects are freed.
TEST_F(JavaConversions, AnswerShapes)
{
    qor_atom one = F(2.5);
    // A single value is not an array on the host's side, but it still comes back as an array of
    // one element.
    jobjectArray r = vxl_java_vxlobj_returnvalue(e, &one);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(e->GetArrayLength(r), 1);

    qor_atom nothing{};
    EXPECT_EQ(vxl_java_vxlobj_returnvalue(e, &nothing), nullptr);

    qor_atomarray *empty = atomarray_new(0, nullptr);
    qor_atom zero = O(empty);
    // An empty atom array gives null just as no answer does, yet it still has to be freed.
    EXPECT_EQ(vxl_java_vxlobj_returnvalue(e, &zero), nullptr);
    EXPECT_FALSE(object_islive(empty)) << "an atom-array answer belongs to the caller";

    qor_atom values[] = {L(4), F(0.5)};
    qor_atomarray *two = atomarray_new(2, values);
    qor_atom pair = O(two);
    // The element type follows the function called, not the atoms: the long 4 arrives as 4.0f
    // beside 0.5f.
    jfloatArray fa = vxl_java_vxlobj_returnvalue_floatarray(e, &pair);
    ASSERT_NE(fa, nullptr);
    jfloat f[2];
    e->GetFloatArrayRegion(fa, 0, 2, f);
    EXPECT_EQ(f[0], 4.0f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_FALSE(object_islive(two));

    void *list = vxl_object_new(gensym("vxl_linklist"));
    qor_atom other = O(list);
    // An object that is not an atom array gives null and stays alive, so the test frees it. No
    // error line is written for it either.
    EXPECT_EQ(vxl_java_vxlobj_returnvalue_intarray(e, &other), nullptr);
    EXPECT_TRUE(object_islive(list)) << "another object is someone's";
    vxl_object_free(list);
    EXPECT_TRUE(errors().empty());
}

} // namespace
