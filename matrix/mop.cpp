// The matrix-operator description and its inputs and outputs: the limits an
// operator puts on its matrices and the procedures that adapt incoming ones.
#include "vexil/mop.h"
#include "core/class_spec.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/linklist.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Registers two classes: an io holds the limits for one matrix, and a mop owns two linked lists of
// ios, one for inputs and one for outputs. The restrict methods edit a matrix info in place until
// it fits; vxl_mop_ioproc_copy_adapt runs them in turn before it resizes the io's matrix and
// copies into it. Most mop helpers take an inputs flag that selects the list and its count, so one
// body serves both sides. The count is stored apart from the list and has to change along with it.
// vxl_mop_init must run before any object is made, because the constructors allocate from its
// class pointers.
constexpr int64_t max_dims = VXL_MATRIX_MAX_DIMCOUNT;
constexpr int64_t max_types = VXL_MOP_MAX_TYPES;

qor_class *io_class = nullptr;
qor_class *mop_class = nullptr;

// ---- vxl_mop_io ----

void *io_new()
{
    auto *io = static_cast<vxl_mop_io *>(vxl_object_alloc(io_class));
    if (!io)
        return nullptr;
    io->ioname = gensym("io");
    // The first entry has a second role: io_restrict_type falls back to it when the io has no
    // matrix. typecount must match the number of slots filled here.
    io->types[0] = _vxl_sym_char;
    io->types[1] = _vxl_sym_long;
    io->types[2] = _vxl_sym_float32;
    io->types[3] = _vxl_sym_float64;
    io->typecount = 4;
    io->mindimcount = 1;
    io->maxdimcount = max_dims;
    io->minplanecount = 1;
    io->maxplanecount = VXL_MATRIX_MAX_PLANECOUNT;
    io->typelink = io->dimlink = io->planelink = 1;
    return io;
}

// Everything after the object header, so that a copy keeps its own header.
template <class T> void copy_fields(T *to, const T *from, size_t first)
{
    // A plain byte copy from offset first to the end of T. Pointers are copied as they are, so
    // both objects then refer to the same targets, and T must not have members that need a copy
    // constructor.
    std::memcpy(reinterpret_cast<char *>(to) + first, reinterpret_cast<const char *>(from) + first,
                sizeof(T) - first);
}

vxl_mop_io *io_newcopy(vxl_mop_io *io)
{
    auto *copy = static_cast<vxl_mop_io *>(vxl_object_alloc(io_class));
    // The copy refers to the same matrix and special data as the original; neither io owns them.
    if (copy)
        copy_fields(copy, io, offsetof(vxl_mop_io, special));
    return copy;
}

// VXL_ERR_GENERIC means here that the type had to be replaced, not that the call failed; the two
// restrict methods below use it the same way.
vxl_err io_restrict_type(vxl_mop_io *io, vxl_matrix_info *info)
{
    if (!io || !info)
        return VXL_ERR_INVALID_PTR;
    // typecount is bounded so that a larger stored value can't carry the loop past the types
    // array. With a count of 0 no type matches and the fallback is taken.
    const int64_t n = std::min(io->typecount, max_types);
    for (int64_t i = 0; i < n; ++i)
        if (info->type == io->types[i])
            return VXL_ERR_NONE;
    // The current matrix's type is taken even when it is not allowed.
    info->type = io->matrix ? vxl_attr_getsym(io->matrix, _vxl_sym_type) : io->types[0];
    return VXL_ERR_GENERIC;
}

vxl_err io_restrict_planecount(vxl_mop_io *io, vxl_matrix_info *info)
{
    if (!io || !info)
        return VXL_ERR_INVALID_PTR;
    int64_t p = info->planecount;
    if (io->minplanecount <= p && p <= io->maxplanecount)
        return VXL_ERR_NONE;
    // Moves the count to the nearer limit: with limits 1 and 4, 7 becomes 4 and 0 becomes 1. With
    // both limits 0, a count of 3 first becomes 0 and is then lifted to 1.
    p = p > io->minplanecount ? std::min(p, io->maxplanecount) : io->minplanecount;
    // A limit below 1 must not leave a matrix without planes.
    info->planecount = std::max<int64_t>(p, 1);
    return VXL_ERR_GENERIC;
}

