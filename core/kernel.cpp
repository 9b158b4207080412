// The settings kernel: one object, bound to "vxl" and "vexil", whose messages
// set the library's process-wide settings and run a few desktop actions.
#include "core/boundary.hpp"
#include "core/class_spec.hpp"
#include "desktop/desktop.h"
#include "vexil/error.h"
#include "vexil/gl_context_view.h"
#include "vexil/gl_material_system.h"
#include "vexil/java.h"
#include "vexil/kernel.h"
#include "vexil/memory.h"
#include "vexil/mop.h"
#include "vexil/object.h"
#include "vexil/parallel.h"
#include "vexil/qor_obex.h"
#include "vexil/qor_usurp.h"
#include "vexil/qor_attr.h"
#include "vexil/qor_expose.h"
#include "vexil/qor_mop.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <type_traits>

extern "C" {
// Defines the library-wide setting variables with their starting values and the table that maps
// message names to functions. Most settings taking a long go through set_long, where a small rule
// turns the argument into the value to store. Menu bar, cursor, version, browser and reference
// page actions are handed to the main thread and finished by the functions ending in _now.
// vxl_kernel_init has to run first: it builds the class, then the one object, and hangs that
// object on its names. The two URL functions at the end use none of this state.
VXL_API int64_t _vxl_glerrorcheck = 1;
VXL_API int64_t _vxl_glmatrixdebug = 0;
VXL_API int64_t _vxl_glattribpush = 0;
VXL_API int64_t _vxl_gl_texture_verbose = 0;
VXL_API int64_t _vxl_javaload = 0;
VXL_API int64_t _vxl_nosplash = 0;
VXL_API int64_t _vxl_cord_pattern = 0;
VXL_API qor_symbol *_vxl_glreadback = nullptr;
VXL_API const char *_vxl_version_str = "2.0.0";
}

