// Host objects of operator classes made by the host plug-ins, in a patcher,
// with every outlet wired to a recording inlet. The test operators
// "test_mop_N_M" have N inputs and M outputs and record their calculations.
#pragma once

#include "host/wrapped.hpp"
#include "plugins.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mopfix {

inline vxl_err &calc_result()
{
    static vxl_err e = VXL_ERR_NONE;
    return e;
}
inline long &calc_count()
{
    static long n = 0;
    return n;
}

// Runs once inside the next calculation, before it reads its lists.
inline std::function<void()> &calc_hook()
{
    static std::function<void()> f;
    return f;
}
// The sizes of the input and output lists of the last calculation to end.
inline std::pair<long, long> &calc_sizes()
{
    static std::pair<long, long> n;
    return n;
}

// The first input's first byte plus one, into every output's first byte.
inline vxl_err test_calc(void *, void *inputs, void *outputs)
{
    ++calc_count();
    if (auto hook = std::exchange(calc_hook(), nullptr))
        hook();
    calc_sizes() = {vxl_linklist_getsize(static_cast<qor_linklist *>(inputs)),
                    vxl_linklist_getsize(static_cast<qor_linklist *>(outputs))};
    if (calc_result())
        return calc_result();
    void *in = vxl_object_method(inputs, _vxl_sym_getindex, nullptr);
    unsigned char *src = nullptr;
    if (in)
        vxl_object_method(in, _vxl_sym_getdata, &src);
    for (long k = 0; k < vxl_linklist_getsize(static_cast<qor_linklist *>(outputs)); ++k) {
        unsigned char *dst = nullptr;
        vxl_object_method(vxl_linklist_getindex(static_cast<qor_linklist *>(outputs), k), _vxl_sym_getdata, &dst);
        if (dst)
            dst[0] = static_cast<unsigned char>(src ? src[0] + 1 : 0);
    }
    return VXL_ERR_NONE;
}

struct op {
    qor_object ob;
};

inline qor_class *&op_class_slot(int n, int m)
{
    static qor_class *c[4][4] = {};
    return c[n][m];
}

template <int N, int M> void *op_new() { return vxl_object_alloc(op_class_slot(N, M)); }

// "test_mop_N_M" and its host class "test.mop.N.M".
template <int N, int M> std::string op_host()
{
    const std::string lib = "test_mop_" + std::to_string(N) + "_" + std::to_string(M);
    if (!op_class_slot(N, M)) {
        qor_class *c = vxl_class_new(lib.c_str(), QOR_METHOD((op_new<N, M>)), nullptr, sizeof(op), 0);
        vxl_class_addadornment(c, vxl_object_new(_vxl_sym_vxl_mop, wrapped::P(N), wrapped::P(M)));
        vxl_class_addmethod(c, QOR_METHOD(test_calc), "matrix_calc", QOR_A_CANT, 0);
        vxl_class_register(c);
        op_class_slot(N, M) = c;
        qor_plugins_operator_class(lib.c_str());
    }
    std::string dotted = lib;
    for (char &ch : dotted)
        if (ch == '_')
            ch = '.';
    return dotted;
}

inline vxl_matrix_info info_of(void *m)
{
    vxl_matrix_info info;
    vxl_matrix_info_default(&info);
    vxl_object_method(m, _vxl_sym_getinfo, &info);
    return info;
}

inline void *new_matrix(long planes, const char *type, std::vector<int64_t> dims)
{
    vxl_matrix_info info;
    vxl_matrix_info_default(&info);
    info.planecount = planes;
    info.type = gensym(type);
    info.dimcount = int64_t(dims.size());
    for (size_t i = 0; i < dims.size(); ++i)
        info.dim[i] = dims[i];
    return vxl_object_new(_vxl_sym_vxl_matrix, &info);
}

inline unsigned char *bytes(void *m)
{
    unsigned char *d = nullptr;
    vxl_object_method(m, _vxl_sym_getdata, &d);
    return d;
}

class fixture : public wrapped::fixture {
protected:
    static void SetUpTestSuite()
    {
        wrapped::setup();
        qor_plugins_init();
    }
    void SetUp() override
    {
        wrapped::fixture::SetUp();
        calc_result() = VXL_ERR_NONE;
        calc_count() = 0;
        calc_hook() = nullptr;
    }
    void TearDown() override
    {
        for (void *m : registered)
            vxl_object_free(m);
        registered.clear();
        wrapped::fixture::TearDown();
        pump();
    }

    std::vector<void *> registered;

    // A box of the class, each outlet wired to its own recorder; heard()
    // keeps "OUTLET: message".
    void *box_of(const std::string &cls, std::vector<qor_atom> args = {})
    {
        void *b = patcher_newbox(patcher, gensym(cls.c_str()), long(args.size()), args.empty() ? nullptr : args.data());
        if (!b)
            return nullptr;
        void *x = box_getobject(b);
        box_for[x] = b;
        for (long k = 0; k < outlet_count(x); ++k) {
            void *rec = patcher_newbox(patcher, gensym("test.recorder"), 0, nullptr);
            patcher_connect(patcher, b, k, rec, 0);
            recorders.push_back(box_getobject(rec));
        }
        return x;
    }
    std::vector<void *> recorders;
    std::map<void *, void *> box_for;

    void *registered_matrix(const char *name, long planes, const char *type, std::vector<int64_t> dims)
    {
        void *m = vxl_object_register(new_matrix(planes, type, dims), gensym(name));
        registered.push_back(m);
        return m;
    }

    // "vxl_matrix NAME" into inlet `inlet` of x (0 the left inlet).
    // A right inlet hears it from a "vxl.matrix" box joined to the name.
    void matrix_in(void *x, const char *name, long inlet = 0)
    {
        qor_atom a = test::S(name);
        if (inlet == 0) {
            typedmess(x, _vxl_sym_vxl_matrix, 1, &a);
            return;
        }
        void *sender = patcher_newbox(patcher, gensym("vxl.matrix"), 1, &a);
        patcher_connect(patcher, sender, 0, box_for[x], inlet);
        typedmess(box_getobject(sender), gensym("bang"), 0, nullptr);
    }

    static vxl_mop *mop(void *x) { return static_cast<vxl_mop *>(qor_vxl_obex_adornment_get(x, _vxl_sym_vxl_mop)); }
    static vxl_mop_io *out(void *x, long n) { return qor_vxl_mop_getoutput(x, n); }
    static vxl_mop_io *in(void *x, long n) { return qor_vxl_mop_getinput(x, n); }
    static void set_attr(void *x, const char *name, std::vector<qor_atom> v)
    {
        qor_vxl_obex_attr_set(x, gensym(name), long(v.size()), v.data());
    }
};

} // namespace mopfix