vxl_err io_restrict_dim(vxl_mop_io *io, vxl_matrix_info *info)
{
    if (!io || !info)
        return VXL_ERR_INVALID_PTR;
    vxl_err r = VXL_ERR_NONE;
    // The dimension-count limits are at most 32, whatever was stored.
    const int64_t mincount = std::min(io->mindimcount, max_dims);
    const int64_t maxcount = std::min(io->maxdimcount, max_dims);
    // A stored count limit of 0 means no limit. With a minimum of 2, a one-dimensional matrix of
    // 320 cells becomes 320 by 1: added dimensions get size 1, so the number of cells stays the
    // same.
    if (mincount != 0 && info->dimcount < mincount) {
        // A negative dimcount starts at 0, so the index never falls before the array.
        for (int64_t i = std::max<int64_t>(info->dimcount, 0); i < mincount; ++i)
            info->dim[i] = 1;
        info->dimcount = mincount;
        r = VXL_ERR_GENERIC;
    } else if (maxcount != 0 && info->dimcount > maxcount) {
        info->dimcount = maxcount;
        r = VXL_ERR_GENERIC;
    }
    // Runs after the count is settled, so a dimension just added with size 1 can still be raised
    // to its own minimum. It covers the slots beyond dimcount too, and a change there also gives
    // VXL_ERR_GENERIC. A limit of 0 is skipped; a maximum of 640 turns 1920 into 640.
    for (int64_t i = 0; i < max_dims; ++i) {
        if (io->mindim[i] != 0 && info->dim[i] < io->mindim[i]) {
            info->dim[i] = io->mindim[i];
            r = VXL_ERR_GENERIC;
        } else if (io->maxdim[i] != 0 && info->dim[i] > io->maxdim[i]) {
            info->dim[i] = io->maxdim[i];
            r = VXL_ERR_GENERIC;
        }
    }
    return r;
}

// The pointer is only stored and handed back; nothing here reads or frees what it points to.
vxl_err io_special(vxl_mop_io *io, void *p)
{
    io->special = p;
    return VXL_ERR_NONE;
}

void *io_getspecial(vxl_mop_io *io)
{
    return io->special;
}

void *io_decorator(vxl_mop_io *io)
{
    return io ? io->matrix : nullptr;
}

// Just the pointer is kept. The io doesn't free the matrix, so its owner must keep it alive while
// the io is in use.
vxl_err io_matrix(vxl_mop_io *io, void *m)
{
    io->matrix = m;
    return VXL_ERR_NONE;
}

void *io_getmatrix(vxl_mop_io *io)
{
    return io->matrix;
}

// Null is a valid value: vxl_mop_ioproc_tosym reports it as "resamp".
vxl_err io_ioproc(vxl_mop_io *io, vxl_mop_ioproc_fn proc)
{
    io->ioproc = proc;
    return VXL_ERR_NONE;
}

void *io_getioproc(vxl_mop_io *io)
{
    // The message interface returns plain pointers, so a caller has to cast this back to
    // vxl_mop_ioproc_fn before calling it.
    return reinterpret_cast<void *>(io->ioproc);
}

// ---- vxl_mop ----

qor_linklist *list_of(vxl_mop *mop, bool inputs)
{
    return inputs ? mop->inputlist : mop->outputlist;
}

// Returns a reference, so that mop_add and deletetail change the field in the mop itself.
int64_t &count_of(vxl_mop *mop, bool inputs)
{
    return inputs ? mop->inputcount : mop->outputcount;
}

// The index starts at 0 here, while the public getters and the nolink functions count from 1 and
// subtract one before they call this.
vxl_mop_io *io_at(vxl_mop *mop, bool inputs, int64_t index)
{
    return static_cast<vxl_mop_io *>(vxl_linklist_getindex(list_of(mop, inputs), long(index)));
}

// "in" or "out" for the first, then with the number: "in2", "out3".
qor_symbol *io_name(bool inputs, int64_t k)
{
    const char *stem = inputs ? "in" : "out";
    if (k == 1)
        return gensym(stem);
    // 32 bytes are enough: at most 3 for the stem, 20 for a signed 64-bit number and 1 for the
    // end.
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld", stem, static_cast<long long>(k));
    return gensym(text);
}

