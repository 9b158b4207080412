// The natives of the Java class VexilObject: making, freeing and messaging
// library objects from Java, their attributes, and "matrix_calc".
#include "host/java.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <initializer_list>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using vxl::java::check_exception;
using vxl::java::state;
using vxl::java::syms;
using vxl::java::with_object;

using atom_list = std::vector<qor_atom>;

using vxl::java::intern;
using vxl::java::new_string;

// ---- atoms from Java arguments ----

void add_long(atom_list &a, jint v)
{
    // The atom is appended first and then set in place, so back() is the new one.
    a.emplace_back();
    atom_setlong(&a.back(), v);
}

void add_float(atom_list &a, jfloat v)
{
    a.emplace_back();
    atom_setfloat(&a.back(), v);
}

// A string that yields no symbol still takes its place as the nothing symbol, so the atoms after
// it keep their positions.
void add_sym(atom_list &a, JNIEnv *env, jstring s)
{
    qor_symbol *sym = intern(env, s);
    a.emplace_back();
    atom_setsym(&a.back(), sym ? sym : _vxl_sym_nothing);
}

// The whole array, one atom per element; nothing for a null array.
template <class Array> void add_numbers(atom_list &a, JNIEnv *env, Array array, long (*convert)(JNIEnv *, Array, long, qor_atom *))
{
    if (!array)
        return;
    jsize n = env->GetArrayLength(array);
    // An empty array adds nothing and is not handed to the converter.
    if (n <= 0)
        return;
    // Room for the whole array is made behind the atoms already there, filled in place, then cut
    // to what the converter answered. With 1 atom present and 5 elements the list grows to 6; were
    // only 3 converted, it would end at 4.
    size_t at = a.size();
    a.resize(at + size_t(n));
    a.resize(at + size_t(convert(env, array, n, a.data() + at)));
}

// Unlike the cell natives of the matrix class, no limit of 32 applies here, because the list grows
// with the array.
void add_ints(atom_list &a, JNIEnv *env, jintArray v)
{
    add_numbers(a, env, v, vxl_java_atomsfromintarray);
}

void add_floats(atom_list &a, JNIEnv *env, jfloatArray v)
{
    add_numbers(a, env, v, vxl_java_atomsfromfloatarray);
}

void add_syms(atom_list &a, JNIEnv *env, jobjectArray v)
{
    if (!v)
        return;
    jsize n = env->GetArrayLength(v);
    for (jsize i = 0; i < n; ++i) {
        auto s = static_cast<jstring>(env->GetObjectArrayElement(v, i));
        // An element that could not be read adds no atom, whereas a null string inside the array
        // does add one, through add_sym.
        if (check_exception(env))
            continue;
        add_sym(a, env, s);
        // Dropped on each turn, so that a long array does not fill the table of local references
        // before the native returns.
        if (s)
            env->DeleteLocalRef(s);
    }
}

// The converted atoms arrive in a buffer owned by this function. They are copied into the list,
// and the buffer is then freed with the same byte size that its count implies.
void add_atoms(atom_list &a, JNIEnv *env, jobjectArray v)
{
    long n = 0;
    qor_atom *atoms = vxl_java_newargv(env, v, &n);
    if (!atoms)
        return;
    a.insert(a.end(), atoms, atoms + n);
    vxl_freebytes(atoms, n * long(sizeof(qor_atom)));
}

// ---- sending and attributes ----

// Sends the message named by `msg` with the atoms `build` makes.
template <class Build> jobjectArray send(JNIEnv *env, jobject self, qor_symbol *msg, Build build)
{
    return with_object(env, self, jobjectArray(nullptr), [&](void *o) -> jobjectArray {
        // Without a message symbol the atoms are not even built, and Java gets null.
        if (!msg)
            return nullptr;
        atom_list atoms;
        build(atoms);
        qor_atom rv{};
        // A method that answers nothing leaves this as it is, so the conversion below still starts
        // from a defined atom.
        rv.a_type = QOR_A_NOTHING;
        object_method_typed(o, msg, long(atoms.size()), atoms.data(), &rv);
        return vxl_java_vxlobj_returnvalue(env, &rv);
    });
}

