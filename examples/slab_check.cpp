// Checks the PNG the slab example exported against the processor's
// reference of its shader: every cell of the source picture with the
// brightness, contrast and saturation given, within 1 per channel, alpha
// kept.
//   slab_check EXPORTED SOURCE BRIGHTNESS CONTRAST SATURATION
#include "brcosa_reference.hpp"

#include "png_cells.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The picture's cells as red, green, blue and alpha; empty when unreadable.
std::vector<unsigned char> read_rgba(const char *file, png_uint_32 &width, png_uint_32 &height)
{
    unsigned char *cells = png_cells(file, PNG_FORMAT_RGBA, &width, &height);
    if (!cells)
        return {};
    std::vector<unsigned char> rgba(cells, cells + size_t(width) * height * 4);
    std::free(cells);
    return rgba;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: slab_check EXPORTED SOURCE BRIGHTNESS CONTRAST SATURATION\n");
        return 2;
    }
    const brcosa::settings s{float(std::atof(argv[3])), float(std::atof(argv[4])), float(std::atof(argv[5]))};
    png_uint_32 w = 0, h = 0, sw = 0, sh = 0;
    const std::vector<unsigned char> got = read_rgba(argv[1], w, h), source = read_rgba(argv[2], sw, sh);
    if (got.empty() || source.empty())
        return 1;
    if (w != sw || h != sh) {
        std::fprintf(stderr, "%s: %ux%u, not %ux%u\n", argv[1], w, h, sw, sh);
        return 1;
    }
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const unsigned char *g = &got[i * 4], *c = &source[i * 4];
        const std::array<int, 3> want = brcosa::apply(s, {c[0], c[1], c[2]});
        for (int p = 0; p < 4; ++p) {
            const int expected = p < 3 ? want[size_t(p)] : c[3];
            if (std::abs(g[p] - expected) > 1) {
                std::fprintf(stderr, "%s: cell %zu channel %d is %d, not %d\n", argv[1], i, p, g[p], expected);
                return 1;
            }
        }
    }
    return 0;
}