// Appends n named ios numbered from first on; false when one cannot be made.
bool append_ios(vxl_mop *mop, bool inputs, int64_t first, int64_t n)
{
    // With n below 1 nothing is made and the result is true. Ios appended before a failure stay in
    // the list, which owns them from then on, and the count is left to the caller.
    for (int64_t i = 0; i < n; ++i) {
        void *io = vxl_object_new(vxl_class_nameget(io_class));
        if (!io)
            return false;
        if (vxl_linklist_append(list_of(mop, inputs), io) < 0) {
            // The list didn't take this io, so nothing else would free it.
            vxl_object_free(io);
            return false;
        }
        // The sum is formed unsigned, because signed overflow would be undefined behaviour.
        vxl_attr_setsym(io, _vxl_sym_ioname, io_name(inputs, int64_t(uint64_t(first) + uint64_t(i))));
    }
    return true;
}

// Visits the inputs first, then the outputs. It follows the stored count rather than the list's
// size, so an index that yields no io is skipped.
template <class F> void for_each_io(vxl_mop *mop, F f)
{
    for (bool inputs : {true, false})
        for (int64_t k = 0; k < count_of(mop, inputs); ++k)
            if (vxl_mop_io *io = io_at(mop, inputs, k))
                f(io);
}

void *mop_new(intptr_t inputs, intptr_t outputs)
{
    auto *mop = static_cast<vxl_mop *>(vxl_object_alloc(mop_class));
    if (!mop)
        return nullptr;
    mop->inputcount = inputs;
    mop->outputcount = outputs;
    mop->inputlist = static_cast<qor_linklist *>(vxl_object_new(_vxl_sym_vxl_linklist));
    mop->outputlist = static_cast<qor_linklist *>(vxl_object_new(_vxl_sym_vxl_linklist));
    mop->caninplace = mop->adapt = mop->outputmode = 1;
    // The lists are tested before append_ios uses them. On any failure vxl_object_free runs
    // mop_free, which takes the ios already made along with the lists.
    if (!mop->inputlist || !mop->outputlist || !append_ios(mop, true, 1, inputs) ||
        !append_ios(mop, false, 1, outputs)) {
        vxl_object_free(mop);
        return nullptr;
    }
    return mop;
}

// Freeing a list frees the inputs or outputs it holds.
vxl_err mop_free(vxl_mop *mop)
{
    // A list can be null here when mop_new or mop_newcopy gives up on a half-built mop.
    if (mop->inputlist)
        vxl_object_free(mop->inputlist);
    if (mop->outputlist)
        vxl_object_free(mop->outputlist);
    return VXL_ERR_NONE;
}

// The mop only supplies the arguments: o receives the input list and the output list in its own
// matrix_calc.
void *mop_matrix_calc(vxl_mop *mop, void *o)
{
    return vxl_object_method(o, _vxl_sym_matrix_calc, mop->inputlist, mop->outputlist);
}

void *mop_get(vxl_mop *mop, bool inputs, intptr_t n)
{
    // Numbers start at 1, so getinput 1 reads index 0, and 0 or less gives null.
    if (n < 1 || !list_of(mop, inputs))
        return nullptr;
    return io_at(mop, inputs, n - 1);
}

void *mop_getinput(vxl_mop *mop, intptr_t n)
{
    return mop_get(mop, true, n);
}

void *mop_getoutput(vxl_mop *mop, intptr_t n)
{
    return mop_get(mop, false, n);
}

void *mop_getinputlist(vxl_mop *mop)
{
    return mop ? mop->inputlist : nullptr;
}

void *mop_getoutputlist(vxl_mop *mop)
{
    return mop ? mop->outputlist : nullptr;
}

vxl_err mop_special(vxl_mop *mop, void *p)
{
    mop->special = p;
    return VXL_ERR_NONE;
}

void *mop_getspecial(vxl_mop *mop)
{
    return mop->special;
}

