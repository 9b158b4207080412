// The host wrapper of matrix operators: its messages and attributes on a
// host class or instance, the instance's inlets, outlets and io matrices, and
// the road of a matrix through it.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "host/expose.hpp"
#include "host/mop.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/linklist.h"
#include "vexil/matrix.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/qor_attr.h"
#include "vexil/qor_mop.h"
#include "vexil/qor_usurp.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace {

using vxl::as_arg;
using vxl::qor::target;
using vxl::mop::as_err;
using vxl::mop::field;
using vxl::mop::io_at;
using vxl::mop::lock_of;
using vxl::mop::mop_of;
using vxl::mop::named_io;
using vxl::mop::set_io_field;
using vxl::mop::set_io_matrix;

// The two getter words that get_field sends beside _vxl_sym_gettype.
#define MOP_WRAP_SYMBOLS(S, T) S(getdim) S(getplanecount)
VXL_SYMBOLS(syms, MOP_WRAP_SYMBOLS);

// Inputs 2 to n, then outputs 1 to m: every io with a matrix of its own.
template <class F> void each_owned_io(vxl_mop *mop, F f)
{
    // Input 1 is left out because it only borrows the incoming matrix for the length of a
    // calculation. With 3 inputs and 2 outputs, f sees input 2, input 3, output 1, output 2. A
    // count of zero or less gives no turns, and a number without an io is skipped.
    for (long k = 2; k <= mop->inputcount; ++k)
        if (vxl_mop_io *io = io_at(mop, true, k))
            f(io);
    for (long k = 1; k <= mop->outputcount; ++k)
        if (vxl_mop_io *io = io_at(mop, false, k))
            f(io);
}

// The record gets the defaults before the query, so a field that the matrix does not fill in still
// has a defined value.
vxl_matrix_info info_of(void *matrix)
{
    vxl_matrix_info info;
    vxl_matrix_info_default(&info);
    vxl_object_method(matrix, _vxl_sym_getinfo, &info);
    return info;
}

// An object of the library's class of that name without messages of its
// own: what its class's messages answer is read or set in its fields, as they
// do. The road reaches its description, its ios and its matrix a dozen times
// per matrix.
bool plain_of(const void *o, qor_class *own)
{
    // A null object, or a class that was not found, gives false. The callers then take the road of
    // messages, which reaches the same values, so the short cut can be missed without changing a
    // result.
    const auto *ob = static_cast<const qor_object *>(o);
    return ob && own && ob->o_class == own && !ob->o_ext;
}

qor_class *io_class()
{
    // Looked up once, at the first call. If the class is not there at that moment the null is kept
    // from then on, and plain_of sends its callers to the messages instead.
    static qor_class *const own = vxl_class_findbyname(gensym("vxl_mop_io"));
    return own;
}

bool is_matrix(void *o)
{
    static qor_class *const own = vxl_class_findbyname(_vxl_sym_vxl_matrix);
    // The class test spares the message for ordinary matrices; any other object is asked. Null
    // gives false, on which qor_vxl_mop_vxl_matrix relies when a name has nothing registered under
    // it.
    return plain_of(o, own) || (o && vxl_object_method(o, _vxl_sym_class_vxl_matrix) != nullptr);
}

// Answers an attribute getter's one atom as the getter contract asks: into
// the caller's array when it has room, else into a new one.
vxl_err answer(long *count, qor_atom **atoms, const qor_atom &value)
{
    if (!count || !atoms)
        return VXL_ERR_INVALID_PTR;
    // Both count and *atoms are read before they are written, so the caller has to set them: 0 and
    // null ask for a new array, which is then the caller's to free. When the memory cannot be had,
    // *atoms is null and *count is unchanged.
    if (*count < 1 || !*atoms) {
        *atoms = static_cast<qor_atom *>(vxl_getbytes(long(sizeof(qor_atom))));
        if (!*atoms)
            return VXL_ERR_OUT_OF_MEM;
    }
    **atoms = value;
    *count = 1;
    return VXL_ERR_NONE;
}

// One accessor serves the same attribute of every io, so the attribute's name is what tells which
// io is meant: "in2_dim" leads to input 2 through named_io, while a plain "dim" names no io.
qor_symbol *attr_name(void *attr) { return attr ? static_cast<vxl_attr *>(attr)->name : nullptr; }

// A matrix of the defaults pulled inside the io's limits (or of the record
// given), registered under a fresh unique name or the one given.
void *new_io_matrix(void *x, vxl_mop_io *io, qor_symbol *name, const vxl_matrix_info *shape = nullptr)
{
    // The given shape is copied because the limits are applied in place, and the caller's record
    // has to stay as it was.
    vxl_matrix_info info;
    if (shape)
        info = *shape;
    else
        vxl_matrix_info_default(&info);
    // The answer is dropped on purpose: an error from here says that a limit changed the record,
    // which is then still good to use.
    qor_vxl_mop_restrict_info(x, io, &info);
    void *m = vxl_object_new(_vxl_sym_vxl_matrix, &info);
    // What register answers is what counts, not m: under a name already in use it is the matrix
    // that was there. Callers must keep the returned pointer, and bind_io compares it to tell a
    // joined matrix from a new one.
    return m ? vxl_object_register(m, name) : nullptr;
}

// The attachment is what brings the name's notices to x, and so to qor_vxl_mop_notify. Each one is
// undone by a detach in release_io_matrix or bind_io before the io leaves the name. The io's
// previous matrix is overwritten, not freed, so a caller that still needs it has to hold it.
void give_io_matrix(void *x, vxl_mop_io *io, void *m, qor_symbol *name)
{
    io->matrixname = name;
    set_io_matrix(io, m);
    vxl_object_attach(name, x);
}

// Per instance: one recursive lock around a calculation and what changes
// its ios (outputs leave after it, outside the lock), and the two lists of
// matrices that its calculations hand the operator, kept from one to the
// next, as making and freeing two list objects costs more than a small
// calculation. A calculation nested in one of the same instance makes its own.
struct instance {
    // Recursive because io procedures, custom procedures and the operator run with it held, and
    // may come back into the wrapper for the same object on the same thread.
    std::recursive_mutex lock;
    // Null until the first calculation makes them; forget_instance lets them go.
    qor_linklist *lists[2] = {};
    // True while a calculation uses the lists. Read and written with the lock held.
    bool lists_taken = false;
};
// The guard covers the map alone, not what the records hold. Each record sits behind its own
// pointer, so a reference to it stays good while other instances come and go, until
// forget_instance is called for its object.
struct instances {
    std::mutex guard;
    std::map<void *, std::unique_ptr<instance>> of;
};
instances &all_instances()
{
    static instances l;
    return l;
}
// Makes the record at the first request. The guard is let go before the caller takes the
// instance's lock, so nobody waits for an instance while holding up the map for all the others.
instance &instance_of(void *x)
{
    instances &l = all_instances();
    std::lock_guard<std::mutex> g(l.guard);
    auto &m = l.of[x];
    if (!m)
        m = std::make_unique<instance>();
    return *m;
}
void forget_instance(void *x)
{
    // The record leaves the map under the guard but is destroyed after it, at the end of the
    // function. Its mutex goes with it, so the instance's lock must not be held here:
    // qor_vxl_mop_free closes its locked block before this call.
    std::unique_ptr<instance> gone;
    {
        instances &l = all_instances();
        std::lock_guard<std::mutex> g(l.guard);
        // A find, not an index, so that an object that never had a record does not get one just to
        // lose it.
        auto at = l.of.find(x);
        if (at == l.of.end())
            return;
        gone = std::move(at->second);
        l.of.erase(at);
    }
    // The lists are empty by now, as calc_lists takes the matrices out after each calculation.
    for (qor_linklist *list : gone->lists)
        if (list)
            vxl_linklist_chuck(list);
}

