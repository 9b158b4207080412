// "frommatrix" and "setall" on 4-plane matrices, each against the peer
// library's matching call and the plain memory bound on the same matrices in
// one run: char to float32 and back against convertTo and a memcpy of the
// destination's bytes; nearest and bilinear resampling of 1920x1080 to
// 1280x720 and 3840x2160, char and float32, against resize on one thread;
// "setall" against setTo and a plain store loop. Everything runs on one
// thread, as "frommatrix" does. Prints a table; --json FILE also writes one
// record per case. Rates are destination bytes per second, medians of 25
// runs after 5 warm-up runs.
#include "bench/bench_timing.hpp"
#include "vexil/vexil.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class elem { char_, float32 };

struct mat {
    void *m = nullptr;
    vxl_matrix_info info{};
    char *data = nullptr;
    cv::Mat cv;

    mat(elem type, int width, int height)
    {
        vxl_matrix_info_default(&info);
        info.type = type == elem::char_ ? _vxl_sym_char : _vxl_sym_float32;
        info.dim[0] = width;
        info.dim[1] = height;
        m = vxl_matrix_new(&info);
        vxl_object_method(m, _vxl_sym_getinfo, &info);
        vxl_object_method(m, _vxl_sym_getdata, &data);
        cv = cv::Mat(height, width, type == elem::char_ ? CV_8UC4 : CV_32FC4, data, size_t(info.dimstride[1]));
    }
    ~mat() { vxl_object_free(m); }
    mat(const mat &) = delete;
    mat &operator=(const mat &) = delete;

    // An image-like source: floats within 0 to 1, bytes of every value.
    void fill()
    {
        if (info.type == _vxl_sym_char)
            for (int64_t k = 0; k < info.size; ++k)
                data[k] = char(k * 7 + (k >> 11));
        else
            for (int64_t k = 0; k < info.size / 4; ++k)
                reinterpret_cast<float *>(data)[k] = float((k * 7 + (k >> 11)) % 1000) / 999.0f;
    }
};

struct result {
    std::string name;
    double vexil, peer, bound; // GB/s of destination bytes
};

double gbps(int64_t bytes, double seconds)
{
    return double(bytes) / seconds / 1e9;
}

result measure(const std::string &name, int64_t bytes, const std::function<void()> &vexil,
               const std::function<void()> &peer, const std::function<void()> &bound)
{
    const std::vector<double> t = bench::median_seconds({vexil, peer, bound});
    return {name, gbps(bytes, t[0]), gbps(bytes, t[1]), gbps(bytes, t[2])};
}

const char *type_name(elem e)
{
    return e == elem::char_ ? "char" : "float32";
}

// A memcpy of as many bytes as the destination holds.
std::function<void()> copy_of(int64_t bytes)
{
    auto from = std::make_shared<std::vector<char>>(size_t(bytes), 1);
    auto to = std::make_shared<std::vector<char>>(size_t(bytes));
    return [=] { std::memcpy(to->data(), from->data(), size_t(bytes)); };
}

result conversion(elem to, elem from)
{
    mat src(from, 1920, 1080), dst(to, 1920, 1080);
    src.fill();
    const int cv_type = to == elem::char_ ? CV_8UC4 : CV_32FC4;
    const double scale = to == elem::char_ ? 255.0 : 1.0 / 255.0;
    return measure(std::string(type_name(from)) + " to " + type_name(to), dst.info.size,
                   [&] { vxl_object_method(dst.m, _vxl_sym_frommatrix, src.m, nullptr); },
                   [&] { src.cv.convertTo(dst.cv, cv_type, scale); }, copy_of(dst.info.size));
}

result resample(elem type, int width, int height, bool interp)
{
    mat src(type, 1920, 1080), dst(type, width, height);
    src.fill();
    vxl_matrix_frommatrix_info rec{};
    rec.flags = VXL_MATRIX_CONVERT_INTERP;
    for (int p = 0; p < 32; ++p)
        rec.planemap[p] = p;
    const std::string name = std::string(interp ? "bilinear " : "nearest ") + type_name(type) + " to " +
                             std::to_string(width) + "x" + std::to_string(height);
    return measure(
        name, dst.info.size, [&] { vxl_object_method(dst.m, _vxl_sym_frommatrix, src.m, interp ? &rec : nullptr); },
        [&] { cv::resize(src.cv, dst.cv, dst.cv.size(), 0, 0, interp ? cv::INTER_LINEAR : cv::INTER_NEAREST); },
        copy_of(dst.info.size));
}

result setall()
{
    mat dst(elem::char_, 1920, 1080);
    qor_atom v[4];
    for (int p = 0; p < 4; ++p)
        atom_setlong(v + p, 10 + p);
    const int64_t rows = dst.info.dim[1], row = dst.info.dimstride[1];
    return measure(
        "setall char", dst.info.size, [&] { vxl_object_method(dst.m, _vxl_sym_setall, (void *)4, v); },
        [&] { dst.cv.setTo(cv::Scalar(10, 11, 12, 13)); },
        // The plain store loop: one 32-bit cell at a time.
        [&] {
            const uint32_t cell = 10u | 11u << 8 | 12u << 16 | 13u << 24;
            for (int64_t y = 0; y < rows; ++y) {
                auto *r = reinterpret_cast<uint32_t *>(dst.data + y * row);
                for (int64_t x = 0; x < 1920; ++x)
                    r[x] = cell;
            }
        });
}

} // namespace

int main(int argc, char **argv)
{
    const char *json = nullptr;
    if (!bench::json_argument(argc, argv, json))
        return 2;
    initialize();
    cv::setNumThreads(1);
    std::vector<result> results;
    results.push_back(conversion(elem::float32, elem::char_));
    results.push_back(conversion(elem::char_, elem::float32));
    for (elem type : {elem::char_, elem::float32})
        for (bool interp : {false, true}) {
            results.push_back(resample(type, 1280, 720, interp));
            results.push_back(resample(type, 3840, 2160, interp));
        }
    results.push_back(setall());

    std::printf("%-30s %8s %8s %8s | %8s %8s\n", "case", "vexil", "peer", "bound", "v/peer", "v/bound");
    for (const result &r : results)
        std::printf("%-30s %8.2f %8.2f %8.2f | %8.2f %8.2f\n", r.name.c_str(), r.vexil, r.peer, r.bound,
                    r.vexil / r.peer, r.vexil / r.bound);
    std::printf("GB/s: destination bytes per second, median of 25 runs, one thread; peer: convertTo, resize or "
                "setTo; bound: memcpy of the destination's bytes, or for setall a plain store loop\n");

    std::vector<std::string> records;
    for (const result &r : results)
        records.push_back(bench::format("\"case\": \"%s\", \"vexil\": %.3f, \"peer\": %.3f, \"bound\": %.3f",
                                        r.name.c_str(), r.vexil, r.peer, r.bound));
    if (json && !bench::write_json(json, records))
        return 1;
    return 0;
}