// Serves messages named from Java. The fixed ones, such as bang, pass their symbol straight to the
// overload above.
template <class Build> jobjectArray send(JNIEnv *env, jobject self, jstring msg, Build build)
{
    return send(env, self, intern(env, msg), build);
}

// Attributes users may not write or read ("usercanset", "usercanget") are
// not Java's either, whatever the host would let code do.
template <class Build> jboolean set_attr(JNIEnv *env, jobject self, jstring name, Build build)
{
    return with_object(env, self, jboolean(JNI_FALSE), [&](void *o) -> jboolean {
        qor_symbol *s = intern(env, name);
        // Tested before build runs, so a refused attribute costs no conversion of its values.
        if (!s || !vxl_object_attr_usercanset(o, s))
            return JNI_FALSE;
        atom_list atoms;
        build(atoms);
        // A null or empty Java array gives a count of 0 and is still passed to the setter, whose
        // error code decides between true and false.
        return object_attr_setvalueof(o, s, long(atoms.size()), atoms.data()) == QOR_ERR_NONE;
    });
}

// Reads the named attribute and hands its values (count, atoms) to `form`,
// whose answer stands for no values too.
template <class R, class Form> R get_attr(JNIEnv *env, jobject self, jstring name, R none, Form form)
{
    return with_object(env, self, none, [&](void *o) -> R {
        qor_symbol *s = intern(env, name);
        if (!s || !vxl_object_attr_usercanget(o, s))
            return none;
        long count = 0;
        qor_atom *atoms = nullptr;
        // A failed read and one without atoms are both folded into a count of 0, so that form runs
        // only with at least one atom. The single-value getters depend on this, as they read the
        // first atom untested.
        if (object_attr_getvalueof(o, s, &count, &atoms) != QOR_ERR_NONE || !atoms)
            count = 0;
        R r = count > 0 ? form(count, atoms) : none;
        // Freed after form has built the Java value, so form must copy what it needs and not keep
        // the pointer.
        sysmem_freeptr(atoms);
        return r;
    });
}

// ---- registered names ----

qor_symbol *regob_lookup(void *o)
{
    // The object's own attribute is asked first, and the nothing symbol there counts as unset.
    // Only then is the registry searched by pointer, and the result may be null.
    qor_symbol *s = vxl_attr_getsym(o, syms().registeredname);
    if (s && s != _vxl_sym_nothing)
        return s;
    return vxl_object_findregisteredbyptr(o);
}

// Refuses a name that is already taken and an object that is already registered, so neither entry
// is replaced.
vxl_err regob_register(void *o, qor_symbol *name)
{
    if (vxl_object_findregistered(name) || vxl_object_findregisteredbyptr(o))
        return VXL_ERR_GENERIC;
    // An object with a registeredname attribute is named through it; only one without that
    // attribute is registered directly.
    if (vxl_object_attr_get(o, syms().registeredname))
        return vxl_attr_setsym(o, syms().registeredname, name);
    // Success means getting the same object back; any other pointer is reported as an error.
    return vxl_object_register(o, name) == o ? VXL_ERR_NONE : VXL_ERR_GENERIC;
}

// ---- matrices given from Java ----

jmethodID class_getname(JNIEnv *env)
{
    static std::once_flag once;
    static jmethodID id = nullptr;
    // Looked up once, even when several threads arrive together. The id outlives the local
    // reference dropped here because java.lang.Class is never unloaded. A failed lookup is
    // remembered as null too, and jobject_getclassname then answers false.
    std::call_once(once, [env] {
        jclass c = env->FindClass("java/lang/Class");
        if (check_exception(env) || !c)
            return;
        id = env->GetMethodID(c, "getName", "()Ljava/lang/String;");
        check_exception(env);
        env->DeleteLocalRef(c);
    });
    return id;
}

