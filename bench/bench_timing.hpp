// What the benchmarks that print their own tables share: medians of passes
// that take turns, their one option and its JSON records.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Median seconds of each pass over `runs` rounds after `warmups`. The passes
// take turns, so that a change of load on the machine meets all of them alike.
inline std::vector<double> median_seconds(const std::vector<std::function<void()>> &passes, int warmups = 5,
                                          int runs = 25)
{
    for (int i = 0; i < warmups; ++i)
        for (const auto &pass : passes)
            pass();
    std::vector<std::vector<double>> t(passes.size());
    for (int i = 0; i < runs; ++i) {
        for (size_t k = 0; k < passes.size(); ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            passes[k]();
            t[k].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::vector<double> medians;
    for (std::vector<double> &v : t) {
        std::sort(v.begin(), v.end());
        medians.push_back(v[v.size() / 2]);
    }
    return medians;
}

// The arguments of a benchmark that takes only "--json FILE": false, after
// the usage line, for any other; json stays null without the option.
inline bool json_argument(int argc, char **argv, const char *&json)
{
    json = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            json = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--json FILE]\n", argv[0]);
            return false;
        }
    }
    return true;
}

// Writes the records, each the inside of one JSON object, as a JSON array;
// false, after saying why, when the file cannot be written.
inline bool write_json(const char *path, const std::vector<std::string> &records)
{
    FILE *out = std::fopen(path, "w");
    if (!out) {
        std::perror(path);
        return false;
    }
    std::fprintf(out, "[\n");
    for (size_t i = 0; i < records.size(); ++i)
        std::fprintf(out, "  {%s}%s\n", records[i].c_str(), i + 1 < records.size() ? "," : "");
    std::fprintf(out, "]\n");
    return std::fclose(out) == 0;
}

// printf into a string.
template <class... A> std::string format(const char *f, A... a)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, f, a...);
    return buffer;
}

} // namespace bench
