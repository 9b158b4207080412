// The matrix probe: one probed host object and output for the whole library.
// A clock on the scheduler thread sets a queue element every 100 ms; the
// queue element, on the main thread, sends the name of the probed output's
// matrix to whatever is bound to the receive name (the probe window).
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "host/mop.hpp"
#include "vexil/attr.h"
#include "vexil/qor_mop.h"
#include "vexil/symbols.h"

#include <atomic>
#include <mutex>
#include <type_traits>

namespace {

// Kept for the life of the library: the clock and the queue element may
// still be armed when anything else goes, so the state is never destroyed
// (and, made without allocating, is there for every call).
struct probe_state {
    std::atomic<void *> obj{nullptr};
    std::atomic<long> outnum{0};
    std::atomic<qor_qelem *> qelem{nullptr};
    std::atomic<qor_clock *> clock{nullptr};
    std::once_flag made;
};
static_assert(std::is_trivially_destructible_v<probe_state>);

probe_state &probe()
{
    static probe_state p;
    return p;
}

#define MOP_PROBE_SYMBOLS(S, T)                                                                    \
    T(matrix_class, "vxl.matrix") T(receive, "__vxl_matrix_probe_receive") S(vexil) S(qor)         \
    S(openfilefront) T(window_ptr, "__vxl_matrix_probe_window_ptr") T(patcher, "vxl_matrix_probe.qorpat")
VXL_SYMBOLS(syms, MOP_PROBE_SYMBOLS);

bool is_matrix_object(void *x) { return object_classname(x) == syms().matrix_class; }

// The name of the probed matrix, or null when there is none to send.
qor_symbol *probed_name(void *x, long outnum)
{
    if (vxl_mop *mop = vxl::mop::mop_of(x)) {
        if (outnum < 0 || outnum >= mop->outputcount)
            return nullptr;
        vxl_mop_io *io = vxl::mop::io_at(mop, false, outnum + 1);
        return io ? io->matrixname : nullptr;
    }
    return is_matrix_object(x) ? vxl_attr_getsym(x, _vxl_sym_name) : nullptr;
}

} // namespace

namespace vxl::mop {

void probe_release(void *x)
{
    if (x && probe().obj.load() == x)
        qor_vxl_mop_vxl_matrix_endprobe(nullptr);
}

} // namespace vxl::mop

extern "C" {

VXL_API void *qor_vxl_mop_vxl_matrix_startprobe(void *x)
{
    probe_state &p = probe();
    void *was = p.obj.load();
    if (x && x == was)
        return nullptr;
    if (was)
        qor_vxl_mop_vxl_matrix_endprobe(nullptr);
    if (!object_islive(x) || !(vxl::mop::mop_of(x) || is_matrix_object(x)))
        return nullptr;
    p.obj = x;
    return x;
}

VXL_API vxl_err qor_vxl_mop_vxl_matrix_probevalue(void *, void *, long index)
{
    probe_state &p = probe();
    p.outnum = index;
    // A first call that cannot make them leaves the probe silent.
    vxl::guarded([&p] {
        std::call_once(p.made, [&p] {
            void *kernel = syms().vexil->s_thing;
            p.qelem = qelem_new(kernel, QOR_METHOD(qor_vxl_mop_vxl_matrix_probe_qfn));
            p.clock = clock_new(kernel, QOR_METHOD(qor_vxl_mop_vxl_matrix_probe_tick));
        });
    });
    if (qor_clock *c = p.clock.load())
        clock_delay(c, 0);
    return VXL_ERR_NONE;
}

VXL_API void qor_vxl_mop_vxl_matrix_endprobe(void *)
{
    probe_state &p = probe();
    // Unsetting waits for a tick that runs, so none sets the element after.
    if (qor_clock *c = p.clock.load())
        clock_unset(c);
    if (qor_qelem *q = p.qelem.load())
        qelem_unset(q);
    p.obj = nullptr;
}

VXL_API void qor_vxl_mop_vxl_matrix_probe_tick(void *)
{
    probe_state &p = probe();
    if (qor_qelem *q = p.qelem.load())
        qelem_set(q);
    if (qor_clock *c = p.clock.load())
        clock_delay(c, 100);
}

VXL_API void qor_vxl_mop_vxl_matrix_probe_qfn(void *)
{
    probe_state &p = probe();
    void *x = p.obj.load();
    void *receiver = syms().receive->s_thing;
    if (!x || !object_islive(receiver))
        return;
    // A probed object freed without ending its probe is never read.
    if (!object_islive(x)) {
        p.obj.compare_exchange_strong(x, nullptr);
        return;
    }
    qor_symbol *name = probed_name(x, p.outnum.load());
    if (!name)
        return;
    qor_atom a;
    atom_setsym(&a, name);
    typedmess(receiver, _vxl_sym_vxl_matrix, 1, &a);
}

VXL_API void qor_vxl_mop_vxl_matrix_showprobe(void)
{
    void *app = syms().qor->s_thing;
    if (!object_islive(app))
        return;
    qor_atom a[2];
    atom_setsym(&a[0], syms().window_ptr);
    atom_setsym(&a[1], syms().patcher);
    typedmess(app, syms().openfilefront, 2, a);
}

} // extern "C"