// The dotted class name of a Java object, whole; false for a null object.
bool jobject_getclassname(JNIEnv *env, jobject x, std::string &out)
{
    // Cleared first, so that an early false leaves no name from a previous object behind.
    out.clear();
    jmethodID getname = class_getname(env);
    if (!x || !getname)
        return false;
    jclass c = env->GetObjectClass(x);
    if (check_exception(env) || !c)
        return false;
    auto name = static_cast<jstring>(env->CallObjectMethod(c, getname));
    bool ok = !check_exception(env) && name;
    if (ok)
        vxl::java::host_text(env, name, out);
    if (name)
        env->DeleteLocalRef(name);
    env->DeleteLocalRef(c);
    return ok;
}

bool is_matrix(void *m)
{
    // Liveness is tested first, so that the class question is not sent to an object already freed.
    return object_islive(m) && vxl_object_method(m, _vxl_sym_class_vxl_matrix);
}

// Always answers null, so that a caller can report the argument and return in one step. The
// argument is then left out of its list, and the calculation goes on without it.
void *not_a_matrix(const std::string &classname)
{
    vxl_object_error(nullptr, "kvj: VexilObject.matrixcalc() argument is not String, or VexilMatrix: %s",
                     classname.c_str());
    return nullptr;
}

// The Java instances of matrices given to one "matrix_calc", held until it ends.
using held_list = std::vector<vxl::java::pinned>;

void *matrix_from_jobject(JNIEnv *env, jobject x, const std::string &classname, held_list &held)
{
    const auto &s = syms();
    // Names are compared whole, so an instance of a subclass matches neither branch and ends in
    // the error at the bottom.
    if (classname == s.java_lang_string->s_name) {
        qor_symbol *name = intern(env, static_cast<jstring>(x));
        // A name under which nothing is registered gives null without a message; a registered
        // object that is no matrix is reported.
        void *m = name ? object_findregistered(s.vexil, name) : nullptr;
        // A name must name a matrix; any other registered object is not one.
        return !m || is_matrix(m) ? m : not_a_matrix(classname);
    }
    if (classname == s.vexil_matrix->s_name || classname == s.vexil_object->s_name) {
        vxl::java::pinned o(env, x);
        void *m = o ? vxl_object_method(o.object(), _vxl_sym_getmatrix) : nullptr;
        if (!is_matrix(m))
            return nullptr;
        // Moved into the caller's list, because the pin would otherwise end with this block while
        // the matrix is still to be used. It is kept only for wrappers that really gave a matrix.
        held.push_back(std::move(o));
        return m;
    }
    return not_a_matrix(classname);
}

void append_matrix(void *list, JNIEnv *env, jobject x, const std::string &classname, held_list &held)
{
    if (void *m = matrix_from_jobject(env, x, classname, held))
        object_method(list, _vxl_sym_append, m);
}

void *build_io_list(JNIEnv *env, jobject x, held_list &held)
{
    // The list is returned even when nothing goes into it, so a null argument means no matrices. A
    // null result means that the list itself could not be made.
    void *list = object_new(syms().vexil, _vxl_sym_vxl_linklist);
    std::string classname;
    if (!list || !x || !jobject_getclassname(env, x, classname))
        return list;
    // Array class names begin with a bracket. Anything else is a single matrix or name and gives
    // at most one entry.
    if (classname.empty() || classname[0] != '[') {
        append_matrix(list, env, x, classname, held);
        return list;
    }
    if (classname.size() < 5) // an array of numbers
        return list;
    auto array = static_cast<jobjectArray>(x);
    jsize n = env->GetArrayLength(array);
    for (jsize i = 0; i < n; ++i) {
        jobject e = env->GetObjectArrayElement(array, i);
        // Null elements are skipped without leaving a hole: an array of matrix, null, matrix gives
        // a list of two, and the second matrix moves up to position 1.
        if (check_exception(env) || !e)
            continue;
        std::string element_class;
        if (jobject_getclassname(env, e, element_class))
            append_matrix(list, env, e, element_class, held);
        env->DeleteLocalRef(e);
    }
    return list;
}

// ---- the natives ----