namespace {

// Null until vxl_kernel_init has built the class. A non-null value also tells a later call that
// setup is done, and vxl_kernel_new depends on it.
qor_class *kernel_class = nullptr;
bool cursor_hidden = false; // by the kernel; read and written on the main thread only

// The settings are plain exported variables, so the atomic access is added here at the write.
// Relaxed order prevents a torn value but orders nothing else: a thread that sees the new setting
// cannot assume that other writes made before it are visible too.
template <class T> void store(T &setting, T v)
{
    std::atomic_ref<T>(setting).store(v, std::memory_order_relaxed);
}

// How a long message turns its argument into the stored value.
int64_t as_is(int64_t v) { return v; }
// Any non-zero value counts as on, so -1 stores 1. as_positive_flag below treats the same -1 as
// off and stores 0.
int64_t as_flag(int64_t v) { return v != 0; }
int64_t as_positive_flag(int64_t v) { return v > 0; }
int64_t at_least_one(int64_t v) { return std::max<int64_t>(v, 1); }

// The variable and the rule are template arguments, so each pair becomes its own function with the
// plain signature the message table needs. The cast gives the value the exact type of the
// variable: store deduces one T from both arguments and would not compile if a long setting met an
// int64_t value.
template <auto *setting, int64_t (*rule)(int64_t)> void set_long(void *, qor_atom_long v)
{
    store(*setting, static_cast<std::remove_reference_t<decltype(*setting)>>(rule(v)));
}

void set_altivec(void *, qor_atom_long v)
{
    // Stores 1 only when the request is non-zero and the machine is capable; asking for it on
    // other hardware leaves the setting at 0 without a message.
    store(_vxl_altivec, int64_t(v && vxl_altivec_capable()));
}

void set_parallelthreads(void *, qor_atom_long v)
{
    // Below 1 is 0 (the processor count), above 8 is 8. The shared task is
    // replaced for the next calculation, never freed under a running one.
    vxl_parallel_setthreadcount(long(std::clamp<qor_atom_long>(v, 0, VXL_PARALLEL_MAX_WORKERS)));
}

void *javainit(void *)
{
    return reinterpret_cast<void *>(vxl_java_init());
}

// Messages bound to these two are accepted with their argument and change nothing, so patches that
// send them keep working.
void no_effect(void *, qor_atom_long) {}
void no_effect_sym(void *, qor_symbol *) {}

void about(void *x)
{
    vxl_object_post(x, "meow");
}

// Sends a message with one atom to the host application object.
void send_to_qor(const char *msg, qor_atom *a)
{
    // The application object is looked up again for each send. If the slot is empty or its object
    // is no longer live, the message is dropped silently.
    void *app = gensym("qor")->s_thing;
    if (object_islive(app))
        object_method_typed(app, gensym(msg), 1, a, nullptr);
}

void throttle(const char *msg, qor_atom_long v)
{
    qor_atom a;
    // The host is never sent a throttle below 1: 0 and -5 both go out as 1, while 20 passes
    // unchanged.
    atom_setlong(&a, std::max<qor_atom_long>(v, 1));
    send_to_qor(msg, &a);
}

void pollthrottle(void *, qor_atom_long v) { throttle("setpollthrottle", v); }
void queuethrottle(void *, qor_atom_long v) { throttle("setqueuethrottle", v); }

// ---- messages run on the main thread ----

void defer_long(void *x, qor_deferfn fn, qor_atom_long v)
{
    // Packs the value as exactly one atom, which is why menubar_now and cursor_now read argv
    // without looking at argc.
    qor_atom a;
    atom_setlong(&a, v);
    defer_low(x, fn, nullptr, 1, &a);
}

void menubar_now(void *, qor_symbol *, long, qor_atom *argv)
{
    // Visibility is asked for when the deferred call runs, not when the message came in. The
    // desktop is called only if the wanted state differs, so repeating "menubar 1" does nothing
    // more.
    bool visible = vxl_desktop_menubar_isvisible();
    if (atom_getlong(argv) && !visible)
        vxl_desktop_menubar_show();
    else if (!atom_getlong(argv) && visible)
        vxl_desktop_menubar_hide();
}

void cursor_now(void *, qor_symbol *, long, qor_atom *argv)
{
    // Show and hide are kept in strict pairs through cursor_hidden. Two "cursor 0" messages hide
    // once, so a single "cursor 1" brings the cursor back, and a "cursor 1" with no earlier hide
    // does nothing.
    if (atom_getlong(argv) && cursor_hidden) {
        vxl_desktop_cursor_show();
        cursor_hidden = false;
    } else if (!atom_getlong(argv) && !cursor_hidden) {
        vxl_desktop_cursor_hide();
        cursor_hidden = true;
    }
}

void postversion_now(void *x, qor_symbol *, long, qor_atom *)
{
    vxl_object_post(x, "Vexil version %s", _vxl_version_str);
}

void launch_browser_now(void *x, qor_symbol *, long argc, qor_atom *argv)
{
    // Only the first atom is used. With no arguments, or without a symbol there, the message ends
    // quietly.
    qor_symbol *url = argc > 0 ? atom_getsym(argv) : nullptr;
    if (!url)
        return;
    // The opener gets the URL as one argument; no shell sees it.
    if (long err = vxl_desktop_launch_url(url->s_name))
        vxl_object_post(x, "Vexil could not launch URL. err = %d", int(err));
}

void html_ref_now(void *x, qor_symbol *, long argc, qor_atom *argv)
{
    qor_symbol *s = argc > 0 ? atom_getsym(argv) : nullptr;
    if (!s)
        return;
    char name[2048];
    char full[QOR_MAX_PATH_CHARS];
    short path = 0;
    qor_fourcc type = 0;
    // snprintf returns the length the full name needed, even when it had to cut it, and the test
    // below relies on that. The suffix takes 11 characters and the terminator one, so a name of up
    // to 2036 characters fits in the 2048 bytes.
    int n = std::snprintf(name, sizeof name, "%s.qorref.xml", s->s_name);
    // A name cut to fit the buffer would name another file: not found.
    if (n < 0 || size_t(n) >= sizeof name || locatefile_extended(name, &path, &type, nullptr, 0) != 0 ||
        path_topathname(path, name, full) != 0) {
        vxl_object_post(x, "Vexil could not locate %s.qorref.xml", s->s_name);
        vxl_object_post(x, "Please make sure that the xml object ");
        vxl_object_post(x, "reference is in the Qor search path.");
        return;
    }
    // The host receives the full path of the file that was found, not the name the user typed.
    qor_atom a;
    atom_setsym(&a, gensym(full));
    send_to_qor("showdoc", &a);
}

void menubar(void *x, qor_atom_long v) { defer_long(x, menubar_now, v); }
void cursor(void *x, qor_atom_long v) { defer_long(x, cursor_now, v); }
void postversion(void *x) { defer_low(x, postversion_now, nullptr, 0, nullptr); }
void launch_browser(void *x, qor_symbol *s, long argc, qor_atom *argv) { defer(x, launch_browser_now, s, argc, argv); }
void html_ref(void *x, qor_symbol *s, long argc, qor_atom *argv) { defer(x, html_ref_now, s, argc, argv); }

// ---- GL status and properties ----

qor_symbol *getglreadback(void *)
{
    return _vxl_glreadback;
}

void glstatus(void *x, qor_symbol *, long argc, qor_atom *argv)
{
    // The host keeps the window's show function in the thing slot.
    auto show = reinterpret_cast<void *(*)(long)>(gensym("glstatus_show")->s_thing);
    // The slot is filled by someone else, so it may be empty; calling through it without this test
    // would jump to a null address.
    if (!show) {
        vxl_object_error(x, "no glstatus window found");
        return;
    }
    // The window is shown first because the optional follow-up message needs the object that show
    // returns. The first argument names that message, which is sent to the window without
    // arguments; if either is missing, showing is all that happens.
    void *window = show(1);
    qor_symbol *follow = argc > 0 ? atom_getsym(argv) : nullptr;
    if (window && follow)
        object_method_typed(window, follow, 0, nullptr, nullptr);
}

void sendproperty(void *x, qor_symbol *name, qor_symbol *to)
{
    // The receiver is found through the thing slot of its symbol. A null symbol, an empty slot or
    // a dead object ends the call before anything is read.
    void *receiver = to ? to->s_thing : nullptr;
    if (!object_islive(receiver))
        return;
    // This name is answered from the global setting; every other name is read as an attribute of
    // the kernel object.
    if (name == gensym("glreadback")) {
        qor_atom a;
        atom_setsym(&a, _vxl_glreadback);
        object_method_typed(receiver, name, 1, &a, nullptr);
        return;
    }
    long count = 0;
    qor_atom *atoms = nullptr;
    // The receiver gets a message named after the property, with the property's atoms as
    // arguments. A failed read or an empty value sends nothing.
    if (object_attr_getvalueof(x, name, &count, &atoms) == QOR_ERR_NONE && count > 0 && atoms)
        object_method_typed(receiver, name, count, atoms, nullptr);
    // The atoms fetched above belong to this function, so they are released on the failure path as
    // well as after a send.
    sysmem_freeptr(atoms);
}

// "material read NAME" reads a material definition file; "read" alone or
// with an empty name asks for the file; any other first word does nothing.
void material(void *, qor_symbol *, long argc, qor_atom *argv)
{
    if (argc < 1 || atom_getsym(argv) != gensym("read"))
        return;
    vxl_gl_material_system_read(argc > 1 ? atom_getsym(argv + 1) : nullptr);
}

void gl_context_view_funall(void *, qor_funfn fn, void *arg)
{
    // Both pointers must be set: a call with a function but a null argument is dropped, not passed
    // on.
    if (fn && arg)
        vxl_gl_context_view_funall(fn, arg);
}

// The messages in the order they are registered; "undocumented" ones are left
// out of host listings. Messages whose function belongs to a part of the
// library not built yet are left out.
constexpr int none = QOR_A_NOTHING, along = QOR_A_LONG, sym = QOR_A_SYM, gimme = QOR_A_GIMME;
constexpr unsigned undocumented = vxl::method_undocumented;

// The rule in a row decides what a setting holds: "parallel 5" stores 1, "parallelthreshold 0"
// stores 1, "texture_verbose -1" stores 0 and "glerrorcheck 5" stores 5. The doubled parentheses
// around set_long keep the comma between its template arguments from splitting the macro argument.
// A name given here is what callers send, so renaming a row breaks them even though the code still
// compiles.
const vxl::method_row messages[] = {
    {"about", QOR_METHOD(about), none},
    {"altivec", QOR_METHOD(set_altivec), along},
    {"menubar", QOR_METHOD(menubar), along},
    {"cordpattern", QOR_METHOD((set_long<&_vxl_cord_pattern, as_is>)), along, undocumented},
    {"pollthrottle", QOR_METHOD(pollthrottle), along},
    {"queuethrottle", QOR_METHOD(queuethrottle), along},
    {"launch_browser", QOR_METHOD(launch_browser), gimme},
    {"html_ref", QOR_METHOD(html_ref), gimme},
    {"cursor", QOR_METHOD(cursor), along},
    {"glerrorcheck", QOR_METHOD((set_long<&_vxl_glerrorcheck, as_is>)), along},
    {"glattribpush", QOR_METHOD((set_long<&_vxl_glattribpush, as_is>)), along},
    {"glmatrixdebug", QOR_METHOD((set_long<&_vxl_glmatrixdebug, as_is>)), along, undocumented},
    {"exp_vxl_object_method", QOR_METHOD((vxl_object_method))},
    {"exp_vxl_object_getmethod", QOR_METHOD(vxl_object_getmethod)},
    {"exp_vxl_object_findregistered", QOR_METHOD(vxl_object_findregistered)},
    {"exp_qor_vxl_obex_vxlob_get", QOR_METHOD(qor_vxl_obex_vxlob_get)},
    {"exp_qor_vxl_method_is_attr", QOR_METHOD(qor_vxl_method_is_attr)},
    {"exp_qor_vxl_method_is_undocumented", QOR_METHOD(qor_vxl_method_is_undocumented)},
    {"exp_qor_vxl_method_is_groupreference", QOR_METHOD(qor_vxl_method_is_groupreference)},
    {"exp_qor_vxl_obex_attrlist_get", QOR_METHOD(qor_vxl_obex_attrlist_get)},
    {"exp_vxl_mop_ioproc_tosym", QOR_METHOD(vxl_mop_ioproc_tosym)},
    {"exp_qor_vxl_classex_get", QOR_METHOD(qor_vxl_classex_get)},
    {"exp_qor_vxl_usurp_method", QOR_METHOD(qor_vxl_usurp_method)},
    {"exp_qor_defer_method", QOR_METHOD(qor_defer_method)},
    {"postversion", QOR_METHOD(postversion), none},
    {"nosplash", QOR_METHOD((set_long<&_vxl_nosplash, as_is>)), along, undocumented},
    {"parallel", QOR_METHOD((set_long<&_vxl_parallel, as_flag>)), along},
    {"parallelthreads", QOR_METHOD(set_parallelthreads), along},
    {"parallelthreshold", QOR_METHOD((set_long<&_vxl_parallelthresh, at_least_one>)), along},
    {"paralleldebug", QOR_METHOD((set_long<&_vxl_paralleldebug, as_flag>)), along, undocumented},
    {"java", QOR_METHOD((set_long<&_vxl_javaload, as_is>)), along},
    {"javainit", QOR_METHOD(javainit), none, undocumented},
    {"qtoptimize", QOR_METHOD(no_effect), along, undocumented},
    {"qtoptimise", QOR_METHOD(no_effect), along, undocumented},
    {"memdebug", QOR_METHOD((set_long<&_vxl_memreg, as_is>)), along, undocumented},
    {"glreadback", QOR_METHOD(no_effect_sym), sym, undocumented},
    {"getglreadback", QOR_METHOD(getglreadback), QOR_A_CANT, undocumented},
    {"glstatus", QOR_METHOD(glstatus), gimme, undocumented},
    {"sendproperty", QOR_METHOD(sendproperty), sym, undocumented, sym},
    {"gl_context_view_funall", QOR_METHOD(gl_context_view_funall)},
    {"material", QOR_METHOD(material), gimme},
    {"texture_verbose", QOR_METHOD((set_long<&_vxl_gl_texture_verbose, as_positive_flag>)), along, undocumented},
    {"endprobe", QOR_METHOD(qor_vxl_mop_vxl_matrix_endprobe), none, undocumented},
};

void *vxl_kernel_new()
{
    return vxl_object_alloc(kernel_class);
}

} // namespace