// The two lists of a calculation of an instance, empty; given back by the
// destructor with their items taken out (not freed). Made with the
// instance's lock held.
class calc_lists {
public:
    // The first calculation finds lists_taken false and uses the instance's pair. One nested
    // inside it finds true, makes a pair of its own and frees that at its end, so the outer lists
    // are not disturbed while the operator still reads them.
    explicit calc_lists(instance &of) : in_(of)
    {
        kept_ = !in_.lists_taken;
        // A list that cannot be made stays null, and calculate tests for that. An empty slot of
        // the instance is tried again by the next calculation.
        for (int k = 0; k < 2; ++k) {
            if (kept_ && !in_.lists[k])
                in_.lists[k] = vxl_linklist_new();
            lists_[k] = kept_ ? in_.lists[k] : vxl_linklist_new();
        }
        // Set by a nested calculation too, where it is true already; only the one that took the
        // kept pair clears it again.
        in_.lists_taken = true;
    }
    ~calc_lists()
    {
        // A pair made for a nested calculation is freed as lists, while the kept pair is emptied
        // from the front. Without the emptying, the next calculation would hand the operator the
        // old matrices ahead of its own. The matrices themselves belong to the ios or, for input
        // 1, to the sender.
        for (qor_linklist *l : lists_)
            if (l && !kept_)
                vxl_linklist_chuck(l);
            else if (l)
                while (vxl_linklist_getsize(l) > 0)
                    vxl_linklist_chuckindex(l, 0);
        // A nested calculation must leave the flag alone, since the outer one still has the lists
        // in use.
        if (kept_)
            in_.lists_taken = false;
    }
    // A copy would give the same lists back twice.
    calc_lists(const calc_lists &) = delete;
    calc_lists &operator=(const calc_lists &) = delete;

    qor_linklist *inputs() const { return lists_[0]; }
    qor_linklist *outputs() const { return lists_[1]; }

private:
    instance &in_;
    bool kept_;
    qor_linklist *lists_[2];
};

// Where the wrapping registers: the target of its messages and where its
// attributes go.
struct wrapping {
    // The kind of the target decides which of the three pointers attr uses, so each wrap entry
    // sets exactly the one that fits its target and leaves the others null.
    target t;
    qor_vxl_classex *cx = nullptr;
    qor_class *cls = nullptr;
    void *object = nullptr;

    void attr(void *a) const
    {
        if (!a)
            return;
        // The last branch takes every kind that is not a class, so object has to be set for it.
        if (t.kind == target::old_style)
            qor_vxl_classex_addattr(cx, a);
        else if (t.kind == target::new_style)
            qor_vxl_class_addattr(cls, a);
        else
            qor_vxl_object_addattr(object, a);
    }
};

// The wrapper's messages, in the order they are registered around its
// attributes; each wrap flag leaves its row out.
void handler_outputmatrix(void *x, qor_symbol *, long, qor_atom *) { qor_vxl_mop_outputmatrix(x); }
// Like the handler above it, this takes the message's full argument list and drops all but the
// object, so that the function called has the signature that the registered type calls for.
void handler_clear(void *x, qor_symbol *, long, qor_atom *) { qor_vxl_mop_clear(x); }

const vxl::method_row leading_messages[] = {
    {.name = "vxl_matrix",
     .fn = QOR_METHOD(qor_vxl_mop_vxl_matrix),
     .type = QOR_A_GIMME,
     .skip = QOR_VXL_MOP_NO_MATRIX},
    {.name = "bang", .fn = QOR_METHOD(qor_vxl_mop_bang), .type = QOR_A_NOTHING, .skip = QOR_VXL_MOP_NO_BANG},
    {.name = "outputmatrix",
     .fn = QOR_METHOD(handler_outputmatrix),
     .type = QOR_A_USURP_LOW,
     .skip = QOR_VXL_MOP_NO_OUTPUTMATRIX},
};
// These rows have no skip flag. They go in for a wrap of the probe alone, or for a description
// with at least one output, as an output is what the probe looks at.
const vxl::method_row probe_messages[] = {
    {"vxl_matrix_startprobe", QOR_METHOD(qor_vxl_mop_vxl_matrix_startprobe)},
    {"vxl_matrix_probevalue", QOR_METHOD(qor_vxl_mop_vxl_matrix_probevalue)},
    {"vxl_matrix_endprobe", QOR_METHOD(qor_vxl_mop_vxl_matrix_endprobe)},
};
const vxl::method_row trailing_messages[] = {
    {.name = "clear", .fn = QOR_METHOD(handler_clear), .type = QOR_A_DEFER_LOW, .skip = QOR_VXL_MOP_NO_CLEAR},
    {.name = "notify", .fn = QOR_METHOD(qor_vxl_mop_notify), .skip = QOR_VXL_MOP_NO_NOTIFY},
};

// The wrapper's attributes store nothing in the host object: their accessors
// reach the instance's description. Read deferred, written coalesced; their
// inspector texts are kept whole.
const vxl::attr_row mode_attrs[] = {
    {.name = "outputmode",
     .type = &_vxl_sym_char,
     .flags = vxl::attr_deferred,
     .get = QOR_METHOD(qor_vxl_mop_getoutputmode_attr),
     .set = QOR_METHOD(qor_vxl_mop_outputmode),
     .ui = {.style = "enumindex",
            .enumvals = "\"No Output\" Normal \"Pass Input\" \"Pass Output\"",
            .category = "MOP",
            .whole_texts = true},
     .skip = QOR_VXL_MOP_NO_OUTPUTMODE},
    {.name = "adapt",
     .type = &_vxl_sym_char,
     .flags = vxl::attr_deferred,
     .get = QOR_METHOD(qor_vxl_mop_getadapt),
     .set = QOR_METHOD(qor_vxl_mop_adapt),
     .ui = {.style = "onoff", .basic = true, .category = "MOP", .whole_texts = true},
     .skip = QOR_VXL_MOP_NO_ADAPT},
};

// The attributes of one io, named by the field that follows the io's name.
// Those marked basic are the shape: output 1's go unprefixed and stay basic,
// every other io's are prefixed and not basic.
const vxl::attr_row io_attr_rows[] = {
    {.name = "name",
     .type = &_vxl_sym_symbol,
     .flags = vxl::attr_deferred,
     .get = QOR_METHOD(qor_vxl_mop_getname),
     .set = QOR_METHOD(qor_vxl_mop_name),
     .ui = {.category = "MOP", .whole_texts = true},
     .skip = QOR_VXL_MOP_NO_NAME},
    {.name = "type",
     .type = &_vxl_sym_symbol,
     .flags = vxl::attr_deferred,
     .get = QOR_METHOD(qor_vxl_mop_gettype),
     .set = QOR_METHOD(qor_vxl_mop_type),
     .ui = {.style = "enum",
            .enumvals = "char long float32 float64",
            .basic = true,
            .category = "MOP",
            .whole_texts = true},
     .skip = QOR_VXL_MOP_NO_TYPE},
    {.name = "dim",
     .type = &_vxl_sym_long,
     .flags = vxl::attr_deferred,
     .size = VXL_MATRIX_MAX_DIMCOUNT,
     .get = QOR_METHOD(qor_vxl_mop_getdim),
     .set = QOR_METHOD(qor_vxl_mop_dim),
     .ui = {.basic = true, .category = "MOP", .whole_texts = true},
     .skip = QOR_VXL_MOP_NO_DIM},
    {.name = "planecount",
     .type = &_vxl_sym_long,
     .flags = vxl::attr_deferred,
     .get = QOR_METHOD(qor_vxl_mop_getplanecount),
     .set = QOR_METHOD(qor_vxl_mop_planecount),
     .ui = {.style = "enum",
            .enumvals = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32",
            .basic = true,
            .category = "MOP",
            .whole_texts = true},
     .skip = QOR_VXL_MOP_NO_PLANECOUNT},
};

