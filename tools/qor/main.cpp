// qor: the main job. `qor run FILE.qorpat [--out DIR]` runs a patch and
// writes its exports under DIR (the current folder by default).
#include "patch.hpp"

#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    const std::string usage = "usage: qor run FILE.qorpat [--out DIR]\n";
    if (argc < 3 || std::string(argv[1]) != "run") {
        std::cerr << usage;
        return 2;
    }
    std::string file = argv[2], outdir = ".";
    for (int i = 3; i < argc; ++i) {
        if (std::string(argv[i]) == "--out" && i + 1 < argc) {
            outdir = argv[++i];
        } else {
            std::cerr << usage;
            return 2;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(outdir, ec);
    const auto full = std::filesystem::absolute(outdir, ec);
    if (ec || !std::filesystem::is_directory(full)) {
        std::cerr << "qor: cannot use the output folder " << outdir << '\n';
        return 2;
    }
    return qor_tool::run_file(file, full.string(), std::cout, std::cerr);
}