jlong JNICALL vxl_java_vxlobj_new(JNIEnv *env, jobject self, jstring name, jobjectArray args)
{
    if (!name)
        return 0;
    return vxl::guarded(jlong(0), [&]() -> jlong {
        qor_symbol *host_name = intern(env, name);
        if (!host_name)
            return 0;
        // A copy, since the symbol's text is shared by whoever uses the symbol and must not be
        // edited in place.
        std::string classname = host_name->s_name;
        // Java code names classes with dots and the library with underscores, so a.b is looked up
        // as a_b. host_name keeps the dotted form for the plug-in load below.
        for (char &c : classname)
            if (c == '.')
                c = '_';
        // A plain matrix is replaced by its wrapper class, the kind of object that the matrix
        // natives and matrix_from_jobject ask for its matrix.
        if (classname == _vxl_sym_vxl_matrix->s_name)
            classname = syms().vxl_matrix_wrapper->s_name;
        qor_symbol *cls = gensym(classname.c_str());
        // Making the host object loads the plug-in that defines the library class.
        if (!class_findbyname(syms().vexil, cls))
            if (void *h = newinstance(host_name, 0, nullptr))
                freeobject(h);
        long count = 0;
        qor_atom *atoms = vxl_java_newargv(env, args, &count);
        void *o = object_new_typed(syms().vexil, cls, count, atoms);
        // The arguments are needed only while the object is being made, so they are freed whether
        // or not that succeeded.
        if (atoms)
            vxl_freebytes(atoms, count * long(sizeof(qor_atom)));
        // An object that did not name itself gets a unique name, so that getRegisteredName has
        // something to answer. Failing at this is reported but does not stop the creation.
        if (o && !regob_lookup(o) && regob_register(o, symbol_unique()) != VXL_ERR_NONE)
            vxl_object_error(nullptr, "vxl_java_vxlobj_new: error trying to register object");
        env->DeleteLocalRef(name);
        if (!object_islive(o))
            return 0;
        // Ties the new object to the Java instance. If that fails there is no handle through which
        // Java could ever free it, so it is freed here.
        jlong handle = vxl::java::adopt(env, self, o);
        if (!handle)
            freeobject(o);
        return handle;
    });
}

// Bound twice in the table, as _free and as freePeer, so both Java methods take the same path.
void JNICALL vxl_java_vxlobj_free(JNIEnv *env, jobject self)
{
    vxl::guarded([&] { vxl::java::free_handle(env, self); });
}

jobjectArray JNICALL vxl_java_vxlobj_bang(JNIEnv *env, jobject self)
{
    return send(env, self, syms().bang, [](atom_list &) {});
}

jobjectArray JNICALL vxl_java_vxlobj_send_int(JNIEnv *env, jobject self, jint v)
{
    return send(env, self, syms().int_, [&](atom_list &a) { add_long(a, v); });
}

jobjectArray JNICALL vxl_java_vxlobj_send_float(JNIEnv *env, jobject self, jfloat v)
{
    return send(env, self, syms().float_, [&](atom_list &a) { add_float(a, v); });
}

// The general form: the Java atoms are passed on with their own types, where the overloads below
// build atoms of one type from plain Java values.
jobjectArray JNICALL vxl_java_vxlobj_send(JNIEnv *env, jobject self, jstring msg, jobjectArray v)
{
    return send(env, self, msg, [&](atom_list &a) { add_atoms(a, env, v); });
}

jobjectArray JNICALL vxl_java_vxlobj_send_msg_int(JNIEnv *env, jobject self, jstring msg, jint v)
{
    return send(env, self, msg, [&](atom_list &a) { add_long(a, v); });
}

jobjectArray JNICALL vxl_java_vxlobj_send_msg_intarray(JNIEnv *env, jobject self, jstring msg, jintArray v)
{
    return send(env, self, msg, [&](atom_list &a) { add_ints(a, env, v); });
}

jobjectArray JNICALL vxl_java_vxlobj_send_msg_float(JNIEnv *env, jobject self, jstring msg, jfloat v)
{
    return send(env, self, msg, [&](atom_list &a) { add_float(a, v); });
}

jobjectArray JNICALL vxl_java_vxlobj_send_msg_floatarray(JNIEnv *env, jobject self, jstring msg, jfloatArray v)
{
    return send(env, self, msg, [&](atom_list &a) { add_floats(a, env, v); });
}