void *mop_newcopy(vxl_mop *mop)
{
    auto *copy = static_cast<vxl_mop *>(vxl_object_alloc(mop_class));
    if (!copy)
        return nullptr;
    // This copies the original's list pointers as well. Both must be replaced right away, or
    // freeing the copy would free the lists of the original.
    copy_fields(copy, mop, offsetof(vxl_mop, special));
    copy->inputlist = static_cast<qor_linklist *>(vxl_object_new(_vxl_sym_vxl_linklist));
    copy->outputlist = static_cast<qor_linklist *>(vxl_object_new(_vxl_sym_vxl_linklist));
    bool whole = copy->inputlist && copy->outputlist;
    for (bool inputs : {true, false})
        for (int64_t k = 0; whole && k < count_of(mop, inputs); ++k) {
            // The ios are copied too, so changing a limit in the copy leaves the original alone.
            // An index without an io counts as a failure, and whole then stops both loops.
            vxl_mop_io *io = io_at(mop, inputs, k);
            void *c = io ? vxl_object_method(io, _vxl_sym_newcopy) : nullptr;
            whole = c && vxl_linklist_append(list_of(copy, inputs), c) >= 0;
            // A copied io that could not be appended belongs to no list and is freed by hand;
            // those already appended go with the copy below.
            if (c && !whole)
                vxl_object_free(c);
        }
    if (!whole) {
        vxl_object_free(copy);
        return nullptr;
    }
    return copy;
}

vxl_err mop_add(vxl_mop *mop, bool inputs, intptr_t n)
{
    if (!mop || !list_of(mop, inputs))
        return VXL_ERR_NONE;
    int64_t &count = count_of(mop, inputs);
    // A negative stored count is taken as 0. With 2 inputs and n = 2, the count becomes 4 and
    // numbering starts at 3, which gives "in3" and "in4".
    const int64_t c = std::max<int64_t>(count, 0);
    count = int64_t(uint64_t(c) + uint64_t(n));
    if (n < 1)
        return VXL_ERR_NONE;
    return append_ios(mop, inputs, int64_t(uint64_t(c) + 1), n) ? VXL_ERR_NONE : VXL_ERR_OUT_OF_MEM;
}

vxl_err mop_addinputs(vxl_mop *mop, intptr_t n)
{
    return mop_add(mop, true, n);
}

vxl_err mop_addoutputs(vxl_mop *mop, intptr_t n)
{
    return mop_add(mop, false, n);
}

// Clears the three link flags of one io, counted from 1. A number below 1 or without an io changes
// nothing and still returns no error.
vxl_err nolink(vxl_mop *mop, bool inputs, long n)
{
    if (!mop || n < 1)
        return VXL_ERR_NONE;
    if (vxl_mop_io *io = io_at(mop, inputs, n - 1))
        for (qor_symbol *link : {_vxl_sym_typelink, _vxl_sym_planelink, _vxl_sym_dimlink})
            vxl_attr_setlong(io, link, 0);
    return VXL_ERR_NONE;
}

vxl_err deletetail(vxl_mop *mop, bool inputs)
{
    if (!mop || !list_of(mop, inputs) || count_of(mop, inputs) < 1)
        return VXL_ERR_NONE;
    qor_linklist *list = list_of(mop, inputs);
    // The last index comes from the list's own size, so it is the true tail that goes; the count
    // is then lowered by one to follow it.
    vxl_linklist_deleteindex(list, vxl_linklist_getsize(list) - 1);
    --count_of(mop, inputs);
    return VXL_ERR_NONE;
}

// ---- registration ----

const vxl::method_row io_messages[] = {
    {"newcopy", QOR_METHOD(io_newcopy)},
    {"restrict_type", QOR_METHOD(io_restrict_type)},
    {"restrict_planecount", QOR_METHOD(io_restrict_planecount)},
    {"restrict_dim", QOR_METHOD(io_restrict_dim)},
    {"special", QOR_METHOD(io_special)},
    {"getspecial", QOR_METHOD(io_getspecial)},
    {"decorator", QOR_METHOD(io_decorator)},
    {"matrix", QOR_METHOD(io_matrix)},
    {"getmatrix", QOR_METHOD(io_getmatrix)},
    {"ioproc", QOR_METHOD(io_ioproc)},
    {"getioproc", QOR_METHOD(io_getioproc)},
};

