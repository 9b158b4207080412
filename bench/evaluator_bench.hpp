// A 1920x1080 matrix and a functor evaluator over it, for the benchmarks
// that measure the evaluator against plain loops.
#pragma once

#include "vexil/vexil.h"

#include <cstdint>

namespace bench {

constexpr int64_t width = 1920, height = 1080;

// Owns m and frees it on destruction, so the benchmark cases share one through shared_ptr instead
// of copying it.
struct matrix {
    void *m = nullptr;
    vxl_matrix_info info{};
    char *data = nullptr;

    matrix(const char *type, int64_t planes, bool with_data = true)
    {
        initialize();
        vxl_matrix_info i;
        vxl_matrix_info_default(&i);
        i.type = gensym(type);
        i.planecount = planes;
        i.dim[0] = width;
        i.dim[1] = height;
        m = vxl_matrix_new(&i);
        // Without data the matrix still has its type, planes and dimensions, which is how the
        // functor benchmark makes the inputs of its coordinate mode cases.
        if (!with_data)
            vxl_object_method(m, gensym("freedata"));
        // Asked of the finished matrix, since the loops step from row to row by info.dimstride[1],
        // which the request in i doesn't settle.
        vxl_object_method(m, _vxl_sym_getinfo, &info);
        vxl_object_method(m, _vxl_sym_getdata, &data);
    }
    ~matrix() { vxl_object_free(m); }
};

struct evaluator {
    void *ev;
    explicit evaluator(const char *basis, const char *precision, double align)
    {
        initialize();
        ev = vxl_object_new(gensym("vxl_functor_evaluate"));
        qor_atom a;
        atom_setsym(&a, gensym(basis));
        object_attr_setvalueof(ev, gensym("basis"), 1, &a);
        atom_setsym(&a, gensym(precision));
        object_attr_setvalueof(ev, gensym("precision"), 1, &a);
        atom_setfloat(&a, align);
        object_attr_setvalueof(ev, gensym("align"), 1, &a);
    }
    ~evaluator() { vxl_object_free(ev); }
    // Names "basis" to setattr without a value, which marks the evaluator as changed. Called
    // before each timed run, it makes coordinate mode compute its values again rather than reuse
    // those of the last run.
    void touch()
    {
        qor_atom args[1];
        atom_setsym(args, gensym("basis"));
        object_method_typed(ev, gensym("setattr"), 1, args, nullptr);
    }
    void run(void *in, void *out) { vxl_object_method(ev, _vxl_sym_matrix_calc, in, out); }
};

} // namespace bench