// A row whose skip bit is set in flags makes no attribute at all, so leaving an item out costs
// nothing in the class.
void add_host_attrs(const wrapping &w, std::span<const vxl::attr_row> rows, int64_t flags)
{
    for (const vxl::attr_row &r : rows)
        if (vxl::applies(r.need, r.skip, flags))
            w.attr(vxl::make_attr(r));
}

void io_attrs(const wrapping &w, vxl_mop_io *io, bool first_output, int64_t flags)
{
    // Without an io name there is no prefix to tell this io's attributes from another's.
    if (!io || !io->ioname)
        return;
    // Each row is copied, since its name and its basic mark are changed for this io and the table
    // is shared by all of them.
    for (vxl::attr_row r : io_attr_rows) {
        const bool unprefixed = first_output && r.ui.basic;
        // For an io named "in2" the row "dim" becomes "in2_dim". Output 1 has a plain "dim", but
        // its "name" row is not basic and so keeps the prefix. The plain names matter later: they
        // name no io, so set_field gives their value to every io linked to that field.
        const std::string name = unprefixed ? r.name : std::string(io->ioname->s_name) + "_" + r.name;
        // The row only points at the characters of the local string, so it has to be used before
        // this turn of the loop ends.
        r.name = name.c_str();
        r.ui.basic = unprefixed;
        add_host_attrs(w, {&r, 1}, flags);
    }
}

vxl_err wrap(const wrapping &w, vxl_mop *mop, int64_t flags)
{
    const target &t = w.t;
    // Compared whole: with any other bit set it is a set of items left out.
    if (flags == QOR_VXL_MOP_PROBE_ONLY) {
        t.add(probe_messages);
        return VXL_ERR_NONE;
    }
    return vxl::guarded_err([&]() -> vxl_err {
        t.add(leading_messages, flags);
        add_host_attrs(w, mode_attrs, flags);
        // A class without a matrix operator description still gets the messages and the mode
        // attributes, and the answer is no error.
        if (mop) {
            // Input 1 has no matrix of its own to name or to shape, so it gets no attributes.
            for (long k = 2; k <= mop->inputcount; ++k)
                io_attrs(w, io_at(mop, true, k), false, flags);
            if (mop->outputcount) {
                t.add(probe_messages);
                for (long k = 1; k <= mop->outputcount; ++k)
                    io_attrs(w, io_at(mop, false, k), k == 1, flags);
            }
        }
        t.add(trailing_messages, flags);
        return VXL_ERR_NONE;
    });
}

// The description found here belongs to the class and is shared. Instances work on the copy that
// qor_vxl_mop_setup makes, which mop_of finds.
vxl_mop *class_mop(qor_class *vxlclass)
{
    return vxlclass ? static_cast<vxl_mop *>(vxl_class_adornment_get(vxlclass, _vxl_sym_vxl_mop)) : nullptr;
}


// "outputmode" and "adapt" of the instance's description.
template <char vxl_mop::*F> vxl_err get_flag(void *x, long *count, qor_atom **atoms)
{
    vxl_mop *mop = mop_of(x);
    if (!mop)
        return VXL_ERR_GENERIC;
    qor_atom a;
    // The member is a template argument, so one body serves both flags; the char is widened to the
    // long that the atom holds.
    atom_setlong(&a, mop->*F);
    return answer(count, atoms, a);
}
template <char vxl_mop::*F> vxl_err set_flag(void *x, long count, qor_atom *atoms)
{
    vxl_mop *mop = mop_of(x);
    if (!mop)
        return VXL_ERR_GENERIC;
    // "adapt" is brought down to 0 or 1, so a 5 is stored as 1, while "outputmode" keeps its
    // number, as it selects a case in qor_vxl_mop_vxl_matrix. Without an atom the flag stays as it
    // is and the call still succeeds.
    if (count > 0 && atoms)
        mop->*F = char(F == &vxl_mop::adapt ? vxl_atom_getlong(atoms) != 0 : vxl_atom_getlong(atoms));
    return VXL_ERR_NONE;
}

vxl_err get_field(void *x, void *attr, long *count, qor_atom **atoms, field f)
{
    vxl_mop *mop = mop_of(x);
    if (!mop)
        return VXL_ERR_GENERIC;
    vxl_mop_io *io = named_io(mop, attr_name(attr));
    void *m = io ? io->matrix : nullptr;
    // A plain name such as "dim" leads to no io, so the first output answers for it. It also
    // answers for a prefixed name whose io has no matrix.
    if (!m) {
        vxl_mop_io *out = io_at(mop, false, 1);
        m = out ? out->matrix : nullptr;
    }
    if (!m)
        return VXL_ERR_GENERIC;
    // In the order of the enumerators of field, which index this array; a new field needs its
    // getter at the same place.
    qor_symbol *const getters[] = {_vxl_sym_gettype, syms().getdim, syms().getplanecount};
    return as_err(vxl_object_method(m, getters[int(f)], count, atoms));
}

vxl_err set_field(void *x, void *attr, long count, qor_atom *atoms, field f)
{
    vxl_mop *mop = mop_of(x);
    vxl_matrix_info value;
    // At least one atom is asked for here, although read_field would take "dim" without any; an
    // attribute set to nothing is refused before an io is touched.
    if (count < 1 || !atoms || !mop || !vxl::mop::read_field(f, count, atoms, value))
        return VXL_ERR_GENERIC;
    long kind = 0, number = 0;
    qor_vxl_mop_parse_name(attr_name(attr), &kind, &number);
    // A name with a number sets that one io, whatever its links say. For input 1 named_io gives
    // null, which set_io_field passes over, so the call succeeds without effect.
    if (number != 0) {
        set_io_field(named_io(mop, attr_name(attr)), f, value);
        return VXL_ERR_NONE;
    }
    // A plain name reaches the ios whose link for this field is on. Setting "dim" to 320 240
    // resizes each io with a dimlink and leaves the others at their size, and every io still
    // applies its own limits.
    each_owned_io(mop, [&](vxl_mop_io *io) {
        const char link = f == field::type ? io->typelink : f == field::dim ? io->dimlink : io->planelink;
        if (link)
            set_io_field(io, f, value);
    });
    return VXL_ERR_NONE;
}

