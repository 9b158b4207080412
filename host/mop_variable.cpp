// Variable inputs and outputs: host objects that change the number of their
// operator's inputs and outputs after creation, and the one message handler
// through which any io, whatever its number, is named, queried and set by
// words of the form [get]in<n>_<attribute> and [get]out<n>_<attribute>.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "host/mop.hpp"
#include "vexil/error.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/qor_mop.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vxl::mop;

using vxl::as_arg;

// Beyond these the host has no inlet or outlet to give: the left inlet is
// input 1, and the dumpout takes one outlet.
constexpr long max_inputs = QOR_MAX_PROXIES + 1;
constexpr long max_outputs = QOR_MAX_OUTLETS - 1;

#define MOP_VARIABLE_SYMBOLS(S, T) S(addinputs) S(addoutputs)
VXL_SYMBOLS(syms, MOP_VARIABLE_SYMBOLS);

void remove_last_input(void *x, vxl_mop *mop)
{
    const long k = long(mop->inputcount);
    vxl_mop_io *io = io_at(mop, true, k);
    if (k == 1 && io) {
        // Input 1 only ever refers to the incoming matrix, which is not ours.
        set_io_matrix(io, nullptr);
        io->matrixname = _vxl_sym_nothing;
    } else {
        release_io_matrix(x, io);
    }
    vxl_mop_input_deletetail(mop);
    // Input 1 is the left inlet, which stays.
    if (k > 1)
        qor_vxl_obex_proxy_deletetail(x);
}

void remove_last_output(void *x, vxl_mop *mop)
{
    const long k = long(mop->outputcount);
    release_io_matrix(x, io_at(mop, false, k));
    vxl_mop_output_deletetail(mop);
    qor_outlet *o = outlet_nth(x, k - 1);
    if (o && o != qor_vxl_obex_dumpout_get(x))
        outlet_delete(o);
}

// A get: the answer leaves the dumpout under the bare attribute word.
vxl_err answer_get(void *x, vxl_mop_io *io, qor_symbol *attr)
{
    std::vector<qor_atom> out;
    {
        std::lock_guard<std::recursive_mutex> g(lock_of(x));
        if (attr == _vxl_sym_name) {
            qor_atom a;
            atom_setsym(&a, io->matrixname ? io->matrixname : _vxl_sym_nothing);
            out.push_back(a);
        } else {
            if (!io->matrix)
                return VXL_ERR_NONE;
            // Built to its full length: the word comes from a message.
            qor_symbol *getter = gensym(("get" + std::string(attr->s_name)).c_str());
            // Nothing answers for a word the matrix does not know.
            if (!vxl_object_attr_get(io->matrix, attr) && !vxl_object_getmethod(io->matrix, getter))
                return VXL_ERR_NONE;
            long count = 0;
            qor_atom *atoms = nullptr;
            const vxl_err err = as_err(vxl_object_method(io->matrix, getter, &count, &atoms));
            if (!err && atoms && count > 0)
                out.assign(atoms, atoms + count);
            if (atoms)
                vxl_freebytes(atoms, std::max(count, 0L) * long(sizeof(qor_atom)));
            if (err)
                return VXL_ERR_NONE;
        }
    }
    if (auto *dump = static_cast<qor_outlet *>(qor_vxl_obex_dumpout_get(x)))
        outlet_anything(dump, attr, long(out.size()), out.empty() ? nullptr : out.data());
    return VXL_ERR_NONE;
}

vxl_err set_by_word(void *x, vxl_mop_io *io, qor_symbol *word, qor_symbol *attr, long argc, qor_atom *argv)
{
    if (attr == _vxl_sym_name)
        return bind_by_word(x, word, argc, argv);
    std::lock_guard<std::recursive_mutex> g(lock_of(x));
    field f;
    if (!io->matrix || !field_of(attr, f))
        return VXL_ERR_NONE;
    vxl_matrix_info value;
    if (!read_field(f, argc, argv, value))
        return VXL_ERR_GENERIC;
    set_io_field(io, f, value);
    return VXL_ERR_NONE;
}

} // namespace

