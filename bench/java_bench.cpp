// VexilMatrix's bulk copies through JNI on a 640x480 four-plane "char" matrix
// with a float[]: the whole matrix both ways and one row, each against a plain
// loop doing the same conversion (saturating where the copy saturates) over
// the same data in the same run (the JNI calls and array access are part of
// the natives' cost).
#include "kvj.h"
#include "vexil/java_jni.h"
#include "vexil/vexil.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Times three JNI copies and three C++ loops over one shared matrix. The first case to call vm()
// starts the Java VM, builds the Java matrix and fills it, and later cases reuse that bridge. The
// JNI cases call the Java methods and check the returned counts, while the plain loops work on the
// same native memory through data and rowstride. Cases also share contents: the copies into the
// matrix change what later cases read.
constexpr jint width = 640, height = 480, planes = 4, values = width * height * planes;

// Holds what the cases share. env is valid only on the thread that attached it, so cases must run
// on the thread that first called vm(). data points into the matrix's own memory and is not owned
// here.
struct bridge {
    JNIEnv *env = nullptr;
    jobject matrix = nullptr;
    jfloatArray whole = nullptr, row = nullptr;
    jmethodID to_array = nullptr, to_matrix = nullptr, row_to_array = nullptr;
    unsigned char *data = nullptr;
    int64_t rowstride = 0;
};

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "java bench: %s\n", what);
    std::exit(1);
}

// A local static, so the VM is set up once, on first use, and kept until the process ends. A
// failed step exits the process, so callers get a complete bridge.
bridge &vm()
{
    static bridge b = [] {
        bridge x;
        const std::string dir = VEXIL_JAVA_DIR;
        qor_searchpath_add(dir.c_str());
        qor_searchpath_add((dir + "/host").c_str());
        kvj_setup();
        initialize();
        if (vxl_java_init() != VXL_ERR_NONE)
            fail("no Java bridge");
        // Read only after vxl_java_init has succeeded, as the symbol is where the running VM is
        // found.
        auto *jvm = static_cast<JavaVM *>(gensym("_#QOR_JAVA_VM#_")->s_thing);
        if (!jvm || jvm->AttachCurrentThread(reinterpret_cast<void **>(&x.env), nullptr) != JNI_OK)
            fail("no VM");
        JNIEnv *e = x.env;
        jclass c = e->FindClass("vexil/VexilMatrix");
        if (!c)
            fail("no VexilMatrix");
        jintArray dim = e->NewIntArray(2);
        const jint dims[] = {width, height};
        e->SetIntArrayRegion(dim, 0, 2, dims);
        // Global references keep the matrix and arrays from being collected between cases. The
        // method ids need none, since they hold while the class is loaded and the matrix keeps it
        // so.
        x.matrix = e->NewGlobalRef(e->NewObject(c, e->GetMethodID(c, "<init>", "(ILjava/lang/String;[I)V"), planes,
                                                e->NewStringUTF("char"), dim));
        x.whole = static_cast<jfloatArray>(e->NewGlobalRef(e->NewFloatArray(values)));
        x.row = static_cast<jfloatArray>(e->NewGlobalRef(e->NewFloatArray(width * planes)));
        x.to_array = e->GetMethodID(c, "copyMatrixToArray", "([F)I");
        x.to_matrix = e->GetMethodID(c, "copyArrayToMatrix", "([F)I");
        x.row_to_array = e->GetMethodID(c, "copyVectorToArray", "(I[I[FII)I");
        // Reaches the native matrix behind the Java object, so the plain loops touch the very
        // bytes that the JNI copies do.
        void *m = vxl_object_method(get_vxl_java_vxlobj(e, x.matrix), gensym("getmatrix"));
        vxl_matrix_info info{};
        vxl_object_method(m, _vxl_sym_getinfo, &info);
        vxl_object_method(m, _vxl_sym_getdata, &x.data);
        if (!x.data || !x.to_array || !x.to_matrix || !x.row_to_array)
            fail("no matrix");
        x.rowstride = info.dimstride[1];
        // Steps by the stride, as a row may take more than its 2560 bytes of values. The pattern
        // wraps at 256: y = 1, k = 40 gives 281, stored as 25.
        for (int64_t y = 0; y < height; ++y)
            for (int64_t k = 0; k < width * planes; ++k)
                x.data[y * x.rowstride + k] = static_cast<unsigned char>(k * 7 + y);
        return x;
    }();
    return b;
}