// A null string still sends one atom, the nothing symbol; in the array form below, a null array
// sends the message with none.
jobjectArray JNICALL vxl_java_vxlobj_send_msg_string(JNIEnv *env, jobject self, jstring msg, jstring v)
{
    return send(env, self, msg, [&](atom_list &a) { add_sym(a, env, v); });
}

jobjectArray JNICALL vxl_java_vxlobj_send_msg_stringarray(JNIEnv *env, jobject self, jstring msg, jobjectArray v)
{
    return send(env, self, msg, [&](atom_list &a) { add_syms(a, env, v); });
}

jboolean JNICALL vxl_java_vxlobj_setattr(JNIEnv *env, jobject self, jstring name, jobjectArray v)
{
    return set_attr(env, self, name, [&](atom_list &a) { add_atoms(a, env, v); });
}

jboolean JNICALL vxl_java_vxlobj_setattr_int(JNIEnv *env, jobject self, jstring name, jint v)
{
    return set_attr(env, self, name, [&](atom_list &a) { add_long(a, v); });
}

jboolean JNICALL vxl_java_vxlobj_setattr_intarray(JNIEnv *env, jobject self, jstring name, jintArray v)
{
    return set_attr(env, self, name, [&](atom_list &a) { add_ints(a, env, v); });
}

jboolean JNICALL vxl_java_vxlobj_setattr_float(JNIEnv *env, jobject self, jstring name, jfloat v)
{
    return set_attr(env, self, name, [&](atom_list &a) { add_float(a, v); });
}

jboolean JNICALL vxl_java_vxlobj_setattr_floatarray(JNIEnv *env, jobject self, jstring name, jfloatArray v)
{
    return set_attr(env, self, name, [&](atom_list &a) { add_floats(a, env, v); });
}

jboolean JNICALL vxl_java_vxlobj_setattr_string(JNIEnv *env, jobject self, jstring name, jstring v)
{
    return set_attr(env, self, name, [&](atom_list &a) { add_sym(a, env, v); });
}

jboolean JNICALL vxl_java_vxlobj_setattr_stringarray(JNIEnv *env, jobject self, jstring name, jobjectArray v)
{
    return set_attr(env, self, name, [&](atom_list &a) { add_syms(a, env, v); });
}

// Null stands for an attribute that is unknown, unreadable or without values. The Java array is
// built before get_attr frees the atoms.
jobjectArray JNICALL vxl_java_vxlobj_getattr(JNIEnv *env, jobject self, jstring name)
{
    return get_attr(env, self, name, jobjectArray(nullptr),
                    [&](long n, qor_atom *a) { return vxl_java_newatomarray(env, n, a); });
}

// Only the first value is taken, so an attribute holding 5 6 7 answers 5. A 0 may be a real value
// or mean that there was none to read.
jint JNICALL vxl_java_vxlobj_getattr_int(JNIEnv *env, jobject self, jstring name)
{
    return get_attr(env, self, name, jint(0),
                    [](long, qor_atom *a) { return vxl::java::to_jint(a); });
}

jintArray JNICALL vxl_java_vxlobj_getattr_intarray(JNIEnv *env, jobject self, jstring name)
{
    return get_attr(env, self, name, jintArray(nullptr),
                    [&](long n, qor_atom *a) { return vxl_java_newintarray(env, n, a); });
}

jfloat JNICALL vxl_java_vxlobj_getattr_float(JNIEnv *env, jobject self, jstring name)
{
    return get_attr(env, self, name, jfloat(0),
                    [](long, qor_atom *a) { return vxl::java::to_jfloat(atom_getfloat(a)); });
}

jfloatArray JNICALL vxl_java_vxlobj_getattr_floatarray(JNIEnv *env, jobject self, jstring name)
{
    return get_attr(env, self, name, jfloatArray(nullptr),
                    [&](long n, qor_atom *a) { return vxl_java_newfloatarray(env, n, a); });
}

jstring JNICALL vxl_java_vxlobj_getattr_string(JNIEnv *env, jobject self, jstring name)
{
    return get_attr(env, self, name, jstring(nullptr),
                    [&](long, qor_atom *a) { return new_string(env, vxl_atom_getsym(a)->s_name); });
}

