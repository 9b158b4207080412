// One-time start-up, the object initialisation and shutdown.
#include "core/startup.hpp"
#include "functors/functors.hpp"
#include "vexil/attr.h"
#include "vexil/charset.h"
#include "vexil/expr.h"
#include "vexil/gl.h"
#include "vexil/gl_pass.h"
#include "vexil/gl_script.h"
#include "vexil/java.h"
#include "vexil/kernel.h"
#include "vexil/linalg.h"
#include "vexil/linklist.h"
#include "vexil/listener.h"
#include "vexil/matrix.h"
#include "vexil/matrix_wrapper.h"
#include "vexil/mop.h"
#include "vexil/object.h"
#include "vexil/op.h"
#include "vexil/parallel.h"
#include "vexil/qor_obex.h"
#include "vexil/random.h"
#include "vexil/symbols.h"
#include "vexil/tree.h"
#include "vexil/vecmath.h"
#include "vexil/video.h"
#include "vexil/video_engine.h"
#include "vexil/quat_interface.h"
#include "vexil/anim_node.h"
#include "vexil/animator.h"
#include "vexil/xml.h"
#include "vexil/zeg.h"

#include <atomic>
#include <mutex>

extern "C" {
VXL_API int64_t _vxl_altivec = 0;
}

namespace {

qor_common_symbols *common_table = nullptr;

std::recursive_mutex startup_lock;
bool startup_begun = false;          // guarded by startup_lock; set before every other step
std::atomic<bool> startup_done{false};
bool object_init_done = false;

void common_symbols_init()
{
    common_table = common_symbols_gettable();
}

void jpatcher_syms_init()
{
    vxl::hostsyms();
}

void vxl_altivec_init()
{
    _vxl_altivec = 0;
}

long register_class_of_classes()
{
    return class_register(vxl::ns(), vxl::class_of_classes());
}

long host_binding_init()
{
    vxl_qor_init();
    return 0;
}

// The built-in classes, registered in this fixed order. A step whose class is
// not part of the library yet is null.
const vxl::init_row object_init_steps[] = {
    {"vxl_class", vxl_class_init},
    {"vxl_linklist", vxl_linklist_init},
    {"vxl_class in vexil", register_class_of_classes},
    {"vector math constants", vxl_vecmath_init},
    {"attributes", vxl_attr_init},
    {"host binding", host_binding_init},
    {"vxl_matrix", vxl_matrix_init},
    {"vxl_matrix_wrapper", vxl_matrix_wrapper_init},
    {"vxl_mop", vxl_mop_init},
    {"vxl_kernel", vxl_kernel_init},
    {"vxl_la_mult", vxl_la_mult_init},
    {"vxl_la_uppertri", vxl_la_uppertri_init},
    {"vxl_la_trace", vxl_la_trace_init},
    {"vxl_la_diagproduct", vxl_la_diagproduct_init},
    {"vxl_la_determinant", vxl_la_determinant_init},
    {"vxl_la_inverse", vxl_la_inverse_init},
    {"GL classes", vxl_gl_init},
    {"parallel utilities", vxl_parallel_utils_init},
    {"vxl_op", vxl_op_init},
    {"vxl_tree", vxl_tree_init},
    {"vxl_expr", vxl_expr_init},
    {"vxl_zeg_interface", vxl_zeg_interface_init},
    {"vxl_zeg", vxl_zeg_init},
    {"functors", vxl_functor_init},
    {"vxl_listener", vxl_listener_init},
    {"vxl_charset", vxl_charset_init},
    {"XML", vxl_xml_init},
    {"colour-space converters", vxl_uyvy_init},
    {"GL scripting", vxl_gl_script_lua_init},
    {"vxl_quat_interface", vxl_quat_interface_init},
    {"vxl_anim_node", vxl_anim_node_init},
    {"vxl_anim_animator", vxl_anim_animator_init},
    {"vxl_gl_pass", vxl_gl_pass_init},
    {"video", vxl_video_init},
};
static_assert(std::size(object_init_steps) == 34);

} // namespace

namespace vxl {

qor_symbol *ns()
{
    // Usable before start-up too: registration calls may come first.
    static qor_symbol *space = gensym("vexil");
    return space;
}

qor_common_symbols *common_symbols()
{
    return common_table;
}

} // namespace vxl

extern "C" {

VXL_API long initialize(void)
{
    if (startup_done.load(std::memory_order_acquire))
        return 0;
    // Recursive: a class init calls vxl_class_new, which comes back here on the
    // same thread and must return at once. Another thread waits until start-up
    // is whole.
    std::lock_guard<std::recursive_mutex> guard(startup_lock);
    if (startup_begun)
        return 0;
    startup_begun = true;
    common_symbols_init();
    jpatcher_syms_init();
    vxl_symbols_init();
    vxl::ns();
    gensym("vexilCFM");
    vxl_altivec_init();
    vxl_object_init();
    vxl_load_config();
    // The file may have switched the Java bridge on.
    if (std::atomic_ref<int64_t>(_vxl_javaload).load(std::memory_order_relaxed))
        vxl_java_init();
    startup_done.store(true, std::memory_order_release);
    return 0;
}

VXL_API long vxl_object_init(void)
{
    std::lock_guard<std::recursive_mutex> guard(startup_lock);
    if (object_init_done)
        return 0;
    object_init_done = true;
    vxl_rand_setseed(0);
    vxl_rand();
    vxl::run_inits(object_init_steps);
    return 0;
}

VXL_API long terminate(void)
{
    return vxl_video_terminate();
}

VXL_API long vxl_altivec_capable(void)
{
    return 0;
}

} // extern "C"