extern "C" {

VXL_API long vxl_kernel_init(void)
{
    // Makes repeated calls harmless: a second class or a second object would replace the one
    // already bound to the names.
    if (kernel_class)
        return 0;
    // Private creation arguments: only code makes the one instance.
    kernel_class =
        vxl::make_class({"vxl_kernel", QOR_METHOD(vxl_kernel_new), nullptr, sizeof(qor_object), QOR_A_CANT, messages});
    // kernel_class is still null here, so a later call tries the whole setup again.
    if (!kernel_class)
        return 0;
    // Set before the object exists, so getglreadback answers "fbo" from the first message on.
    store(_vxl_glreadback, gensym("fbo"));
    if (void *kernel = vxl_kernel_new()) {
        // Both names lead to the same object, so a setting sent to either one is shared.
        gensym("vxl")->s_thing = kernel;
        gensym("vexil")->s_thing = kernel;
        // The host calls it to open the probe window.
        gensym("matrixprobe_show")->s_thing = reinterpret_cast<void *>(qor_vxl_mop_vxl_matrix_showprobe);
    } else {
        vxl_object_error(nullptr, "couldn't create vxl kernel object");
    }
    class_register(gensym("nobox"), kernel_class);
    return 0;
}

VXL_API long vxl_mac_gestalt(uint32_t selector, int32_t *response)
{
    return vxl_desktop_gestalt(selector, response);
}

} // extern "C"