// Moves the io to the name. The io goes on with a matrix registered there
// (a copy of its own, or the one already under the name) and lets its old
// one go, so objects that joined the old name keep what they joined.
vxl_err bind_io(void *x, vxl_mop *mop, vxl_mop_io *io, qor_symbol *name)
{
    if (!io)
        return VXL_ERR_NONE;
    // Looked up before anything is registered, so that it can be compared with m below.
    void *held = vxl_object_findregistered(name);
    // The io already has this name, so there is nothing to move; binding it again would free the
    // matrix it uses. The registered object is only checked against the io's own, and a difference
    // is reported.
    if (name == io->matrixname) {
        if (io->matrix != held)
            vxl_object_error(x, "loss of matrix sync %s", name->s_name);
        return VXL_ERR_NONE;
    }
    (void)mop;
    void *old = io->matrix;
    vxl_matrix_info shape;
    if (old)
        shape = info_of(old);
    // Made before the old binding is given up: if it fails, the io keeps its old name, matrix and
    // attachment.
    void *m = new_io_matrix(x, io, name, old ? &shape : nullptr);
    if (!m)
        return VXL_ERR_GENERIC;
    // A matrix made just now takes over the old contents. One that was already under the name (m
    // == held) keeps its own, since other objects share it and the io has come to join them.
    if (old && m != held)
        vxl_object_method(m, _vxl_sym_frommatrix, old, nullptr);
    if (io->matrixname)
        vxl_object_detach(io->matrixname, x);
    give_io_matrix(x, io, m, name);
    // Freed last, when the io points at m and x is detached from the old name, so the end of the
    // old matrix cannot be taken for the loss of one in use.
    if (old)
        vxl_object_free(old);
    return VXL_ERR_NONE;
}

// The operator gets its ios' matrices, in order, as its two lists; they
// stop at the first io without a matrix.
// Called with the instance's lock held.
vxl_err calculate(instance &of, void *o, vxl_mop *mop)
{
    // Its destructor empties the lists on every way out, after the operator has answered.
    const calc_lists lists(of);
    if (!lists.inputs() || !lists.outputs())
        return VXL_ERR_OUT_OF_MEM;
    // Inputs first, then outputs. The break leaves the inner loop alone, so the outputs are still
    // gathered after a gap in the inputs: with inputs 1 and 3 present and 2 missing, the operator
    // gets one input. Input 1 must have been lent its matrix by the caller.
    for (int inputs = 1; inputs >= 0; --inputs) {
        const long n = long(inputs ? mop->inputcount : mop->outputcount);
        for (long k = 1; k <= n; ++k) {
            vxl_mop_io *io = io_at(mop, inputs, k);
            if (!io || !io->matrix)
                break;
            vxl_linklist_append(inputs ? lists.inputs() : lists.outputs(), io->matrix);
        }
    }
    return as_err(vxl_object_method(o, _vxl_sym_matrix_calc, lists.inputs(), lists.outputs()));
}

void send_outputs(vxl_mop *mop)
{
    if (!mop || mop->outputmode == 0)
        return;
    // From the last output to the first, so the leftmost outlet speaks last, in the host's
    // right-to-left order. The names are read as they go, and an output without an outlet or a
    // name is passed over.
    for (long k = mop->outputcount; k >= 1; --k) {
        vxl_mop_io *io = io_at(mop, false, k);
        void *outlet = io ? qor_vxl_mop_io_getoutlet(io) : nullptr;
        if (!outlet || !io->matrixname)
            continue;
        qor_atom a;
        // The message carries the name and not the pointer; the receiver looks the matrix up for
        // itself.
        atom_setsym(&a, io->matrixname);
        outlet_anything(static_cast<qor_outlet *>(outlet), _vxl_sym_vxl_matrix, 1, &a);
    }
}

} // namespace

namespace vxl::mop {

vxl_mop *mop_of(void *x) { return x ? static_cast<vxl_mop *>(qor_vxl_obex_adornment_get(x, _vxl_sym_vxl_mop)) : nullptr; }

vxl_mop_io *io_at(vxl_mop *mop, bool input, long n)
{
    static qor_class *const own = vxl_class_findbyname(_vxl_sym_vxl_mop);
    // Ios count from 1 and the list from 0, so input 2 is at index 1. An n of 0 or less is stopped
    // before it becomes a negative index. Callers hand over a description that they have tested
    // for null.
    if (plain_of(mop, own)) {
        qor_linklist *list = input ? mop->inputlist : mop->outputlist;
        return n >= 1 && list ? static_cast<vxl_mop_io *>(vxl_linklist_getindex(list, n - 1)) : nullptr;
    }
    return static_cast<vxl_mop_io *>(vxl_object_method(mop, input ? _vxl_sym_getinput : _vxl_sym_getoutput, as_arg(n)));
}

// Only the pointer is set. Whatever matrix the io had is neither freed nor detached from its name,
// which is why release_io_matrix and bind_io keep the old pointer first.
void set_io_matrix(vxl_mop_io *io, void *matrix)
{
    if (plain_of(io, io_class()))
        io->matrix = matrix;
    else
        vxl_object_method(io, _vxl_sym_matrix, matrix);
}

vxl_mop_io *named_io(vxl_mop *mop, qor_symbol *s)
{
    long kind = 0, number = 0;
    // Null also comes back for a missing description or word, for a plain attribute name and for a
    // number that does not fit a long, so callers need just one test.
    if (!mop || qor_vxl_mop_parse_name(s, &kind, &number) || number == 0)
        return nullptr;
    if (kind == 2)
        return io_at(mop, false, number);
    // Input 1 is refused, as its matrix is borrowed and must not be renamed, reshaped or freed. A
    // word such as "in_name" counts as input 1 and gets null too, while "out_name" is output 1.
    if (kind == 1 && number >= 2)
        return io_at(mop, true, number);
    return nullptr;
}

// If no matrix can be made the io is left as it was and nothing is reported, so users of an io
// must still test its matrix.
void make_io_matrix(void *x, vxl_mop_io *io)
{
    if (!io)
        return;
    qor_symbol *name = vxl_symbol_unique();
    if (void *m = new_io_matrix(x, io, name))
        give_io_matrix(x, io, m, name);
}

void release_io_matrix(void *x, vxl_mop_io *io)
{
    if (!io || !io->matrix)
        return;
    // Detached before the free. Otherwise the matrix's end would come back to x as a notice, and
    // qor_vxl_mop_notify would put a replacement where the io is meant to be empty. Name and
    // pointer are cleared before the free for the same reason.
    vxl_object_detach(io->matrixname, x);
    void *m = io->matrix;
    set_io_matrix(io, nullptr);
    io->matrixname = _vxl_sym_nothing;
    vxl_object_free(m);
}

vxl_err bind_by_word(void *x, qor_symbol *word, long count, qor_atom *atoms)
{
    qor_symbol *name = count > 0 && atoms ? vxl_atom_getsym(atoms) : nullptr;
    // No atom, an atom without a symbol, or the empty name all ask for a fresh unique name.
    if (!name || name == _vxl_sym_nothing)
        name = vxl_symbol_unique();
    // A name held by some other kind of object is refused before the io is touched, so its present
    // binding survives the error.
    void *held = vxl_object_findregistered(name);
    if (held && !is_matrix(held)) {
        vxl_object_error(x, "%s exists and is not a matrix", name->s_name);
        return VXL_ERR_GENERIC;
    }
    vxl_mop *mop = mop_of(x);
    if (!mop)
        return VXL_ERR_GENERIC;
    std::lock_guard<std::recursive_mutex> g(lock_of(x));
    // A word that names no io gives null here, which bind_io takes as nothing to do.
    return bind_io(x, mop, named_io(mop, word), name);
}

bool field_of(qor_symbol *word, field &f)
{
    // In the order of the enumerators of field. Pointers can be compared because equal words share
    // one symbol. Without a match f is left unset, so callers must look at the answer first.
    qor_symbol *const words[] = {_vxl_sym_type, _vxl_sym_dim, _vxl_sym_planecount};
    for (field c : {field::type, field::dim, field::planecount})
        if (word == words[int(c)]) {
            f = c;
            return true;
        }
    return false;
}

bool read_field(field f, long count, const qor_atom *atoms, vxl_matrix_info &value)
{
    // Fields that f does not select keep their defaults; set_io_field copies only the selected
    // one.
    vxl_matrix_info_default(&value);
    if (!atoms)
        count = 0;
    if (f != field::dim && count < 1)
        return false;
    if (f == field::type) {
        // A number given as a type becomes the empty symbol, which is left to the io's type limits
        // to deal with.
        value.type = atoms[0].a_type == QOR_A_SYM ? atoms[0].a_w.w_sym : _vxl_sym_nothing;
    } else if (f == field::planecount) {
        value.planecount = vxl_atom_getlong(&atoms[0]);
    } else {
        // Of more dimensions than a matrix has, the first ones are used.
        const long n = std::clamp<long>(count, 0, VXL_MATRIX_MAX_DIMCOUNT);
        // "320 240" gives dimension count 2 and sizes 320, 240, 1, 1 and so on. With no atoms the
        // count is 0 and every size is 1. Filling the rest with 1 keeps old sizes from showing up
        // if the count grows later.
        value.dimcount = n;
        for (long i = 0; i < VXL_MATRIX_MAX_DIMCOUNT; ++i)
            value.dim[i] = i < n ? vxl_atom_getlong(&atoms[i]) : 1;
    }
    return true;
}

void set_io_field(vxl_mop_io *io, field f, const vxl_matrix_info &value)
{
    if (!io || !io->matrix)
        return;
    // Starts from what the matrix is now, so the fields not being set keep their values.
    vxl_matrix_info info = info_of(io->matrix);
    switch (f) {
    case field::type:
        info.type = value.type;
        // The io corrects the record in place, and only for the field that changes; the matrix
        // then gets the corrected record.
        vxl_object_method(io, _vxl_sym_restrict_type, &info);
        break;
    case field::planecount:
        info.planecount = value.planecount;
        vxl_object_method(io, _vxl_sym_restrict_planecount, &info);
        break;
    case field::dim:
        info.dimcount = value.dimcount;
        for (int i = 0; i < VXL_MATRIX_MAX_DIMCOUNT; ++i)
            info.dim[i] = value.dim[i];
        vxl_object_method(io, _vxl_sym_restrict_dim, &info);
        break;
    }
    vxl_object_method(io->matrix, _vxl_sym_setinfo, &info);
}

// Makes the instance's record if there is none yet. The reference must not be used after
// qor_vxl_mop_free has forgotten the object.
std::recursive_mutex &lock_of(void *x)
{
    return instance_of(x).lock;
}

} // namespace vxl::mop