extern "C" {

VXL_API vxl_err qor_vxl_mop_variable_addinputs(void *x, long count)
{
    vxl_mop *mop = mop_of(x);
    if (!mop)
        return VXL_ERR_INVALID_PTR;
    return as_err(vxl_object_method(mop, syms().addinputs, as_arg(count)));
}

VXL_API vxl_err qor_vxl_mop_variable_addoutputs(void *x, long count)
{
    vxl_mop *mop = mop_of(x);
    if (!mop)
        return VXL_ERR_INVALID_PTR;
    return as_err(vxl_object_method(mop, syms().addoutputs, as_arg(count)));
}

VXL_API vxl_err qor_vxl_mop_inputs_resize(void *x, long count)
{
    return vxl::guarded_err([&]() -> vxl_err {
        vxl_mop *mop = mop_of(x);
        if (!mop)
            return VXL_ERR_INVALID_PTR;
        count = std::max(count, 0L);
        if (count > max_inputs)
            return VXL_ERR_GENERIC;
        std::lock_guard<std::recursive_mutex> g(lock_of(x));
        while (mop->inputcount > count)
            remove_last_input(x, mop);
        // A description made with a negative count has no inputs yet.
        for (long k = std::max(long(mop->inputcount), 0L) + 1; k <= count; ++k) {
            if (k > 1)
                qor_vxl_obex_proxy_append(x, k - 1);
            if (vxl_err e = qor_vxl_mop_variable_addinputs(x, 1))
                return e;
            if (vxl_mop_io *io = io_at(mop, true, k); io && k == 1)
                io->matrixname = _vxl_sym_nothing;
            else
                make_io_matrix(x, io);
        }
        return VXL_ERR_NONE;
    });
}

VXL_API vxl_err qor_vxl_mop_outputs_resize(void *x, long count)
{
    return vxl::guarded_err([&]() -> vxl_err {
        vxl_mop *mop = mop_of(x);
        if (!mop)
            return VXL_ERR_INVALID_PTR;
        count = std::max(count, 0L);
        if (count > max_outputs)
            return VXL_ERR_GENERIC;
        std::lock_guard<std::recursive_mutex> g(lock_of(x));
        while (mop->outputcount > count)
            remove_last_output(x, mop);
        if (mop->outputcount == count)
            return VXL_ERR_NONE;
        // The dumpout goes and comes back, so that it stays the rightmost; an
        // object without one keeps every outlet it has.
        auto *dumpout = static_cast<qor_outlet *>(qor_vxl_obex_dumpout_get(x));
        if (const long n = outlet_count(x); dumpout && n > 0 && outlet_nth(x, n - 1) == dumpout)
            outlet_delete(dumpout);
        qor_vxl_obex_dumpout_set(x, nullptr);
        vxl_err err = VXL_ERR_NONE;
        for (long k = std::max(long(mop->outputcount), 0L) + 1; k <= count && !err; ++k) {
            err = qor_vxl_mop_variable_addoutputs(x, 1);
            if (!err) {
                qor_vxl_mop_matrixout_append(x, k - 1);
                make_io_matrix(x, io_at(mop, false, k));
            }
        }
        qor_vxl_obex_dumpout_set(x, outlet_append(x, nullptr, nullptr));
        return err;
    });
}

VXL_API vxl_err qor_vxl_mop_matrixout_append(void *x, long index)
{
    vxl_mop *mop = mop_of(x);
    if (!mop)
        return VXL_ERR_GENERIC;
    if (index >= 0 && index < mop->outputcount)
        if (vxl_mop_io *io = io_at(mop, false, index + 1))
            qor_vxl_mop_io_setoutlet(io, outlet_append(x, _vxl_sym_vxl_matrix, _vxl_sym_vxl_matrix));
    return VXL_ERR_NONE;
}

VXL_API vxl_err qor_vxl_mop_variable_parse_sym(qor_symbol *s, qor_symbol **attr, long *set)
{
    if (!s || !attr || !set)
        return VXL_ERR_INVALID_PTR;
    const char *w = s->s_name;
    *set = std::strncmp(w, "get", 3) == 0 ? 0 : 1;
    const char *underscore = w[0] ? std::strchr(w + 1, '_') : nullptr;
    if (!underscore)
        return VXL_ERR_GENERIC;
    *attr = gensym(underscore + 1);
    return VXL_ERR_NONE;
}

VXL_API vxl_err qor_vxl_mop_variable_anything(void *x, qor_symbol *s, long argc, qor_atom *argv)
{
    return vxl::guarded_err([&]() -> vxl_err {
        vxl_mop *mop = mop_of(x);
        if (!mop)
            return VXL_ERR_INVALID_PTR;
        qor_symbol *attr = nullptr;
        long set = 1;
        if (vxl_err e = qor_vxl_mop_variable_parse_sym(s, &attr, &set))
            return e;
        qor_symbol *word = set ? s : gensym(s->s_name + 3);
        long kind = 0, number = 0;
        qor_vxl_mop_parse_name(word, &kind, &number);
        if (number == 0)
            return VXL_ERR_GENERIC;
        vxl_mop_io *io = named_io(mop, word);
        if (!io)
            return VXL_ERR_NONE;
        return set ? set_by_word(x, io, word, attr, argc, argv) : answer_get(x, io, attr);
    });
}

} // extern "C"
