// A PNG the runner wrote, read back through the library as ARGB cells.
#pragma once

#include "support/atoms.hpp"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace test {

// Its cells, row 0 at the top.
struct image {
    int64_t width = 0, height = 0;
    std::vector<unsigned char> argb;
    std::array<int, 4> at(int64_t x, int64_t y) const
    {
        const unsigned char *c = argb.data() + (y * width + x) * 4;
        return {c[0], c[1], c[2], c[3]};
    }
    // The largest difference of a cell's value from the other image's (each
    // pass through a file may move a value by 1); 256 for another size.
    int difference(const image &o) const
    {
        if (width != o.width || height != o.height || argb.size() != o.argb.size() || argb.empty())
            return 256;
        int most = 0;
        for (size_t i = 0; i < argb.size(); ++i)
            most = std::max(most, std::abs(int(argb[i]) - int(o.argb[i])));
        return most;
    }
};

inline image read_png(const std::string &file)
{
    initialize();
    image im;
    vxl_matrix_info info;
    vxl_matrix_info_default(&info);
    void *m = vxl_object_new(_vxl_sym_vxl_matrix, &info);
    qor_atom name = S(file.c_str()), rv;
    const auto err = vxl_err(intptr_t(
        vxl_object_method(m, gensym("importmovie_as_surface"), reinterpret_cast<void *>(1L), &name, &rv)));
    EXPECT_EQ(err, VXL_ERR_NONE) << file;
    vxl_object_method(m, _vxl_sym_getinfo, &info);
    unsigned char *data = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &data);
    if (!err && data) {
        im.width = info.dim[0];
        im.height = info.dim[1];
        for (int64_t y = 0; y < im.height; ++y)
            im.argb.insert(im.argb.end(), data + y * info.dimstride[1], data + y * info.dimstride[1] + im.width * 4);
    }
    vxl_object_free(m);
    return im;
}

} // namespace test
