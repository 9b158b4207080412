// The natives of VexilMatrix: cells, vector and whole copies, driven from
// Java checks; a matrix whose data lives in a handle set up from C++.
#include "java_fixture.hpp"
#include "support/matrix.hpp"

#include <vector>

namespace {

// "vxl_jtest_cells" keeps the last message it got with its atoms and answers
// "last" with them; it answers "getcell" the same way.
struct cells {
    qor_object ob;
    std::vector<qor_atom> *last;
};
qor_class *cells_class = nullptr;

void *cells_new(qor_symbol *, long, qor_atom *)
{
    auto *x = static_cast<cells *>(vxl_object_alloc(cells_class));
    if (x)
        x->last = new std::vector<qor_atom>;
    return x;
}

void cells_free(cells *x)
{
    delete x->last;
}

void record(cells *x, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv)
{
    x->last->assign(1, qor_atom{});
    atom_setsym(&x->last->front(), s);
    x->last->insert(x->last->end(), argv, argv + argc);
    if (rv)
        atom_setobj(rv, atomarray_new(long(x->last->size()), x->last->data()));
}

void last(cells *x, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    atom_setobj(rv, atomarray_new(long(x->last->size()), x->last->data()));
}

struct JavaMatrix : jtest::fixture {
    void SetUp() override
    {
        start();
        if (!cells_class) {
            cells_class = vxl_class_new("vxl_jtest_cells", QOR_METHOD(cells_new), QOR_METHOD(cells_free),
                                        sizeof(cells), QOR_A_GIMME, 0);
            for (const char *m : {"getcell", "setcell", "setcell3d", "setall"})
                vxl_class_addmethod(cells_class, QOR_METHOD(record), m, QOR_A_GIMMEBACK, 0);
            vxl_class_addmethod(cells_class, QOR_METHOD(last), "last", QOR_A_GIMMEBACK, 0);
            vxl_class_register(cells_class);
        }
        console.lines.clear();
    }
};

struct JavaMatrixCheck : JavaMatrix, ::testing::WithParamInterface<const char *> {};

TEST_P(JavaMatrixCheck, Passes)
{
    EXPECT_EQ(run_in("vexiltest/MatrixChecks", GetParam()), "");
    EXPECT_TRUE(errors().empty()) << errors().front();
}

INSTANTIATE_TEST_SUITE_P(Java, JavaMatrixCheck,
                         ::testing::Values("cellAtoms", "cellValues", "freedMatrix", "vectors", "vectorConversions",
                                           "wholeCopies", "packedColours", "emptyArrays"));

// Handle data has no address until it is locked: every copy locks the matrix
// for its length and gives the previous state back.
TEST_F(JavaMatrix, HandleDataIsCopiedUnderTheLock)
{
    JNIEnv *e = env();
    jclass c = e->FindClass("vexil/VexilMatrix");
    ASSERT_NE(c, nullptr);
    jintArray dim = e->NewIntArray(2);
    const jint dims[] = {3, 2};
    e->SetIntArrayRegion(dim, 0, 2, dims);
    jobject m = e->NewObject(c, e->GetMethodID(c, "<init>", "(ILjava/lang/String;[I)V"), 4, e->NewStringUTF("char"),
                             dim);
    ASSERT_NE(m, nullptr);
    void *matrix = vxl_object_method(get_vxl_java_vxlobj(e, m), gensym("getmatrix"));
    ASSERT_NE(matrix, nullptr);
    vxl_matrix_info info = test::info_of(matrix);
    info.flags |= VXL_MATRIX_DATA_HANDLE;
    ASSERT_EQ(vxl_object_method(matrix, _vxl_sym_setinfo, &info), nullptr);
    ASSERT_EQ(test::lock(matrix, 0), 0);

    EXPECT_EQ(run_in("vexiltest/MatrixChecks", "handleMatrix", "(Lvexil/VexilMatrix;)V", m), "");
    EXPECT_EQ(test::lock(matrix, 0), 0) << "the lock state is given back";
    EXPECT_TRUE(errors().empty());
    e->CallVoidMethod(m, e->GetMethodID(c, "_free", "()V"));
    EXPECT_FALSE(e->ExceptionCheck());
}

// "setcell3d" reaches the matrix through the main queue.
TEST_F(JavaMatrix, Setcell3dWritesOnceTheQueueRuns)
{
    EXPECT_EQ(run_in("vexiltest/MatrixChecks", "setcell3dSends"), "");
    pump();
    EXPECT_EQ(run_in("vexiltest/MatrixChecks", "setcell3dWrote"), "");
    EXPECT_TRUE(errors().empty());
}

} // namespace