// The size is the room in the array, and count_offset names the field for the entries in use. For
// mindim and maxdim these are the same fields as the mindimcount and maxdimcount attributes, which
// io_restrict_dim reads as limits on the number of dimensions.
const vxl::attr_row io_attrs[] = {
    {.name = "types", .type = &_vxl_sym_symbol, .flags = 0, .offset = offsetof(vxl_mop_io, types),
     .size = max_types, .count_offset = offsetof(vxl_mop_io, typecount)},
    {.name = "mindim", .type = &_vxl_sym_long, .flags = 0, .offset = offsetof(vxl_mop_io, mindim),
     .size = max_dims, .count_offset = offsetof(vxl_mop_io, mindimcount)},
    {.name = "maxdim", .type = &_vxl_sym_long, .flags = 0, .offset = offsetof(vxl_mop_io, maxdim),
     .size = max_dims, .count_offset = offsetof(vxl_mop_io, maxdimcount)},
    {"mindimcount", &_vxl_sym_long, 0, offsetof(vxl_mop_io, mindimcount)},
    {"maxdimcount", &_vxl_sym_long, 0, offsetof(vxl_mop_io, maxdimcount)},
    {"minplanecount", &_vxl_sym_long, 0, offsetof(vxl_mop_io, minplanecount)},
    {"maxplanecount", &_vxl_sym_long, 0, offsetof(vxl_mop_io, maxplanecount)},
    {"typelink", &_vxl_sym_char, 0, offsetof(vxl_mop_io, typelink)},
    {"dimlink", &_vxl_sym_char, 0, offsetof(vxl_mop_io, dimlink)},
    {"planelink", &_vxl_sym_char, 0, offsetof(vxl_mop_io, planelink)},
    {"ioname", &_vxl_sym_symbol, 0, offsetof(vxl_mop_io, ioname)},
    {"matrixname", &_vxl_sym_symbol, 0, offsetof(vxl_mop_io, matrixname)},
};

const vxl::method_row mop_messages[] = {
    {"matrix_calc", QOR_METHOD(mop_matrix_calc)},
    {"getinput", QOR_METHOD(mop_getinput)},
    {"getoutput", QOR_METHOD(mop_getoutput)},
    {"getinputlist", QOR_METHOD(mop_getinputlist)},
    {"getoutputlist", QOR_METHOD(mop_getoutputlist)},
    {"special", QOR_METHOD(mop_special)},
    {"getspecial", QOR_METHOD(mop_getspecial)},
    {"newcopy", QOR_METHOD(mop_newcopy)},
    {"addinputs", QOR_METHOD(mop_addinputs)},
    {"addoutputs", QOR_METHOD(mop_addoutputs)},
};

const vxl::attr_row mop_attrs[] = {
    {"inputcount", &_vxl_sym_long, 0, offsetof(vxl_mop, inputcount)},
    {"outputcount", &_vxl_sym_long, 0, offsetof(vxl_mop, outputcount)},
    {"caninplace", &_vxl_sym_char, 0, offsetof(vxl_mop, caninplace)},
    {"adapt", &_vxl_sym_char, 0, offsetof(vxl_mop, adapt)},
    {"outputmode", &_vxl_sym_char, 0, offsetof(vxl_mop, outputmode)},
};

} // namespace