jobjectArray JNICALL vxl_java_vxlobj_getattr_stringarray(JNIEnv *env, jobject self, jstring name)
{
    return get_attr(env, self, name, jobjectArray(nullptr), [&](long n, qor_atom *a) -> jobjectArray {
        // Java arrays are indexed by 32 bits while long may be wider, so a larger count is refused
        // before the casts below could cut it.
        if (n > std::numeric_limits<jsize>::max())
            return nullptr;
        jobjectArray array = env->NewObjectArray(jsize(n), state().string, nullptr);
        if (check_exception(env) || !array)
            return nullptr;
        // The reference to each string is dropped once the array holds it, which keeps the number
        // of local references constant however many values there are.
        for (long i = 0; i < n; ++i) {
            jstring s = new_string(env, vxl_atom_getsym(&a[i])->s_name);
            env->SetObjectArrayElement(array, jsize(i), s);
            if (s)
                env->DeleteLocalRef(s);
        }
        check_exception(env);
        return array;
    });
}

jstring JNICALL vxl_java_vxlobj_getregisteredname(JNIEnv *env, jobject self)
{
    return with_object(env, self, jstring(nullptr), [&](void *o) -> jstring {
        qor_symbol *s = regob_lookup(o);
        return s ? new_string(env, s->s_name) : nullptr;
    });
}

jboolean JNICALL vxl_java_vxlobj_matrixcalc(JNIEnv *env, jobject self, jobject inputs, jobject outputs)
{
    return with_object(env, self, jboolean(JNI_FALSE), [&](void *o) -> jboolean {
        // Declared ahead of the lists and destroyed at the end of the lambda, so the Java
        // instances stay pinned through the calculation and until both lists are gone.
        held_list held;
        void *in = nullptr, *out = nullptr;
        vxl_err err = VXL_ERR_INVALID_OBJECT; // no operator: nothing would run
        // An object without a matrix_calc method is reported as invalid without building either
        // list, and therefore without complaints about the arguments.
        if (zgetfn(o, _vxl_sym_matrix_calc)) {
            in = build_io_list(env, inputs, held);
            out = build_io_list(env, outputs, held);
            // The error that stands if one of the lists could not be made; otherwise the
            // operator's own result replaces it.
            err = VXL_ERR_GENERIC;
            if (in && out)
                err = vxl_err(intptr_t(object_method(o, _vxl_sym_matrix_calc, in, out)));
        }
        if (err != VXL_ERR_NONE)
            vxl_object_error(nullptr, "%d calling matrixcalc on %s", int(err), object_classname(o)->s_name);
        // Runs on success and on failure alike, and takes care of the case where only one list was
        // made.
        for (void *list : {in, out})
            if (list)
                object_method(list, _vxl_sym_chuck);
        return err == VXL_ERR_NONE;
    });
}

jstring JNICALL vxl_java_vxlobj_get_class(JNIEnv *env, jobject self)
{
    return with_object(env, self, jstring(nullptr),
                       [&](void *o) { return new_string(env, object_classname(o)->s_name); });
}

// Asks whether the object has a method of that name, without calling it. It is the same lookup
// that matrixcalc makes before it builds its lists.
jboolean JNICALL vxl_java_vxlobj_understands(JNIEnv *env, jobject self, jstring msg)
{
    return with_object(env, self, jboolean(JNI_FALSE), [&](void *o) -> jboolean {
        qor_symbol *s = intern(env, msg);
        return s && zgetfn(o, s) ? JNI_TRUE : JNI_FALSE;
    });
}

#define ROW(name, sig, fn) {name, sig, reinterpret_cast<void *>(fn)}
// Literals side by side are joined by the compiler, so the row for _new reads
// (Ljava/lang/String;[Lqor/Atom;)J.
#define ATOMS "[Lqor/Atom;"
#define STR "Ljava/lang/String;"

