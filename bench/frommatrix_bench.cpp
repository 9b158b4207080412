// "frommatrix" and "setall" on 4-plane matrices, each against the peer
// library's matching call and the plain memory bound on the same matrices in
// one run: char to float32 and back against convertTo and a memcpy of the
// destination's bytes; nearest and bilinear resampling of 1920x1080 to
// 1280x720 and 3840x2160, char and float32, against resize; "setall" against
// setTo and a plain store loop. "frommatrix" runs on the calling thread, so
// the goal is the ratio to the peer on one thread; the peer at its default
// threads, as its users call it, is timed beside it. Where the two place
// their samples alike (the conversions and the nearest cells) the table also
// counts the destination values in which they differ. Prints a table; --json
// FILE also writes one record per case. Rates are destination bytes per
// second, medians of 25 runs after 5 warm-up runs.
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
    double vexil, peer, peer_threads, bound; // GB/s of destination bytes
    int64_t apart;                           // destination bytes unlike the peer's; -1 where not compared
};

double gbps(int64_t bytes, double seconds)
{
    return double(bytes) / seconds / 1e9;
}

// The destination bytes, row padding left out.
std::vector<char> contents(const mat &m)
{
    std::vector<char> v;
    const int64_t row = m.info.dim[0] * m.info.dimstride[0];
    for (int64_t y = 0; y < m.info.dim[1]; ++y)
        v.insert(v.end(), m.data + y * m.info.dimstride[1], m.data + y * m.info.dimstride[1] + row);
    return v;
}

// Times the library, the peer on one thread and the bound together, then the
// peer at its default threads; with `compare`, counts first the destination
// values (of `value` bytes) in which the library's output and the peer's differ.
result measure(const std::string &name, const mat &dst, const std::function<void()> &vexil,
               const std::function<void()> &peer, const std::function<void()> &bound, bool compare, int value)
{
    int64_t apart = -1;
    if (compare) {
        vexil();
        const std::vector<char> mine = contents(dst);
        peer();
        const std::vector<char> theirs = contents(dst);
        apart = 0;
        for (size_t k = 0; k < mine.size(); k += size_t(value))
            apart += std::memcmp(&mine[k], &theirs[k], size_t(value)) != 0;
    }
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    // Each of the two runs right after the bound, so that both start from
    // caches that hold other memory (after the library the peer would find
    // the source and destination still cached).
    const std::vector<double> t = bench::median_seconds({bound, vexil, bound, peer});
    cv::setNumThreads(threads);
    const double peer_threads = bench::median_seconds({peer})[0];
    const int64_t bytes = dst.info.size;
    return {name, gbps(bytes, t[1]), gbps(bytes, t[3]), gbps(bytes, peer_threads), gbps(bytes, t[0]), apart};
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
    return measure(std::string(type_name(from)) + " to " + type_name(to), dst,
                   [&] { vxl_object_method(dst.m, _vxl_sym_frommatrix, src.m, nullptr); },
                   [&] { src.cv.convertTo(dst.cv, cv_type, scale); }, copy_of(dst.info.size), true,
                   to == elem::char_ ? 1 : 4);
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
    // Nearest cells are the same source cells on both sides (at these scales
    // the library's 16.16 positions and the peer's agree); the bilinear
    // blends are not, as the library meets the first and last cells of both.
    return measure(
        name, dst, [&] { vxl_object_method(dst.m, _vxl_sym_frommatrix, src.m, interp ? &rec : nullptr); },
        [&] { cv::resize(src.cv, dst.cv, dst.cv.size(), 0, 0, interp ? cv::INTER_LINEAR : cv::INTER_NEAREST); },
        copy_of(dst.info.size), !interp, type == elem::char_ ? 1 : 4);
}

result setall()
{
    mat dst(elem::char_, 1920, 1080);
    qor_atom v[4];
    for (int p = 0; p < 4; ++p)
        atom_setlong(v + p, 10 + p);
    const int64_t rows = dst.info.dim[1], row = dst.info.dimstride[1];
    return measure(
        "setall char", dst, [&] { vxl_object_method(dst.m, _vxl_sym_setall, (void *)4, v); },
        [&] { dst.cv.setTo(cv::Scalar(10, 11, 12, 13)); },
        // The plain store loop: one 32-bit cell at a time.
        [&] {
            const uint32_t cell = 10u | 11u << 8 | 12u << 16 | 13u << 24;
            for (int64_t y = 0; y < rows; ++y) {
                auto *r = reinterpret_cast<uint32_t *>(dst.data + y * row);
                for (int64_t x = 0; x < 1920; ++x)
                    r[x] = cell;
            }
        },
        true, 1);
}

} // namespace

int main(int argc, char **argv)
{
    const char *json = nullptr;
    if (!bench::json_argument(argc, argv, json))
        return 2;
    initialize();
    std::vector<result> results;
    results.push_back(conversion(elem::float32, elem::char_));
    results.push_back(conversion(elem::char_, elem::float32));
    for (elem type : {elem::char_, elem::float32})
        for (bool interp : {false, true}) {
            results.push_back(resample(type, 1280, 720, interp));
            results.push_back(resample(type, 3840, 2160, interp));
        }
    results.push_back(setall());

    std::printf("%-30s %8s %8s %8s %8s | %8s %8s %8s | %10s\n", "case", "vexil", "peer", "peer_mt", "bound", "v/peer",
                "v/peer_mt", "v/bound", "apart");
    for (const result &r : results) {
        std::printf("%-30s %8.2f %8.2f %8.2f %8.2f | %8.2f %8.2f %8.2f | ", r.name.c_str(), r.vexil, r.peer,
                    r.peer_threads, r.bound, r.vexil / r.peer, r.vexil / r.peer_threads, r.vexil / r.bound);
        if (r.apart < 0)
            std::printf("%10s\n", "-");
        else
            std::printf("%10lld\n", static_cast<long long>(r.apart));
    }
    std::printf("GB/s: destination bytes per second, median of 25 runs; vexil, peer and bound on one thread, peer_mt "
                "at the peer's default %d threads; peer: convertTo, resize or setTo; bound: memcpy of the "
                "destination's bytes, or for setall a plain store loop; apart: destination values unlike the peer's "
                "(conversions: the peer scales by a rounded 1/255 and rounds to char, where the library divides by 255 "
                "and truncates; -: the samples lie elsewhere)\n",
                cv::getNumThreads());

    std::vector<std::string> records;
    for (const result &r : results)
        records.push_back(bench::format("\"case\": \"%s\", \"vexil\": %.3f, \"peer\": %.3f, \"peer_threads\": %.3f, "
                                        "\"bound\": %.3f, \"apart\": %lld",
                                        r.name.c_str(), r.vexil, r.peer, r.peer_threads, r.bound,
                                        static_cast<long long>(r.apart)));
    if (json && !bench::write_json(json, records))
        return 1;
    return 0;
}