extern "C" {

VXL_API vxl_err qor_vxl_classex_mop_wrap(qor_vxl_classex *cx, qor_class *vxlclass, int64_t flags)
{
    wrapping w{target::defining()};
    w.cx = cx;
    return wrap(w, class_mop(vxlclass), flags);
}

VXL_API vxl_err qor_vxl_class_mop_wrap(qor_class *c, qor_class *vxlclass, int64_t flags)
{
    wrapping w{target::of_class(c)};
    w.cls = c;
    return wrap(w, class_mop(vxlclass), flags);
}

VXL_API vxl_err qor_vxl_object_mop_wrap(void *x, void *vxlob, int64_t flags)
{
    // Tested before object_class reads the class from the object.
    if (!x || !vxlob)
        return VXL_ERR_GENERIC;
    wrapping w{target::of_object(x)};
    w.object = x;
    return wrap(w, class_mop(object_class(vxlob)), flags);
}

VXL_API vxl_err qor_vxl_classex_mop_mproc(qor_vxl_classex *cx, qor_class *vxlclass, qor_vxl_mop_mproc_fn proc)
{
    vxl_mop *mop = cx ? class_mop(vxlclass) : nullptr;
    // Missing arguments and a class without a description answer with different codes, so a caller
    // can tell the two apart.
    if (!cx || !vxlclass)
        return VXL_ERR_INVALID_PTR;
    if (!mop)
        return VXL_ERR_GENERIC;
    return as_err(vxl_object_method(mop, _vxl_sym_special, reinterpret_cast<void *>(proc)));
}

VXL_API vxl_err qor_vxl_object_mop_mproc(void *x, void *vxlob, qor_vxl_mop_mproc_fn proc)
{
    if (!x || !vxlob)
        return VXL_ERR_INVALID_PTR;
    // The procedure goes into the description of the object's class, not into the instance's copy.
    vxl_mop *mop = class_mop(object_class(vxlob));
    if (!mop)
        return VXL_ERR_GENERIC;
    return as_err(vxl_object_method(mop, _vxl_sym_special, reinterpret_cast<void *>(proc)));
}

VXL_API qor_vxl_mop_mproc_fn qor_vxl_mop_getmproc(vxl_mop *mop)
{
    return mop ? reinterpret_cast<qor_vxl_mop_mproc_fn>(vxl_object_method(mop, _vxl_sym_getspecial)) : nullptr;
}

VXL_API vxl_err qor_vxl_mop_getoutputmode_attr(void *x, void *, long *count, qor_atom **atoms)
{
    return get_flag<&vxl_mop::outputmode>(x, count, atoms);
}
VXL_API vxl_err qor_vxl_mop_outputmode(void *x, void *, long count, qor_atom *atoms)
{
    return set_flag<&vxl_mop::outputmode>(x, count, atoms);
}
VXL_API vxl_err qor_vxl_mop_getadapt(void *x, void *, long *count, qor_atom **atoms)
{
    return get_flag<&vxl_mop::adapt>(x, count, atoms);
}
VXL_API vxl_err qor_vxl_mop_adapt(void *x, void *, long count, qor_atom *atoms)
{
    return set_flag<&vxl_mop::adapt>(x, count, atoms);
}

VXL_API vxl_err qor_vxl_mop_getname(void *x, void *attr, long *count, qor_atom **atoms)
{
    // Input 1 is an error here, as named_io does not give it. An io whose name is null answers
    // with the empty symbol.
    vxl_mop_io *io = qor_vxl_mop_get_io_by_name(x, attr_name(attr));
    if (!io)
        return VXL_ERR_GENERIC;
    qor_atom a;
    atom_setsym(&a, io->matrixname ? io->matrixname : _vxl_sym_nothing);
    return answer(count, atoms, a);
}

VXL_API vxl_err qor_vxl_mop_name(void *x, void *attr, long count, qor_atom *atoms)
{
    return vxl::guarded_err([&] { return vxl::mop::bind_by_word(x, attr_name(attr), count, atoms); });
}

VXL_API vxl_err qor_vxl_mop_gettype(void *x, void *attr, long *count, qor_atom **atoms)
{
    return get_field(x, attr, count, atoms, field::type);
}
VXL_API vxl_err qor_vxl_mop_getdim(void *x, void *attr, long *count, qor_atom **atoms)
{
    return get_field(x, attr, count, atoms, field::dim);
}
VXL_API vxl_err qor_vxl_mop_getplanecount(void *x, void *attr, long *count, qor_atom **atoms)
{
    return get_field(x, attr, count, atoms, field::planecount);
}
VXL_API vxl_err qor_vxl_mop_type(void *x, void *attr, long count, qor_atom *atoms)
{
    return set_field(x, attr, count, atoms, field::type);
}
VXL_API vxl_err qor_vxl_mop_dim(void *x, void *attr, long count, qor_atom *atoms)
{
    return set_field(x, attr, count, atoms, field::dim);
}
VXL_API vxl_err qor_vxl_mop_planecount(void *x, void *attr, long count, qor_atom *atoms)
{
    return set_field(x, attr, count, atoms, field::planecount);
}

VXL_API vxl_err qor_vxl_mop_parse_name(qor_symbol *s, long *kind, long *number)
{
    if (!s || !kind || !number)
        return VXL_ERR_INVALID_PTR;
    *kind = 0;
    *number = 0;
    const char *name = s->s_name;
    // Any other word leaves both results 0 and is no error. set_field reads that number 0 as a
    // plain attribute name.
    if (std::strncmp(name, "in", 2) == 0)
        *kind = 1;
    else if (std::strncmp(name, "out", 3) == 0)
        *kind = 2;
    else
        return VXL_ERR_NONE;
    // The number is the run of digits just before the first underscore, or at the end of a word
    // without one. In "out12_dim" the end is the underscore, the walk back stops at the 1, and the
    // result is kind 2, number 12.
    const char *end = std::strchr(name, '_');
    if (!end)
        end = name + std::strlen(name);
    const char *begin = end;
    while (begin - 1 > name && begin[-1] >= '0' && begin[-1] <= '9')
        --begin;
    // Without digits the first one is meant, so "out_name" and "out1_name" are the same io.
    if (begin == end) {
        *number = 1;
        return VXL_ERR_NONE;
    }
    // A run of digits too long for a long names no io.
    long n = 0;
    for (const char *p = begin; p < end; ++p) {
        const int d = *p - '0';
        // Tested before multiplying, since a signed overflow is undefined. With a 32-bit long and
        // n at 214748364, a 7 passes because (2147483647 - 7) / 10 is 214748364, while an 8 gives
        // 214748363 and is refused. The kind goes back to 0 and the number is still 0.
        if (n > (std::numeric_limits<long>::max() - d) / 10) {
            *kind = 0;
            return VXL_ERR_NONE;
        }
        n = n * 10 + d;
    }
    *number = n;
    return VXL_ERR_NONE;
}

VXL_API vxl_mop_io *qor_vxl_mop_get_io_by_name(void *x, qor_symbol *s) { return named_io(mop_of(x), s); }

VXL_API vxl_err qor_vxl_mop_setup_simple(void *x, void *vxlob, long argc, qor_atom *argv)
{
    // The order matters. qor_vxl_mop_setup looks for the operator object set here. The dumpout is
    // made before the matrix outlets, which are added to its left, so it ends up rightmost. Inputs
    // and outputs need the description from setup, and the arguments need the matrices made by
    // those two.
    qor_vxl_obex_vxlob_set(x, vxlob);
    qor_vxl_obex_dumpout_set(x, outlet_new(x, nullptr));
    qor_vxl_mop_setup(x);
    qor_vxl_mop_inputs(x);
    qor_vxl_mop_outputs(x);
    qor_vxl_mop_matrix_args(x, argc, argv);
    return VXL_ERR_NONE;
}

VXL_API vxl_err qor_vxl_mop_setup(void *x)
{
    void *o = x ? qor_vxl_obex_vxlob_get(x) : nullptr;
    vxl_mop *mop = o ? class_mop(object_class(o)) : nullptr;
    // A copy of its own lets an instance change its flags, counts and ios without touching the
    // class. Without an operator object or a description nothing is attached and there is still no
    // error; the later steps find no description and answer with one.
    void *copy = mop ? vxl_object_method(mop, _vxl_sym_newcopy) : nullptr;
    if (copy)
        qor_vxl_obex_addadornment(x, copy);
    return VXL_ERR_NONE;
}

VXL_API vxl_err qor_vxl_mop_inputs(void *x)
{
    vxl_mop *mop = mop_of(x);
    if (!mop)
        return VXL_ERR_INVALID_PTR;
    const long n = long(mop->inputcount);
    if (vxl_mop_io *first = io_at(mop, true, 1))
        first->matrixname = _vxl_sym_nothing;
    for (long k = 2; k <= n; ++k) {
        // The inlets are made from the highest number down while the matrices go up: with 3
        // inputs, k = 2 makes proxy 2 and k = 3 makes proxy 1. Both runs cover inputs 2 to n, so
        // each input has its inlet and its matrix at the end.
        qor_vxl_obex_proxy_new(x, n + 1 - k);
        vxl::mop::make_io_matrix(x, io_at(mop, true, k));
    }
    return VXL_ERR_NONE;
}

VXL_API vxl_err qor_vxl_mop_outputs(void *x)
{
    vxl_mop *mop = mop_of(x);
    if (!mop)
        return VXL_ERR_INVALID_PTR;
    const long m = long(mop->outputcount);
    // Outlets are made from right to left, matrices from output 1 up. With 3 outputs the turns
    // make outlets 2, 1, 0 beside the matrices of outputs 1, 2, 3; the last outlet made is the
    // leftmost and belongs to output 1.
    for (long k = 1, j = m - 1; k <= m; ++k, --j) {
        qor_vxl_mop_matrixout_new(x, j);
        vxl::mop::make_io_matrix(x, io_at(mop, false, k));
    }
    return VXL_ERR_NONE;
}

VXL_API vxl_err qor_vxl_mop_matrixout_new(void *x, long index)
{
    vxl_mop *mop = mop_of(x);
    if (!mop)
        return VXL_ERR_GENERIC;
    // The index counts from 0 and outputs from 1. The io keeps the outlet, and
    // qor_vxl_mop_io_getoutlet gives it back when a name is sent.
    if (vxl_mop_io *io = io_at(mop, false, index + 1))
        qor_vxl_mop_io_setoutlet(io, outlet_new(x, "vxl_matrix"));
    return VXL_ERR_NONE;
}

VXL_API vxl_err qor_vxl_mop_matrix_args(void *x, long argc, qor_atom *argv)
{
    vxl_mop *mop = mop_of(x);
    if (!mop)
        return VXL_ERR_GENERIC;
    vxl_matrix_info value;
    vxl_matrix_info_default(&value);
    // Only the atoms ahead of the first attribute are shape arguments, in the order plane count,
    // type, sizes. "4 char 320 240" has a lead of 4 and gives 4 planes, type char and two
    // dimensions of 320 and 240.
    const long lead = argv ? qor_vxl_attr_args_offset(argc, argv) : 0;
    if (lead > 0) {
        qor_atom_long v;
        // A non-zero answer means that there is no such value at that place, and the default
        // stays.
        if (!vxl_atom_arg_getlong(&v, 0, lead, argv))
            value.planecount = v;
        qor_symbol *type;
        if (!vxl_atom_arg_getsym(&type, 1, lead, argv))
            value.type = type;
        // Of more sizes than a matrix has dimensions, the first ones are used.
        const long dims = std::min<long>(lead - 2, VXL_MATRIX_MAX_DIMCOUNT);
        for (long i = 0; i < dims; ++i)
            if (!vxl_atom_arg_getlong(&v, i + 2, lead, argv))
                value.dim[i] = v;
        if (dims > 0)
            value.dimcount = dims;
        // A shape given by hand is meant to last, so incoming matrices no longer change it.
        mop->adapt = 0;
    }
    mop->outputmode = 1;
    // Runs without arguments as well, and then gives linked fields the defaults. Fields without a
    // link keep what the io's matrix has, and the io's limits have the last word.
    each_owned_io(mop, [&](vxl_mop_io *io) {
        if (!io->matrix)
            return;
        vxl_matrix_info info = info_of(io->matrix);
        if (io->typelink)
            info.type = value.type;
        if (io->planelink)
            info.planecount = value.planecount;
        if (io->dimlink) {
            info.dimcount = value.dimcount;
            for (int64_t i = 0; i < value.dimcount; ++i)
                info.dim[i] = value.dim[i];
        }
        qor_vxl_mop_restrict_info(x, io, &info);
        vxl_object_method(io->matrix, _vxl_sym_setinfo, &info);
    });
    return VXL_ERR_NONE;
}

VXL_API vxl_err qor_vxl_mop_restrict_info(void *, vxl_mop_io *io, vxl_matrix_info *info)
{
    if (!io || !info)
        return VXL_ERR_GENERIC;
    // All three limits are applied, each to the record as the one before left it; the |= does not
    // stop at the first change. The error code tells that something was changed, not that the
    // record is unusable.
    bool changed = false;
    for (qor_symbol *s : {_vxl_sym_restrict_type, _vxl_sym_restrict_dim, _vxl_sym_restrict_planecount})
        changed |= as_err(vxl_object_method(io, s, info)) != VXL_ERR_NONE;
    return changed ? VXL_ERR_GENERIC : VXL_ERR_NONE;
}

VXL_API vxl_mop_io *qor_vxl_mop_getinput(void *x, long n)
{
    vxl_mop *mop = mop_of(x);
    return mop ? io_at(mop, true, n) : nullptr;
}

VXL_API vxl_mop_io *qor_vxl_mop_getoutput(void *x, long n)
{
    vxl_mop *mop = mop_of(x);
    return mop ? io_at(mop, false, n) : nullptr;
}

VXL_API long qor_vxl_mop_getoutputmode(void *x)
{
    // Without a description the answer is 0, the same as the mode that sends nothing.
    vxl_mop *mop = mop_of(x);
    return mop ? mop->outputmode : 0;
}

VXL_API void *qor_vxl_mop_io_getoutlet(vxl_mop_io *io)
{
    if (plain_of(io, io_class()))
        return io->special;
    return io ? vxl_object_method(io, _vxl_sym_getspecial) : nullptr;
}

VXL_API void qor_vxl_mop_io_setoutlet(vxl_mop_io *io, void *outlet)
{
    if (io)
        vxl_object_method(io, _vxl_sym_special, outlet);
}

VXL_API vxl_err qor_vxl_mop_assist(void *x, void *, long kind, long index, char *text)
{
    vxl_mop *mop = mop_of(x);
    if (!mop || !text)
        return VXL_ERR_GENERIC;
    // Kind 1 is an inlet, and any other kind is taken as an outlet. The index counts from 0.
    vxl_mop_io *io = io_at(mop, kind == 1, index + 1);
    // An outlet past the last output is the dumpout, which has no io. An inlet without an io has
    // no text.
    if (!io) {
        if (kind == 1)
            return VXL_ERR_GENERIC;
        std::snprintf(text, QOR_VXL_MOP_ASSIST_MAX, "dumpout");
        return VXL_ERR_NONE;
    }
    // The length is cut at QOR_VXL_MOP_ASSIST_MAX, so text must have room for that many
    // characters.
    std::snprintf(text, QOR_VXL_MOP_ASSIST_MAX, "(matrix) %s", io->ioname ? io->ioname->s_name : "");
    return VXL_ERR_NONE;
}

// Also called by host objects without a description (a "vxl.matrix"
// object), so that a probe on them ends before they go.
VXL_API void qor_vxl_mop_free(void *x)
{
    vxl::guarded([&] {
        // First, while the object is still whole, so the probe lets go of it before its matrices
        // do.
        vxl::mop::probe_release(x);
        vxl_mop *mop = mop_of(x);
        if (mop) {
            // Held within this block alone: forget_instance destroys the mutex, which must be free
            // by then.
            std::lock_guard<std::recursive_mutex> g(lock_of(x));
            // Input 1 is only cleared. Its matrix belongs to whoever sent it, and freeing it here
            // would take it from its owner.
            if (vxl_mop_io *in = io_at(mop, true, 1)) {
                in->matrixname = _vxl_sym_nothing;
                set_io_matrix(in, nullptr);
            }
            each_owned_io(mop, [&](vxl_mop_io *io) { vxl::mop::release_io_matrix(x, io); });
        }
        forget_instance(x);
    });
}

VXL_API vxl_err qor_vxl_mop_vxl_matrix(void *x, qor_symbol *, long argc, qor_atom *argv)
{
    return vxl::guarded_err([&]() -> vxl_err {
        vxl_mop *mop = mop_of(x);
        if (!mop)
            return VXL_ERR_GENERIC;
        if (argc < 1 || !argv)
            return VXL_ERR_NONE;
        qor_symbol *name = vxl_atom_getsym(argv);
        void *in = name ? vxl_object_findregistered(name) : nullptr;
        // An unknown name, or one held by something else, is reported to the user but is no error
        // for the caller.
        if (!is_matrix(in)) {
            vxl_error_code(x, VXL_ERR_MATRIX_UNKNOWN);
            return VXL_ERR_NONE;
        }
        const long inlet = qor_vxl_obex_inletnumber_get(x);
        instance &self = instance_of(x);
        // A lock that can be let go early, as every road that sends has to do so before it reaches
        // an outlet.
        std::unique_lock<std::recursive_mutex> g(self.lock);
        // The other inlets only store and start nothing: inlet 1 fills input 2, by the io's own
        // procedure if it has one, else by copying. The calculation waits for a matrix in the left
        // inlet.
        if (inlet != 0) {
            vxl_mop_io *io = io_at(mop, true, inlet + 1);
            if (!io || !io->matrix)
                return VXL_ERR_GENERIC;
            if (vxl_mop_ioproc_fn proc = io->ioproc)
                proc(mop, io, in);
            else
                vxl_object_method(io->matrix, _vxl_sym_frommatrix, in, nullptr);
            return VXL_ERR_NONE;
        }
        // Mode 0 ignores the matrix, 3 sends the outputs as they are, 2 passes the incoming name
        // on through the first outlet. Any other value goes on to calculate.
        switch (mop->outputmode) {
        case 0:
            return VXL_ERR_NONE;
        case 3:
            // Sending runs whatever is connected, which may lead to other instances and their
            // locks. Two objects feeding each other from two threads could block for good if each
            // kept its own lock meanwhile.
            g.unlock();
            send_outputs(mop);
            return VXL_ERR_NONE;
        case 2: {
            vxl_mop_io *out = io_at(mop, false, 1);
            // Read under the lock, used after it.
            void *outlet = out ? qor_vxl_mop_io_getoutlet(out) : nullptr;
            g.unlock();
            if (outlet)
                outlet_anything(static_cast<qor_outlet *>(outlet), _vxl_sym_vxl_matrix, 1, argv);
            return VXL_ERR_NONE;
        }
        default:
            break;
        }
        // Before the calculation, so the operator finds its linked ios already in the shape of the
        // incoming matrix.
        if (mop->adapt)
            qor_vxl_mop_adapt_matrix_all(x, in);
        vxl_mop_io *out1 = io_at(mop, false, 1);
        // Adapting passes over outputs with a procedure of their own, so output 1's has its turn
        // here, still ahead of the calculation.
        if (out1 && out1->ioproc)
            out1->ioproc(mop, out1, in);
        vxl_mop_io *in1 = io_at(mop, true, 1);
        // Input 1 is lent the incoming matrix for this calculation alone. It is taken back below
        // whether or not the calculation succeeds, as the sender may free it at any time
        // afterwards.
        if (in1) {
            set_io_matrix(in1, in);
            in1->matrixname = name;
        }
        vxl_err err = VXL_ERR_NONE;
        bool send = false;
        // The custom procedure as "getspecial" answers it, read in place.
        if (auto proc = reinterpret_cast<qor_vxl_mop_mproc_fn>(mop->special)) {
            // A custom procedure takes the place of both calculating and sending, so send stays
            // false. It runs with the instance's lock held.
            proc(x, mop);
        } else {
            err = calculate(self, qor_vxl_obex_vxlob_get(x), mop);
            send = err == VXL_ERR_NONE;
        }
        if (in1) {
            set_io_matrix(in1, nullptr);
            in1->matrixname = _vxl_sym_nothing;
        }
        // The names leave after the calculation, outside the lock. An
        // operator's few outputs are kept on the stack.
        using output = std::pair<void *, qor_symbol *>;
        // With 10 outputs the first 8 go into the array and the last 2 into places 0 and 1 of the
        // vector, which allocates nothing up to that point. The reading loop splits the index in
        // the same way.
        constexpr long kept_outputs = 8;
        output kept[kept_outputs];
        std::vector<output> more;
        long outputs = 0;
        // The mode is looked at again because the operator has run since the switch. Outlets and
        // names are noted while the lock still holds, so a rename or resize from another thread
        // cannot change the list halfway; they are taken from the last output to the first.
        if (send && mop->outputmode != 0)
            for (long k = mop->outputcount; k >= 1; --k)
                if (vxl_mop_io *io = io_at(mop, false, k))
                    if (void *outlet = qor_vxl_mop_io_getoutlet(io); outlet && io->matrixname) {
                        if (outputs < kept_outputs)
                            kept[outputs] = {outlet, io->matrixname};
                        else
                            more.emplace_back(outlet, io->matrixname);
                        ++outputs;
                    }
        g.unlock();
        // Reported after the unlock, like the sends. A failed calculation has left the list empty,
        // so the loop below does nothing.
        if (err)
            vxl_error_code(x, err);
        for (long i = 0; i < outputs; ++i) {
            const output &o = i < kept_outputs ? kept[i] : more[size_t(i - kept_outputs)];
            qor_atom a;
            atom_setsym(&a, o.second);
            outlet_anything(static_cast<qor_outlet *>(o.first), _vxl_sym_vxl_matrix, 1, &a);
        }
        return err;
    });
}

VXL_API vxl_err qor_vxl_mop_adapt_matrix_all(void *x, void *matrix)
{
    vxl_mop *mop = mop_of(x);
    if (!mop || !matrix)
        return VXL_ERR_GENERIC;
    const vxl_matrix_info in = info_of(matrix);
    // Moves the linked fields of one record towards the incoming matrix and tells whether any of
    // them differed. Only sizes within the incoming dimension count are compared and copied; those
    // beyond it stay.
    auto take = [&](vxl_mop_io *io, vxl_matrix_info &info) {
        bool differs = false;
        if (io->typelink && info.type != in.type)
            info.type = in.type, differs = true;
        if (io->planelink && info.planecount != in.planecount)
            info.planecount = in.planecount, differs = true;
        if (io->dimlink) {
            if (info.dimcount != in.dimcount)
                info.dimcount = in.dimcount, differs = true;
            for (int64_t i = 0; i < in.dimcount && i < VXL_MATRIX_MAX_DIMCOUNT; ++i)
                if (info.dim[i] != in.dim[i])
                    info.dim[i] = in.dim[i], differs = true;
        }
        return differs;
    };
    for (long k = 2; k <= mop->inputcount; ++k) {
        vxl_mop_io *io = io_at(mop, true, k);
        if (!io || !io->matrix)
            continue;
        vxl_matrix_info info = info_of(io->matrix);
        // An input that already fits is left alone, which spares two copies of its contents for
        // each incoming matrix.
        if (!take(io, info))
            continue;
        qor_vxl_mop_restrict_info(x, io, &info);
        // Inputs hold contents that are still wanted, so these go through a temporary matrix of
        // the new shape and back once the input has been reshaped. If the temporary cannot be
        // made, the input keeps its old shape and contents.
        void *tmp = vxl_object_new(_vxl_sym_vxl_matrix, &info);
        if (!tmp)
            continue;
        vxl_object_method(tmp, _vxl_sym_frommatrix, io->matrix, nullptr);
        vxl_object_method(io->matrix, _vxl_sym_setinfo, &info);
        vxl_object_method(io->matrix, _vxl_sym_frommatrix, tmp, nullptr);
        vxl_object_free(tmp);
    }
    for (long k = 1; k <= mop->outputcount; ++k) {
        vxl_mop_io *io = io_at(mop, false, k);
        // An output with a procedure of its own is left to that procedure.
        if (!io || !io->matrix || io->ioproc)
            continue;
        vxl_matrix_info info = info_of(io->matrix);
        // The answer is not needed: an output is about to be written by the calculation, so there
        // are no contents to carry over and the shape is simply set. An output without links is
        // not touched.
        take(io, info);
        if (io->typelink || io->planelink || io->dimlink) {
            qor_vxl_mop_restrict_info(x, io, &info);
            vxl_object_method(io->matrix, _vxl_sym_setinfo, &info);
        }
    }
    return VXL_ERR_NONE;
}

VXL_API vxl_err qor_vxl_mop_outputmatrix(void *x)
{
    vxl_mop *mop = mop_of(x);
    if (!mop)
        return VXL_ERR_GENERIC;
    // Sends the names of the matrices as they stand, without calculating.
    send_outputs(mop);
    return VXL_ERR_NONE;
}

VXL_API vxl_err qor_vxl_mop_bang(void *x)
{
    // Sent as a message instead of calling the function, so that it runs by the type under which
    // "outputmatrix" was registered, and so that a method of the object's own under that name is
    // the one that answers.
    typedmess(x, _vxl_sym_outputmatrix, 0, nullptr);
    return VXL_ERR_NONE;
}

VXL_API void qor_vxl_mop_clear(void *x)
{
    vxl_mop *mop = mop_of(x);
    if (!mop)
        return;
    // The matrices keep their names and shapes and only their contents are cleared. Input 1 is not
    // included, as it has no matrix of its own.
    each_owned_io(mop, [](vxl_mop_io *io) {
        if (io->matrix)
            vxl_object_method(io->matrix, _vxl_sym_clear);
    });
}

VXL_API vxl_err qor_vxl_mop_notify(void *x, qor_symbol *name, qor_symbol *msg, void *sender, void *)
{
    return vxl::guarded_err([&]() -> vxl_err {
        vxl_mop *mop = mop_of(x);
        if (!mop)
            return VXL_ERR_GENERIC;
        // Only the end of a named object matters here; every other notice is accepted without
        // effect.
        if (msg != _vxl_sym_free || !name)
            return VXL_ERR_NONE;
        // The host has dropped the name by now; the sender, not yet released,
        // still gives its shape, and the replacement takes the name over.
        std::lock_guard<std::recursive_mutex> g(lock_of(x));
        each_owned_io(mop, [&](vxl_mop_io *io) {
            // An io is concerned if it has the name and either no matrix or just the one that is
            // ending. An io that already holds another matrix keeps it.
            if (io->matrixname != name || (io->matrix && io->matrix != sender))
                return;
            // The replacement takes the shape only, not the contents.
            vxl_matrix_info shape = info_of(sender);
            void *m = vxl_object_new(_vxl_sym_vxl_matrix, &shape);
            m = m ? vxl_object_register(m, name) : nullptr;
            // Set even when m is null, so the io does not go on pointing at a matrix that is about
            // to be released. It keeps its name all the same.
            set_io_matrix(io, m);
            // The new registration needs an attachment of its own, or the end of the replacement
            // would go unnoticed.
            if (m)
                vxl_object_attach(name, x);
        });
        return VXL_ERR_NONE;
    });
}

} // extern "C"
