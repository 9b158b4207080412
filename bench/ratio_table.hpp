// A table of cases that each time the library against a plain loop of the
// same work, taking turns, and print the ratio: the loop's time over the
// library's, so that 1 is the loop's speed. Each case's results are compared
// first; a case whose results differ is reported and not timed.
#pragma once

#include "bench/bench_timing.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct ratio_case {
    std::string name;
    std::function<void()> library, loop;
    std::function<bool()> same; // whether the two computed the same values
    double goal = 0;            // the ratio the case should reach; 0 for none
};

// How many times a pass runs per timing so that one timing takes about
// 2 ms: single evaluations are too short to time alone.
inline int repeats_for(const std::function<void()> &pass)
{
    const auto t0 = std::chrono::steady_clock::now();
    pass();
    const double once = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return once >= 2e-3 ? 1 : int(2e-3 / (once > 1e-9 ? once : 1e-9)) + 1;
}

// Runs every case, prints the table, writes the JSON records when json is
// not null; 1 when a case's results differ or the file cannot be written.
inline int print_ratio_table(const char *title, const std::vector<ratio_case> &cases, const char *json)
{
    std::printf("%s\n%-44s %11s %11s %7s %5s\n", title, "case", "library ms", "loop ms", "ratio", "goal");
    std::vector<std::string> records;
    int status = 0;
    for (const ratio_case &c : cases) {
        if (!c.same()) {
            std::printf("%-44s the loop's values differ from the library's\n", c.name.c_str());
            status = 1;
            continue;
        }
        const int n = repeats_for(c.library);
        auto repeated = [n](const std::function<void()> &pass) {
            return [n, &pass] {
                for (int i = 0; i < n; ++i)
                    pass();
            };
        };
        const std::vector<double> t = median_seconds({repeated(c.library), repeated(c.loop)});
        const double lib = t[0] / n * 1e3, loop = t[1] / n * 1e3, ratio = t[1] / t[0];
        std::printf("%-44s %11.4f %11.4f %7.2f ", c.name.c_str(), lib, loop, ratio);
        if (c.goal > 0)
            std::printf("%5.2f%s\n", c.goal, ratio < c.goal ? "  missed" : "");
        else
            std::printf("%5s\n", "-");
        records.push_back(
            format("\"case\": \"%s\", \"library_ms\": %.6f, \"loop_ms\": %.6f, \"ratio\": %.4f, \"goal\": %.2f",
                   c.name.c_str(), lib, loop, ratio, c.goal));
    }
    std::printf("times: medians of 25 turns after 5 warm-up turns; ratio: loop time over library time\n");
    if (json && !write_json(json, records))
        status = 1;
    return status;
}

// The main function of a benchmark that is one table, with the options
// "--json FILE" and "--only TEXT" (the cases whose names hold the text); the
// cases are made once the arguments are read.
inline int ratio_main(int argc, char **argv, const char *title, const std::function<std::vector<ratio_case>()> &cases)
{
    const char *json = nullptr, *only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0 && i + 1 < argc) {
            json = argv[++i];
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--json FILE] [--only TEXT]\n", argv[0]);
            return 2;
        }
    }
    std::vector<ratio_case> chosen;
    for (ratio_case &c : cases())
        if (!only || c.name.find(only) != std::string::npos)
            chosen.push_back(std::move(c));
    return print_ratio_table(title, chosen, json);
}

} // namespace bench
