// Conversions between host atoms and Java values, shared by every native.
// Counts are taken whole: an array converts with all its elements.
#include "host/java.hpp"
#include "vexil/error.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>

namespace {

using vxl::java::check_exception;
using vxl::java::state;
using vxl::java::to_jfloat;

// One Java primitive array type: its JNI calls and how an element meets an
// atom.
template <class Array, class Elem> struct primitive;

// An int widens into the atom without loss, while the way back goes through to_jint: a long atom
// of 4294967297 gives 1, and a float atom of 3e9 gives 2147483647.
template <> struct primitive<jintArray, jint> : vxl::java::array_calls<jint> {
    static void to_atom(qor_atom *a, jint v) { atom_setlong(a, v); }
    static jint from_atom(const qor_atom *a) { return vxl::java::to_jint(a); }
};

// Reading back narrows through to_jfloat, so an atom of 1e39 becomes infinity instead of an
// undefined cast.
template <> struct primitive<jfloatArray, jfloat> : vxl::java::array_calls<jfloat> {
    static void to_atom(qor_atom *a, jfloat v) { atom_setfloat(a, v); }
    static jfloat from_atom(const qor_atom *a) { return to_jfloat(atom_getfloat(a)); }
};

template <> struct primitive<jdoubleArray, jdouble> : vxl::java::array_calls<jdouble> {
    static void to_atom(qor_atom *a, jdouble v) { atom_setfloat(a, v); }
    static jdouble from_atom(const qor_atom *a) { return atom_getfloat(a); }
};

// Writes the elements as atoms from atoms[0] on and returns how many were written, 0 on failure. A
// max of 0 means no limit, so the caller must then have room for the whole array. With five
// elements, max 3 writes 3 and max 0 writes 5.
template <class Array, class Elem> long atoms_from(JNIEnv *env, Array array, long max, qor_atom *atoms)
{
    using P = primitive<Array, Elem>;
    if (!env || !array || !atoms || max < 0)
        return 0;
    long n = env->GetArrayLength(array);
    if (max > 0 && n > max)
        n = max;
    if (n <= 0)
        return 0;
    // The pointer belongs to the VM until the matching release below, so there is no return
    // between the two once it has been obtained.
    Elem *elems = (env->*P::get)(array, nullptr);
    if (check_exception(env) || !elems)
        return 0;
    for (long i = 0; i < n; ++i)
        P::to_atom(&atoms[i], elems[i]);
    (env->*P::release)(array, elems, 0);
    check_exception(env);
    return n;
}

// Converts into a native buffer first, so that the Java array is filled by a single region call. A
// count of 0 gives null here, not an empty array, unlike vxl_java_newatomarray.
template <class Array, class Elem> Array new_array(JNIEnv *env, long count, const qor_atom *atoms)
{
    using P = primitive<Array, Elem>;
    if (!env || count <= 0 || !atoms || count > std::numeric_limits<jsize>::max())
        return nullptr;
    // The nothrow form turns a failed allocation into a null result; an exception would otherwise
    // travel out through the extern "C" callers. The count has already been checked to be positive
    // and within jsize.
    std::unique_ptr<Elem[]> buffer(new (std::nothrow) Elem[size_t(count)]);
    if (!buffer)
        return nullptr;
    for (long i = 0; i < count; ++i)
        buffer[i] = P::from_atom(&atoms[i]);
    Array array = (env->*P::make)(jsize(count));
    if (check_exception(env) || !array)
        return nullptr;
    (env->*P::fill)(array, 0, jsize(count), buffer.get());
    check_exception(env);
    return array;
}

// The answer of a typed message through one of the array makers: only an
// atom-array object is read, and then freed; any other object stays alive.
template <class Result> Result answer(JNIEnv *env, qor_atom *rv, Result (*make)(JNIEnv *, long, const qor_atom *))
{
    if (!env || !rv || rv->a_type == QOR_A_NOTHING)
        return nullptr;
    // A plain value is treated as a list of one, so a long atom of 7 becomes a one-element array.
    // rv is left as it was.
    if (rv->a_type != QOR_A_OBJ)
        return make(env, 1, rv);
    void *o = rv->a_w.w_obj;
    // On this return rv still refers to the object, which remains the caller's to deal with.
    if (!object_islive(o) || object_classname(o) != vxl::java::syms().atomarray)
        return nullptr;
    long count = 0;
    qor_atom *atoms = nullptr;
    // The atoms come back as a separate block, which is why it is released on its own further
    // down. It has to outlive make, which reads from it.
    atomarray_copyatoms(static_cast<qor_atomarray *>(o), &count, &atoms);
    Result r = count > 0 && atoms ? make(env, count, atoms) : nullptr;
    // The object goes even when it held no atoms or make failed, so the caller must not use it
    // after this call.
    freeobject(o);
    sysmem_freeptr(atoms);
    // Clears the reference to the freed object. The type is set afterwards because atom_setlong
    // marks the atom as a long; in the reverse order rv would read as the number 0 instead of as
    // nothing.
    atom_setlong(rv, 0);
    rv->a_type = QOR_A_NOTHING;
    return r;
}

// ---- text: UTF-8 on the host's side, UTF-16 on Java's ----

constexpr char32_t replacement = 0xFFFD;

// Appends one code point in one to four bytes. The callers pass no surrogate and nothing past
// U+10FFFF. For U+20AC the three-byte branch gives 0xE0|0x2, 0x80|0x02 and 0x80|0x2C, which is E2
// 82 AC.
void put_utf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Appends one unit, or a surrogate pair from U+10000 up. For U+1F600 the remainder is 0xF600: its
// top bits 0x3D give D83D and its low ten bits 0x200 give DE00.
void put_utf16(std::u16string &out, char32_t c)
{
    if (c < 0x10000) {
        out += char16_t(c);
        return;
    }
    c -= 0x10000;
    out += char16_t(0xD800 | c >> 10);
    out += char16_t(0xDC00 | (c & 0x3FF));
}

bool is_high(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool is_low(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// UTF-16 up to its first NUL; an unpaired surrogate becomes U+FFFD.
std::string utf8_of(const std::u16string &u)
{
    std::string out;
    for (size_t i = 0; i < u.size() && u[i] != 0; ++i) {
        char16_t c = u[i];
        // The bound is tested before looking ahead, so a high surrogate at the very end counts as
        // unpaired. In a pair, ++i consumes the low half as well: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600.
        if (is_high(c) && i + 1 < u.size() && is_low(u[i + 1]))
            put_utf8(out, 0x10000 + (char32_t(c - 0xD800) << 10) + (u[++i] - 0xDC00));
        else
            put_utf8(out, is_high(c) || is_low(c) ? replacement : c);
    }
    return out;
}

// UTF-8 decoded as the WHATWG encoding standard does: each maximal invalid
// subpart (overlong forms, surrogates, values past U+10FFFF, cut sequences)
// becomes one U+FFFD.
std::u16string utf16_of(const char *text)
{
    std::u16string out;
    // Decoder state: c collects the bits so far, needed is the number of continuation bytes the
    // lead byte called for (0 between characters), and seen is how many have arrived.
    char32_t c = 0;
    int needed = 0, seen = 0;
    // The range accepted for the next continuation byte. Some lead bytes narrow it for the byte
    // right after them; it must return to 80..BF after that byte or after an error.
    unsigned char lower = 0x80, upper = 0xBF;
    for (auto *p = reinterpret_cast<const unsigned char *>(text); *p;) {
        const unsigned char b = *p;
        if (needed == 0) {
            ++p;
            if (b < 0x80) {
                out += char16_t(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                c = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                // E0 followed by less than A0 would encode a value below U+0800, which fits in two
                // bytes; ED followed by more than 9F would reach D800, the first surrogate.
                lower = b == 0xE0 ? 0xA0 : 0x80;
                upper = b == 0xED ? 0x9F : 0xBF;
                needed = 2;
                c = b & 0x0F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                // F0 needs at least 90 next, since 80..8F would give a value below U+10000; F4
                // allows at most 8F, which ends at U+10FFFF.
                lower = b == 0xF0 ? 0x90 : 0x80;
                upper = b == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
                c = b & 0x07;
            } else {
                // Reached by a continuation byte with no lead, by C0 and C1, and by F5 to FF.
                out += char16_t(replacement);
            }
            continue;
        }
        // p is not advanced, so the next turn reads the same byte as a possible lead. E2 82 41
        // thus gives one U+FFFD and then "A", and the letter is not swallowed.
        if (b < lower || b > upper) { // this byte starts afresh
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out += char16_t(replacement);
            continue;
        }
        ++p;
        lower = 0x80;
        upper = 0xBF;
        c = c << 6 | (b & 0x3F);
        if (++seen == needed) {
            put_utf16(out, c);
            needed = seen = 0;
        }
    }
    // The terminating NUL ended the loop inside a sequence, and the unfinished part still has to
    // show up as one replacement.
    if (needed)
        out += char16_t(replacement);
    return out;
}

// An element of an Atom[] as a host atom; false for an Atom of another type.
bool read_atom(JNIEnv *env, jobject element, qor_atom &out, jint &type)
{
    const vxl::java::bridge_state &s = state();
    // The number from Java is compared directly with the host's QOR_A_ constants, so both sides
    // must use the same values.
    type = env->CallIntMethod(element, s.atom_gettype);
    if (check_exception(env))
        return false;
    switch (type) {
    case QOR_A_SYM: {
        auto text = static_cast<jstring>(env->CallObjectMethod(element, s.atom_getstring));
        if (check_exception(env))
            return false;
        // May throw when memory runs out, as it builds strings; vxl_java_newargv therefore calls
        // read_atom inside guarded.
        qor_symbol *sym = vxl::java::intern(env, text);
        if (text)
            env->DeleteLocalRef(text);
        // A null Java string still yields a valid symbol atom, so no atom carries a null symbol
        // pointer.
        atom_setsym(&out, sym ? sym : _vxl_sym_nothing);
        return true;
    }
    case QOR_A_FLOAT: {
        jfloat f = env->CallFloatMethod(element, s.atom_getfloat);
        if (check_exception(env))
            return false;
        atom_setfloat(&out, f);
        return true;
    }
    case QOR_A_LONG: {
        jint i = env->CallIntMethod(element, s.atom_getint);
        if (check_exception(env))
            return false;
        atom_setlong(&out, i);
        return true;
    }
    default:
        vxl_object_post(nullptr, "vxl_java_newargv: default (%d)", int(type));
        return false;
    }
}

} // namespace

namespace vxl::java {

// out is emptied first, so it holds no stale text when the answer is false. The region call copies
// the characters into u, which leaves nothing to release on the error path.
bool host_text(JNIEnv *env, jstring s, std::string &out)
{
    out.clear();
    if (!s)
        return false;
    std::u16string u(size_t(env->GetStringLength(s)), u'\0');
    env->GetStringRegion(s, 0, jsize(u.size()), reinterpret_cast<jchar *>(u.data()));
    if (check_exception(env))
        return false;
    out = utf8_of(u);
    return true;
}

qor_symbol *intern(JNIEnv *env, jstring s)
{
    std::string text;
    return host_text(env, s, text) ? gensym(text.c_str()) : nullptr;
}

// The length is passed explicitly from the decoded text. On failure the exception is cleared and
// null returned. Building the UTF-16 text may throw, so a caller at the C boundary has to guard
// it.
jstring new_string(JNIEnv *env, const char *text)
{
    std::u16string u = utf16_of(text ? text : "");
    jstring s = env->NewString(reinterpret_cast<const jchar *>(u.c_str()), jsize(u.size()));
    check_exception(env);
    return s;
}

} // namespace vxl::java

extern "C" {

// Picks a static factory of the Java Atom class by the atom's type and returns a local reference,
// or null for types other than symbol, float and long.
VXL_API jobject vxl_java_newatom(JNIEnv *env, const qor_atom *a)
{
    const vxl::java::bridge_state &s = state();
    if (!env || !a || !s.atom)
        return nullptr;
    jvalue arg{};
    jmethodID factory = nullptr;
    jstring text = nullptr;
    switch (a->a_type) {
    case QOR_A_SYM:
        // guarded keeps a C++ exception from the text conversion inside this extern "C" function
        // and turns it into null.
        text = vxl::guarded(jstring(nullptr),
                            [&] { return vxl::java::new_string(env, a->a_w.w_sym ? a->a_w.w_sym->s_name : ""); });
        if (!text)
            return nullptr;
        arg.l = text;
        factory = s.atom_new_string;
        break;
    case QOR_A_FLOAT:
        arg.f = to_jfloat(a->a_w.w_float);
        factory = s.atom_new_float;
        break;
    case QOR_A_LONG:
        // Keeps the low 32 bits, as to_jint does for a long: 4294967297 arrives as 1.
        arg.i = jint(uint32_t(uint64_t(a->a_w.w_long)));
        factory = s.atom_new_int;
        break;
    default:
        vxl_object_error(nullptr, "vxl_java_newatom: default (%d)", int(a->a_type));
        return nullptr;
    }
    // The array form of the call takes its argument from the jvalue union, so one call serves the
    // three factories.
    jobject r = factory ? env->CallStaticObjectMethodA(s.atom, factory, &arg) : nullptr;
    check_exception(env);
    if (text)
        env->DeleteLocalRef(text);
    return r;
}

// Null atoms or a count of 0 or less give an empty array, so null here means failure.
VXL_API jobjectArray vxl_java_newatomarray(JNIEnv *env, long count, const qor_atom *atoms)
{
    const vxl::java::bridge_state &s = state();
    if (!env || !s.atom || count > std::numeric_limits<jsize>::max())
        return nullptr;
    if (!atoms)
        count = 0;
    jobjectArray array = env->NewObjectArray(jsize(count > 0 ? count : 0), s.atom, nullptr);
    if (check_exception(env) || !array)
        return nullptr;
    for (long i = 0; i < count; ++i) {
        // An atom that cannot be converted leaves null at its index, and the later elements keep
        // their positions.
        jobject element = vxl_java_newatom(env, &atoms[i]);
        env->SetObjectArrayElement(array, jsize(i), element);
        check_exception(env);
        // Dropping the reference on each turn keeps a long list from filling the local reference
        // table.
        if (element)
            env->DeleteLocalRef(element);
    }
    return array;
}

// Returns a block from vxl_getbytes that passes to the caller, with one atom per element of args.
// *count is zeroed first and set only at the end, so a null result goes with a count of 0; an
// empty args array gives null too.
VXL_API qor_atom *vxl_java_newargv(JNIEnv *env, jobjectArray args, long *count)
{
    if (count)
        *count = 0;
    if (!env || !args || !count || !state().atom)
        return nullptr;
    long n = env->GetArrayLength(args);
    if (check_exception(env) || n <= 0)
        return nullptr;
    auto *atoms = static_cast<qor_atom *>(vxl_getbytes(n * long(sizeof(qor_atom))));
    if (!atoms)
        return nullptr;
    for (long i = 0; i < n; ++i) {
        // The block is raw memory, so the slot is made a valid empty atom before a step that may
        // skip the element.
        atoms[i] = qor_atom{};
        jobject element = env->GetObjectArrayElement(args, jsize(i));
        if (check_exception(env) || !element)
            continue; // a null element stays an empty atom
        jint type = 0;
        // An element whose text cannot be had is left empty, as one of another type is.
        if (!vxl::guarded(false, [&] { return read_atom(env, element, atoms[i], type); }))
            atoms[i] = qor_atom{};
        env->DeleteLocalRef(element);
    }
    *count = n;
    return atoms;
}

VXL_API long vxl_java_atomsfromintarray(JNIEnv *env, jintArray a, long max, qor_atom *atoms)
{
    return atoms_from<jintArray, jint>(env, a, max, atoms);
}

VXL_API long vxl_java_atomsfromfloatarray(JNIEnv *env, jfloatArray a, long max, qor_atom *atoms)
{
    return atoms_from<jfloatArray, jfloat>(env, a, max, atoms);
}

VXL_API long vxl_java_atomsfromdoublearray(JNIEnv *env, jdoubleArray a, long max, qor_atom *atoms)
{
    return atoms_from<jdoubleArray, jdouble>(env, a, max, atoms);
}

VXL_API jintArray vxl_java_newintarray(JNIEnv *env, long count, const qor_atom *atoms)
{
    return new_array<jintArray, jint>(env, count, atoms);
}

VXL_API jfloatArray vxl_java_newfloatarray(JNIEnv *env, long count, const qor_atom *atoms)
{
    return new_array<jfloatArray, jfloat>(env, count, atoms);
}

VXL_API jdoubleArray vxl_java_newdoublearray(JNIEnv *env, long count, const qor_atom *atoms)
{
    return new_array<jdoubleArray, jdouble>(env, count, atoms);
}

VXL_API jobjectArray vxl_java_vxlobj_returnvalue(JNIEnv *env, qor_atom *rv)
{
    return answer(env, rv, vxl_java_newatomarray);
}

// Float atoms in the answer saturate on the way to int: 3e9 becomes 2147483647.
VXL_API jintArray vxl_java_vxlobj_returnvalue_intarray(JNIEnv *env, qor_atom *rv)
{
    return answer(env, rv, vxl_java_newintarray);
}

VXL_API jfloatArray vxl_java_vxlobj_returnvalue_floatarray(JNIEnv *env, qor_atom *rv)
{
    return answer(env, rv, vxl_java_newfloatarray);
}

VXL_API jdoubleArray vxl_java_vxlobj_returnvalue_doublearray(JNIEnv *env, qor_atom *rv)
{
    return answer(env, rv, vxl_java_newdoublearray);
}

} // extern "C"
