// What the engine's tests check movies and frames by: a message's answer
// [name, flag], the colour of an ARGB cell, and named matrices of the
// engine's movies.
#pragma once

#include "platform/ffmpeg/ffmpeg_movie_maker.hpp"
#include "support/atoms.hpp"
#include "support/matrix.hpp"

#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace test::ffmpeg {

// The answer [name, flag] of a message; flag -1 when there is none.
inline std::pair<std::string, long> answer_of(void *o, const char *message, std::vector<qor_atom> args)
{
    qor_atom rv{};
    object_method_typed(o, gensym(message), long(args.size()), args.data(), &rv);
    std::pair<std::string, long> answer{"", -1};
    if (auto *array = static_cast<qor_atomarray *>(atom_getobj(&rv))) {
        long n = 0;
        qor_atom *got = nullptr;
        atomarray_getatoms(array, &n, &got);
        if (n == 2)
            answer = {atom_getsym(got)->s_name, long(atom_getlong(got + 1))};
        object_free(array);
    }
    return answer;
}

// The colour of an ARGB cell.
inline rgb rgb_at(void *m, int64_t x, int64_t y)
{
    const vxl_matrix_info i = test::info_of(m);
    void *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    const auto *cell = static_cast<const unsigned char *>(d) + x * i.dimstride[0] + y * i.dimstride[1];
    return {cell[1], cell[2], cell[3]};
}

// Every cell of an ARGB matrix one opaque colour.
inline void fill(void *m, rgb c)
{
    const vxl_matrix_info i = test::info_of(m);
    void *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    for (int64_t y = 0; y < i.dim[1]; ++y)
        for (int64_t x = 0; x < i.dim[0]; ++x) {
            auto *cell = static_cast<unsigned char *>(d) + x * i.dimstride[0] + y * i.dimstride[1];
            cell[0] = 255, cell[1] = c.r, cell[2] = c.g, cell[3] = c.b;
        }
}

inline testing::AssertionResult near(rgb got, rgb want, int tolerance)
{
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got " << int(got.r) << " " << int(got.g) << " " << int(got.b) << ", want "
                                       << int(want.r) << " " << int(want.g) << " " << int(want.b);
}

// A named matrix of the engine's movies: the preference picks the engine.
class named_matrix {
public:
    explicit named_matrix(std::vector<qor_atom> args)
    {
        const qor_atom engine = test::S("ffmpeg");
        EXPECT_EQ(qor_preferences_set(gensym("videoengine"), 1, &engine), QOR_ERR_NONE);
        wrapper = object_new_typed(gensym("vexil"), gensym("vxl_matrix_wrapper"), long(args.size()), args.data());
        EXPECT_NE(wrapper, nullptr);
    }
    ~named_matrix()
    {
        object_free(wrapper);
        qor_preferences_set(gensym("videoengine"), 0, nullptr);
    }
    named_matrix(const named_matrix &) = delete;
    named_matrix &operator=(const named_matrix &) = delete;
    void *matrix() const { return object_method(wrapper, gensym("getmatrix")); }

    void *wrapper = nullptr;
};

} // namespace test::ffmpeg
