// What the export tests share: the patcher whose texts are golden, the
// golden files, console lines looked up by a part, and a file size limit
// that makes writes fail part way.
#pragma once

#include "support/console_capture.hpp"

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/resource.h>

namespace zegtest {

// Two inputs, a bounded parameter, one of three values with an upper bound
// only, coordinates and a second output.
inline constexpr char blend_patcher[] =
    "zegpat 1\n"
    "in a\n"
    "in b\n"
    "param gain 0.5 min 0 max 2\n"
    "param tint 1 0.5 0.25 max 1\n"
    "out o = mix(a, b, gain) * tint + step(0.5, normx) * 0.125 - celly / dimy\n"
    "out mask = a > b && !(b == 0) ? pow(abs(a - b), 2) : -fract(a) % 0.3\n";

inline std::string golden(const std::string &file)
{
    std::ifstream in(std::string(VEXIL_GOLDEN_DIR) + "/" + file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool said(const test::console_capture &c, const std::string &part)
{
    for (const test::console_line &l : c.lines)
        if (l.text.find(part) != std::string::npos)
            return true;
    return false;
}

// Files of this process stop at a size for the life of the object: a write
// past it fails (and raises no signal) after a part was written.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = saved_;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    file_size_limit(const file_size_limit &) = delete;
    file_size_limit &operator=(const file_size_limit &) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

} // namespace zegtest
