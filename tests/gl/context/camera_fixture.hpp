// What the camera, render-target and projection tests share: cameras made
// and freed per test, attribute read-backs and answers read from atom arrays.
#pragma once

#include "ob3d_classes.hpp"
#include "support/atoms.hpp"
#include "support/console_capture.hpp"
#include "support/gl_standins.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <string>
#include <vector>

namespace test {

// Provides a base fixture that makes cameras, keeps a list of them and frees those still listed in
// reverse order. The queue is pumped at both ends of a test, so deferred work does not run in the
// next one. Static helpers set and read attributes, size a destination and turn answer atoms into
// vectors.
inline qor_symbol *sym(const char *s)
{
    return gensym(s);
}

class camera_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        initialize();
        qor_queue_pump();
    }
    void TearDown() override
    {
        for (auto it = cameras_.rbegin(); it != cameras_.rend(); ++it)
            vxl_object_free(*it);
        qor_queue_pump();
    }
    vxl_gl_camera *camera(const char *context = "")
    {
        auto *c = static_cast<vxl_gl_camera *>(vxl_object_new(sym("vxl_gl_camera"), sym(context)));
        EXPECT_NE(c, nullptr);
        // A null is not listed, so TearDown has only real cameras to free; the caller still gets
        // the null.
        if (c)
            cameras_.push_back(c);
        return c;
    }
    void free_camera(void *c)
    {
        // Off the list first, or TearDown would free the camera a second time.
        std::erase(cameras_, c);
        vxl_object_free(c);
    }
    static void set(void *o, const char *attr, std::vector<qor_atom> v) { set_attr(o, attr, std::move(v)); }
    static std::vector<float> floats(void *o, const char *attr) { return attr_floats(o, attr); }
    static std::vector<long> longs(void *o, const char *attr) { return attr_longs(o, attr); }
    // Destination size and a fresh viewport computation.
    static void dest(vxl_gl_camera *c, long w, long h)
    {
        ob3d_dest_dim_set(c->ob3d, w, h);
        vxl_object_method(c, sym("calc_viewport"));
    }
    // The atoms of an answer atom holding an atom array, which is freed.
    static std::vector<qor_atom> answer_atoms(qor_atom &rv)
    {
        std::vector<qor_atom> out;
        // An answer that holds no object, such as an rv left zeroed, gives an empty vector.
        if (rv.a_type != QOR_A_OBJ)
            return out;
        long n = 0;
        qor_atom *a = nullptr;
        atomarray_getatoms(static_cast<qor_atomarray *>(rv.a_w.w_obj), &n, &a);
        // The atoms are copied before their array is freed. Afterwards rv still names that array,
        // so an answer can be read only once.
        out.assign(a, a + n);
        object_free(rv.a_w.w_obj);
        return out;
    }
    static std::vector<float> answer(qor_atom &rv)
    {
        std::vector<float> out;
        for (const qor_atom &a : answer_atoms(rv))
            out.push_back(float(atom_getfloat(&a)));
        return out;
    }
    static bool all_finite(const float *v, int n)
    {
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(v[i]))
                return false;
        return true;
    }
    console_capture console;

private:
    std::vector<void *> cameras_;
};

} // namespace test