// The casts in ROW hide the parameter types from the compiler, so a signature here and the native
// beside it must be kept in step by hand.
const vxl::java::native_row object_rows[] = {
    ROW("_new", "(" STR ATOMS ")J", vxl_java_vxlobj_new),
    ROW("_free", "()V", vxl_java_vxlobj_free),
    ROW("freePeer", "()V", vxl_java_vxlobj_free),
    ROW("bang", "()" ATOMS, vxl_java_vxlobj_bang),
    ROW("send", "(I)" ATOMS, vxl_java_vxlobj_send_int),
    ROW("send", "(F)" ATOMS, vxl_java_vxlobj_send_float),
    ROW("send", "(" STR ATOMS ")" ATOMS, vxl_java_vxlobj_send),
    ROW("send", "(" STR "I)" ATOMS, vxl_java_vxlobj_send_msg_int),
    ROW("send", "(" STR "[I)" ATOMS, vxl_java_vxlobj_send_msg_intarray),
    ROW("send", "(" STR "F)" ATOMS, vxl_java_vxlobj_send_msg_float),
    ROW("send", "(" STR "[F)" ATOMS, vxl_java_vxlobj_send_msg_floatarray),
    ROW("send", "(" STR STR ")" ATOMS, vxl_java_vxlobj_send_msg_string),
    ROW("send", "(" STR "[" STR ")" ATOMS, vxl_java_vxlobj_send_msg_stringarray),
    ROW("setAttr", "(" STR ATOMS ")Z", vxl_java_vxlobj_setattr),
    ROW("setAttr", "(" STR "I)Z", vxl_java_vxlobj_setattr_int),
    ROW("setAttr", "(" STR "[I)Z", vxl_java_vxlobj_setattr_intarray),
    ROW("setAttr", "(" STR "F)Z", vxl_java_vxlobj_setattr_float),
    ROW("setAttr", "(" STR "[F)Z", vxl_java_vxlobj_setattr_floatarray),
    ROW("setAttr", "(" STR STR ")Z", vxl_java_vxlobj_setattr_string),
    ROW("setAttr", "(" STR "[" STR ")Z", vxl_java_vxlobj_setattr_stringarray),
    ROW("getAttr", "(" STR ")" ATOMS, vxl_java_vxlobj_getattr),
    ROW("getAttrInt", "(" STR ")I", vxl_java_vxlobj_getattr_int),
    ROW("getAttrIntArray", "(" STR ")[I", vxl_java_vxlobj_getattr_intarray),
    ROW("getAttrFloat", "(" STR ")F", vxl_java_vxlobj_getattr_float),
    ROW("getAttrFloatArray", "(" STR ")[F", vxl_java_vxlobj_getattr_floatarray),
    ROW("getAttrString", "(" STR ")" STR, vxl_java_vxlobj_getattr_string),
    ROW("getAttrStringArray", "(" STR ")[" STR, vxl_java_vxlobj_getattr_stringarray),
    ROW("getRegisteredName", "()" STR, vxl_java_vxlobj_getregisteredname),
    ROW("matrixcalc", "(Ljava/lang/Object;Ljava/lang/Object;)Z", vxl_java_vxlobj_matrixcalc),
    ROW("getVexilClass", "()" STR, vxl_java_vxlobj_get_class),
    ROW("understands", "(" STR ")Z", vxl_java_vxlobj_understands),
    {nullptr, nullptr, nullptr},
};
// 31 natives and the null row. A row added or lost without changing this number stops the build.
static_assert(std::size(object_rows) == 32);

#undef ROW
#undef ATOMS
#undef STR

} // namespace

namespace vxl::java {

// The only way to the table from other sources, as it lives in an unnamed namespace. It has static
// storage, so the pointer stays valid.
const native_row *object_natives()
{
    return object_rows;
}

} // namespace vxl::java

extern "C" {

// The pin lasts only for the expression that reads the pointer, so the result does not keep the
// object alive. A caller needs its own guarantee of that for as long as it uses the pointer.
VXL_API void *get_vxl_java_vxlobj(JNIEnv *env, jobject instance)
{
    return vxl::guarded(static_cast<void *>(nullptr), [&] { return vxl::java::pinned(env, instance).object(); });
}

} // extern "C"
