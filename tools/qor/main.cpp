// qor: the main job. `qor run FILE.qorpat [--out DIR]` runs a patch and
// writes its files under DIR (the current folder by default).
#include "patch.hpp"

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
    return qor_tool::run_file(file, outdir, std::cout, std::cerr);
}
