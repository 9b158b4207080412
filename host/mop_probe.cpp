// The matrix probe: one probed host object and output for the whole library.
// A clock on the scheduler thread sets a queue element every 100 ms; the
// queue element, on the main thread, sends the name of the probed output's
// matrix to whatever is bound to the receive name (the probe window).
#include "host/mop.hpp"
#include "vexil/attr.h"
#include "vexil/qor_mop.h"

#include <atomic>
#include <mutex>

namespace {

// Made on first use and kept for the life of the library: the clock and the
// queue element may still be armed when anything else goes.
struct probe_state {
    std::atomic<void *> obj{nullptr};
    std::atomic<long> outnum{0};
    std::atomic<qor_qelem *> qelem{nullptr};
    std::atomic<qor_clock *> clock{nullptr};
    std::once_flag made;
};

probe_state &probe()
{
    static probe_state *p = new probe_state;
    return *p;
}

struct probe_syms {
    qor_symbol *matrix_class, *receive, *name, *vxl_matrix, *vexil, *qor, *openfilefront, *window_ptr, *patcher;
};

const probe_syms &syms()
{
    static const probe_syms s{gensym("vxl.matrix"),
                              gensym("__vxl_matrix_probe_receive"),
                              gensym("name"),
                              gensym("vxl_matrix"),
                              gensym("vexil"),
                              gensym("qor"),
                              gensym("openfilefront"),
                              gensym("__vxl_matrix_probe_window_ptr"),
                              gensym("vxl_matrix_probe.qorpat")};
    return s;
}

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
    return is_matrix_object(x) ? vxl_attr_getsym(x, syms().name) : nullptr;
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
    std::call_once(p.made, [&p] {
        void *kernel = syms().vexil->s_thing;
        p.qelem = qelem_new(kernel, QOR_METHOD(qor_vxl_mop_vxl_matrix_probe_qfn));
        p.clock = clock_new(kernel, QOR_METHOD(qor_vxl_mop_vxl_matrix_probe_tick));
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
    typedmess(receiver, syms().vxl_matrix, 1, &a);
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