namespace {

// Keeps letters, digits and some punctuation, including '/' (47), ':' (58) and '?' (63). Space,
// '#', '%', brackets and all bytes from 123 up are escaped. Since '%' (37) is not kept, text that
// is already encoded is encoded again: "%20" becomes "%2520".
bool url_keeps(unsigned char b)
{
    return b == 33 || b == 34 || b == 36 || b == 38 || b == 39 || (b >= 42 && b <= 59) || b == 61 ||
           (b >= 63 && b <= 90) || b == 95 || (b >= 97 && b <= 122);
}

void encode(std::string &out, unsigned char b)
{
    static const char hex[] = "0123456789ABCDEF";
    if (url_keeps(b)) {
        out += char(b);
    } else {
        // The high four bits give the first digit and the low four the second: a space is 32, so 2
        // and 0 give "%20". The byte has to be unsigned, since a negative char would index before
        // the table.
        out += '%';
        out += hex[b >> 4];
        out += hex[b & 15];
    }
}

// Copies the whole text with its terminator, or leaves the destination empty.
long put(const std::string &text, char *dst, long size)
{
    // With no room even for a terminator, the destination is not touched.
    if (size <= 0)
        return -1;
    // An equal size is already too small because of the terminator: three characters need a size
    // of 4.
    if (text.size() >= size_t(size)) {
        dst[0] = 0;
        return -1;
    }
    std::copy(text.begin(), text.end(), dst);
    dst[text.size()] = 0;
    return 0;
}

} // namespace

extern "C" {

VXL_API long vxl_urlencode(const char *src, char *dst, long size)
{
    if (!src || !dst)
        return -1;
    // Building the string can throw when memory runs out, so it happens inside guarded with -1 as
    // the fallback. The source is read to its end before the destination is written, so the two
    // buffers may overlap.
    return vxl::guarded(-1L, [&] {
        std::string out;
        for (const char *p = src; *p; ++p)
            encode(out, static_cast<unsigned char>(*p));
        return put(out, dst, size);
    });
}

VXL_API long vxl_localpath2url(const char *path, char *dst, long size)
{
    if (!path || !dst)
        return -1;
    // Picks the escape for a slash inside a file name once per call, from the creator code of the
    // running application.
    const char *slash = vxl_desktop_file_app_creator() == uint32_t(VXL_FOURCC('M', 'O', 'S', 'S')) ? "%3A" : "%2F";
    return vxl::guarded(-1L, [&] {
        std::string out = "file:///";
        for (const char *p = path; *p; ++p) {
            if (*p == ':')
                out += '/';
            else if (*p == '/')
                out += slash;
            else
                encode(out, static_cast<unsigned char>(*p));
        }
        return put(out, dst, size);
    });
}

} // extern "C"