// The call under test has already run as an argument, so a pending exception is its own. The
// exception is looked at first because the returned count means nothing then.
void check(JNIEnv *e, jint got, jint want, benchmark::State &state)
{
    if (e->ExceptionCheck() || got != want)
        state.SkipWithError("the copy failed");
}

void BM_CopyMatrixToArray(benchmark::State &state)
{
    bridge &b = vm();
    for (auto _ : state)
        check(b.env, b.env->CallIntMethod(b.matrix, b.to_array, b.whole), values, state);
    state.SetItemsProcessed(state.iterations() * values);
}

// The source array holds what the last copy into it left, or zeros when this case runs alone.
void BM_CopyArrayToMatrix(benchmark::State &state)
{
    bridge &b = vm();
    for (auto _ : state)
        check(b.env, b.env->CallIntMethod(b.matrix, b.to_matrix, b.whole), values, state);
    state.SetItemsProcessed(state.iterations() * values);
}

// One row is 640 * 4 = 2560 values, the count the call must return.
void BM_CopyRowToArray(benchmark::State &state)
{
    bridge &b = vm();
    for (auto _ : state)
        check(b.env, b.env->CallIntMethod(b.matrix, b.row_to_array, 0, nullptr, b.row, 0, 0), width * planes, state);
    state.SetItemsProcessed(state.iterations() * width * planes);
}

// The plain loops: the same rows, strides and conversions into and out of a
// C++ buffer.
void BM_PlainMatrixToFloats(benchmark::State &state)
{
    bridge &b = vm();
    std::vector<float> out(values);
    for (auto _ : state) {
        float *o = out.data();
        // The output runs on without gaps while the source jumps by rowstride at each row.
        for (int64_t y = 0; y < height; ++y) {
            const unsigned char *row = b.data + y * b.rowstride;
            for (int64_t k = 0; k < width * planes; ++k)
                *o++ = float(row[k]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * values);
}

void BM_PlainFloatsToMatrix(benchmark::State &state)
{
    bridge &b = vm();
    std::vector<float> in(values);
    // Whole numbers from 0 to 255 never reach the saturation below, but the loop still pays for
    // its tests.
    for (size_t k = 0; k < in.size(); ++k)
        in[k] = float(k % 256);
    for (auto _ : state) {
        const float *i = in.data();
        for (int64_t y = 0; y < height; ++y) {
            unsigned char *row = b.data + y * b.rowstride;
            // Truncated and saturated at the int range (NaN 0), then the low 8
            // bits: the values past the range give 255, the rest are clamped.
            for (int64_t k = 0; k < width * planes; ++k, ++i) {
                // 2147483520 is the largest float below 2^31, so the cast stays in range. With the
                // bound as max's first argument, NaN yields the bound, whose low byte is 0. Thus
                // 300.7 becomes 300 and is stored as 44, and -1 as 255.
                const int32_t t = int32_t(std::min(std::max(-2147483648.0f, *i), 2147483520.0f));
                row[k] = *i >= 2147483648.0f ? 255 : static_cast<unsigned char>(static_cast<uint32_t>(t));
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * values);
}

// Unlike the whole-matrix loop, this scales bytes to 0..1: 255 gives 1 and 51 gives 0.2. It reads
// row 0, so no stride is needed.
void BM_PlainRowToFloats(benchmark::State &state)
{
    bridge &b = vm();
    std::vector<float> out(size_t(width * planes));
    for (auto _ : state) {
        for (int64_t k = 0; k < width * planes; ++k)
            out[size_t(k)] = float(b.data[k] * (1.0 / 255));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * width * planes);
}

// Each JNI case is registered just before its plain counterpart, so the two rates print next to
// each other; all count single values as items.
BENCHMARK(BM_CopyMatrixToArray);
BENCHMARK(BM_PlainMatrixToFloats);
BENCHMARK(BM_CopyArrayToMatrix);
BENCHMARK(BM_PlainFloatsToMatrix);
BENCHMARK(BM_CopyRowToArray);
BENCHMARK(BM_PlainRowToFloats);

} // namespace
