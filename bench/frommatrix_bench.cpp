// "frommatrix" on a 1920x1080 four-plane matrix: conversion between "char"
// and "float32", and a resample to 1280x720 with and without interpolation.
// Each case counts the bytes it writes; the memcpy cases copy as many bytes,
// as the bound the conversions are measured against in the same run.
#include "vexil/matrix.h"
#include "vexil/vexil.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

enum class elem { char_, float32 };

void *make(elem type, int64_t width, int64_t height)
{
    vxl_matrix_info i;
    vxl_matrix_info_default(&i);
    i.type = type == elem::char_ ? _vxl_sym_char : _vxl_sym_float32;
    i.dim[0] = width;
    i.dim[1] = height;
    return vxl_matrix_new(&i);
}

vxl_matrix_info info_of(void *m)
{
    vxl_matrix_info i;
    vxl_object_method(m, _vxl_sym_getinfo, &i);
    return i;
}

// An image-like source: floats within 0 to 1, bytes of every value.
void fill(void *m)
{
    const vxl_matrix_info i = info_of(m);
    char *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    if (i.type == _vxl_sym_char)
        for (int64_t k = 0; k < i.size; ++k)
            data[k] = char(k * 7 + (k >> 11));
    else
        for (int64_t k = 0; k < i.size / 4; ++k)
            reinterpret_cast<float *>(data)[k] = float((k * 7 + (k >> 11)) % 1000) / 999.0f;
}

void frommatrix(benchmark::State &state, elem to, elem from, int64_t width, int64_t height, bool interp)
{
    initialize();
    void *src = make(from, 1920, 1080), *dst = make(to, width, height);
    fill(src);
    vxl_matrix_frommatrix_info rec{};
    rec.flags = VXL_MATRIX_CONVERT_INTERP;
    for (int p = 0; p < 32; ++p)
        rec.planemap[p] = p;
    for (auto _ : state) {
        vxl_object_method(dst, _vxl_sym_frommatrix, src, interp ? &rec : nullptr);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * info_of(dst).size);
    vxl_object_free(dst);
    vxl_object_free(src);
}

void copy_bytes(benchmark::State &state, int64_t bytes)
{
    std::vector<char> from(static_cast<size_t>(bytes), 1), to(static_cast<size_t>(bytes));
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size_t(bytes));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

constexpr int64_t full = 1920 * 1080 * 4, small = 1280 * 720 * 4;

BENCHMARK_CAPTURE(frommatrix, char_to_float32, elem::float32, elem::char_, 1920, 1080, false);
BENCHMARK_CAPTURE(copy_bytes, char_to_float32_bytes, full * 4);
BENCHMARK_CAPTURE(frommatrix, float32_to_char, elem::char_, elem::float32, 1920, 1080, false);
BENCHMARK_CAPTURE(copy_bytes, float32_to_char_bytes, full);
BENCHMARK_CAPTURE(frommatrix, resample_nearest, elem::char_, elem::char_, 1280, 720, false);
BENCHMARK_CAPTURE(frommatrix, resample_bilinear, elem::char_, elem::char_, 1280, 720, true);
BENCHMARK_CAPTURE(copy_bytes, resample_bytes, small);

} // namespace