extern "C" {

VXL_API long vxl_mop_init(void)
{
    // An io owns nothing, so it needs no destructor.
    io_class = vxl::register_class({"vxl_mop_io", QOR_METHOD(io_new), nullptr, sizeof(vxl_mop_io), QOR_A_CANT,
                                    io_messages, io_attrs});
    // Unlike an io, a mop owns its two lists and therefore registers mop_free.
    mop_class = vxl::register_class({"vxl_mop", QOR_METHOD(mop_new), QOR_METHOD(mop_free), sizeof(vxl_mop),
                                     QOR_A_CANT, mop_messages, mop_attrs});
    return 0;
}

VXL_API vxl_err vxl_mop_single_type(vxl_mop *mop, qor_symbol *type)
{
    if (mop && type)
        for_each_io(mop, [type](vxl_mop_io *io) { vxl_attr_setsym(io, _vxl_sym_types, type); });
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_mop_single_planecount(vxl_mop *mop, long planecount)
{
    if (mop)
        for_each_io(mop, [planecount](vxl_mop_io *io) {
            // Equal limits leave io_restrict_planecount one outcome: with 4, counts of 1 and 7
            // both become 4.
            vxl_attr_setlong(io, _vxl_sym_minplanecount, planecount);
            vxl_attr_setlong(io, _vxl_sym_maxplanecount, planecount);
        });
    return VXL_ERR_NONE;
}

// Named in parentheses so that the padding macro of the header stays out.
VXL_API vxl_err(vxl_mop_methodall)(vxl_mop *mop, qor_symbol *s, ...)
{
    // Eight arguments are read whatever the message needs, so a caller that goes round the padding
    // macro must pass eight pointer-sized values itself; reading missing ones is undefined. They
    // are collected first because the same arguments go to each io in turn.
    void *p[8];
    va_list args;
    va_start(args, s);
    for (void *&a : p)
        a = va_arg(args, void *);
    va_end(args);
    if (mop)
        for_each_io(mop, [s, &p](vxl_mop_io *io) {
            // The answers of the ios are dropped, so a failure in one of them doesn't reach the
            // caller.
            vxl_object_method_imp(io, s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        });
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_mop_input_nolink(vxl_mop *mop, long n)
{
    return nolink(mop, true, n);
}

VXL_API vxl_err vxl_mop_output_nolink(vxl_mop *mop, long n)
{
    return nolink(mop, false, n);
}

VXL_API vxl_err vxl_mop_input_deletetail(vxl_mop *mop)
{
    return deletetail(mop, true);
}

VXL_API vxl_err vxl_mop_output_deletetail(vxl_mop *mop)
{
    return deletetail(mop, false);
}

VXL_API vxl_err vxl_mop_ioproc_copy_adapt(vxl_mop *, vxl_mop_io *io, void *matrix)
{
    // A missing matrix or io is not an error; there is simply nothing to copy.
    if (!matrix || !io || !io->matrix)
        return VXL_ERR_NONE;
    vxl_matrix_info info{};
    vxl_object_method(matrix, _vxl_sym_getinfo, &info);
    // The three calls narrow the same info one after another, and their return codes only tell
    // that something was adjusted. setinfo has to come before frommatrix, so that the data is
    // copied into a matrix that already has the permitted type and size.
    vxl_object_method(io, _vxl_sym_restrict_type, &info);
    vxl_object_method(io, _vxl_sym_restrict_dim, &info);
    vxl_object_method(io, _vxl_sym_restrict_planecount, &info);
    vxl_object_method(io->matrix, _vxl_sym_setinfo, &info);
    vxl_object_method(io->matrix, _vxl_sym_frommatrix, matrix, nullptr);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_mop_ioproc_copy_trunc(vxl_mop *, vxl_mop_io *io, void *matrix)
{
    // No info is exchanged here, so this procedure doesn't adapt the io's matrix to the incoming
    // one.
    if (matrix && io && io->matrix)
        vxl_object_method(io->matrix, _vxl_sym_frommatrix_trunc, matrix);
    return VXL_ERR_NONE;
}

VXL_API vxl_err vxl_mop_ioproc_copy_trunc_zero(vxl_mop *mop, vxl_mop_io *io, void *matrix)
{
    if (matrix && io && io->matrix) {
        // Cleared before the copy, so cells the copy doesn't reach hold zero instead of old data.
        // In the other order the copied data would be wiped.
        vxl_object_method(io->matrix, _vxl_sym_clear);
        vxl_mop_ioproc_copy_trunc(mop, io, matrix);
    }
    return VXL_ERR_NONE;
}

// Recognises a procedure by its address. A new built-in procedure needs its own test here, or it
// is reported as "custom".
VXL_API qor_symbol *vxl_mop_ioproc_tosym(vxl_mop_ioproc_fn proc)
{
    if (!proc)
        return gensym("resamp");
    if (proc == vxl_mop_ioproc_copy_adapt)
        return _vxl_sym_adapt;
    if (proc == vxl_mop_ioproc_copy_trunc)
        return gensym("trunc");
    if (proc == vxl_mop_ioproc_copy_trunc_zero)
        return gensym("trunc_zero");
    return gensym("custom");
}

} // extern "C"
