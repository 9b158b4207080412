// The Java matrix class VexilMatrix: its start-up, the cell natives (by
// message to the named matrix wrapper) and the bulk copies between matrix
// data and Java arrays (straight on the data, no atoms).
#include "host/java.hpp"
#include "host/java_copy.hpp"
#include "vexil/matrix.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <tuple>
#include <type_traits>

namespace {

using vxl::java::array_calls;
using vxl::java::check_exception;
using vxl::java::copy_fn;
using vxl::java::rules;
using vxl::java::with_object;

// Upper bound on the atoms taken from one Java array by the cell natives. It also sizes
// atom_buffer, so the two change together.
constexpr long max_atoms = 32;
constexpr long max_dims = VXL_MATRIX_MAX_DIMCOUNT;

#define JAVA_MATRIX_SYMBOLS(S, T) S(getcell) S(setcell) S(setcell3d)
VXL_SYMBOLS(msyms, JAVA_MATRIX_SYMBOLS);

// ---- cell natives: atoms sent to the wrapper ----

struct atom_buffer {
    // The longest message is setcell with values: 32 coordinates, the val symbol and 32 values
    // make 65 atoms, which fit in the 72 slots here.
    qor_atom a[2 * max_atoms + 8]{};
    // The next free slot. The adds do not test for room, so a new message shape has to be counted
    // against the size of the array first.
    long n = 0;
    void add_long(long v) { atom_setlong(&a[n++], v); }
    void add_sym(qor_symbol *s) { atom_setsym(&a[n++], s); }
    void add_value(jint v) { add_long(v); }
    void add_value(jfloat v) { atom_setfloat(&a[n++], v); }
    // A double is narrowed by to_jfloat before it enters the atom, while a jfloat goes in as it
    // is.
    void add_value(jdouble v) { atom_setfloat(&a[n++], vxl::java::to_jfloat(v)); }
    // At most 32 elements; nothing for a null array.
    void add_values(JNIEnv *env, jintArray v) { n += vxl_java_atomsfromintarray(env, v, max_atoms, a + n); }
    // The converter writes from the first free slot on and answers how many atoms it made. That
    // count moves n, so a short or null array leaves no gap.
    void add_values(JNIEnv *env, jfloatArray v) { n += vxl_java_atomsfromfloatarray(env, v, max_atoms, a + n); }
    void add_values(JNIEnv *env, jdoubleArray v) { n += vxl_java_atomsfromdoublearray(env, v, max_atoms, a + n); }
};

// Sends the atoms to the wrapper; the answer, of type nothing without one.
qor_atom send(JNIEnv *env, jobject self, qor_symbol *msg, atom_buffer &b, bool answer)
{
    // Set to type nothing before the call, so the caller can convert it even when no message was
    // sent or the method left it alone.
    qor_atom rv{};
    rv.a_type = QOR_A_NOTHING;
    // The 0 and the lambda's own 0 only satisfy with_object, which wants a result. The real answer
    // leaves through rv.
    with_object(env, self, 0, [&](void *o) {
        object_method_typed(o, msg, b.n, b.a, answer ? &rv : nullptr);
        return 0;
    });
    return rv;
}

// The coordinates are the whole message: {3, 4} is sent as getcell 3 4. A null array sends getcell
// with no atoms at all.
qor_atom getcell_helper(JNIEnv *env, jobject self, jintArray coords)
{
    atom_buffer b;
    b.add_values(env, coords);
    return send(env, self, msyms().getcell, b, true);
}

// Sends the same getcell message as the array form, with exactly three coordinates. Only the
// setter has a 3d message of its own.
qor_atom getcell3d_helper(JNIEnv *env, jobject self, jint x, jint y, jint z)
{
    atom_buffer b;
    for (jint v : {x, y, z})
        b.add_long(v);
    return send(env, self, msyms().getcell, b, true);
}

// Answer is the converter from atom to Java value, and its return type becomes the native's. One
// template thus serves the int, float and double rows of the table, whose signatures must agree
// with the converter chosen.
template <auto Answer> auto JNICALL getcell(JNIEnv *env, jobject self, jintArray coords)
{
    qor_atom rv = getcell_helper(env, self, coords);
    return Answer(env, &rv);
}

template <auto Answer> auto JNICALL getcell3d(JNIEnv *env, jobject self, jint x, jint y, jint z)
{
    qor_atom rv = getcell3d_helper(env, self, x, y, z);
    return Answer(env, &rv);
}

// Takes at most the first 32 doubles, one atom for each, and drops whatever the wrapper answers.
void JNICALL vxl_java_vxlmatrix_setall_double(JNIEnv *env, jobject self, jdoubleArray values)
{
    atom_buffer b;
    b.add_values(env, values);
    send(env, self, _vxl_sym_setall, b, false);
}

// Coordinates come first and the val symbol marks where they end: coords {3, 4} with values {7, 8}
// is sent as setcell 3 4 val 7 8.
template <class Values> void JNICALL setcell(JNIEnv *env, jobject self, jintArray coords, Values values)
{
    atom_buffer b;
    b.add_values(env, coords);
    // For null values the val symbol is left out too, so the message ends after the coordinates
    // instead of carrying a key with nothing behind it.
    if (values) {
        b.add_sym(_vxl_sym_val);
        b.add_values(env, values);
    }
    send(env, self, msyms().setcell, b, false);
}

// Writes one plane of a cell: coords {1, 2}, plane 0 and value 7 become setcell 1 2 plane 0 val 7.
// The type of v picks the add_value overload, and so whether a long or a float atom is sent.
template <class Value> void JNICALL setcell_plane(JNIEnv *env, jobject self, jintArray coords, jint plane, Value v)
{
    atom_buffer b;
    b.add_values(env, coords);
    b.add_sym(_vxl_sym_plane);
    b.add_long(plane);
    b.add_sym(_vxl_sym_val);
    b.add_value(v);
    send(env, self, msyms().setcell, b, false);
}

// Here the position alone tells coordinates from values: the first three atoms are x, y and z, and
// the values follow without a val symbol.
template <class Values> void JNICALL setcell3d(JNIEnv *env, jobject self, jint x, jint y, jint z, Values values)
{
    atom_buffer b;
    for (jint v : {x, y, z})
        b.add_long(v);
    b.add_values(env, values);
    send(env, self, msyms().setcell3d, b, false);
}

// ---- bulk copies: element types ----

// The index of the matrix's element type in matrix_elements; false for a
// type that has none.
bool element_of(qor_symbol *type, size_t &index)
{
    // The order must be that of matrix_elements, because the position found here is used as an
    // index into the copy loops. The assertion below compares the counts only, not the order.
    qor_symbol *const types[] = {_vxl_sym_char, _vxl_sym_long, _vxl_sym_float32, _vxl_sym_float64};
    static_assert(std::size(types) == vxl::java::matrix_element_count);
    const auto *at = std::find(std::begin(types), std::end(types), type);
    // For an unknown type this is the array's length, one past the last valid index, so index may
    // be used only when the function answers true.
    index = size_t(at - std::begin(types));
    return at != std::end(types);
}

// The index of the Java array element type J in array_elements.
template <class J, size_t I = 0> constexpr size_t array_element()
{
    // The search runs at compile time, one tuple entry for each step. A J that is not in
    // array_elements runs past the tuple's end and fails to compile.
    if constexpr (std::is_same_v<J, std::tuple_element_t<I, vxl::java::array_elements>>)
        return I;
    else
        return array_element<J, I + 1>();
}

// The row loop of the widest vector unit for the matrix's element type;
// null for a type that has none.
template <class J> copy_fn loop_for(qor_symbol *type, rules r, bool to_java)
{
    size_t m = 0;
    return element_of(type, m) ? vxl::java::copies().of(r, to_java, m, array_element<J>()) : nullptr;
}

// ---- bulk copies: the matrix and the Java array ----

// The wrapper's matrix, locked ("lock" 1, so that handle data stays put and
// its pointer is current) for the life of the access, with its record and
// data read inside the lock; no data when anything is missing.
class matrix_access {
public:
    explicit matrix_access(void *wrapper)
    {
        // The wrapper is asked for its matrix, which is then checked to be live and of the matrix
        // class before it is locked. A return up to that point leaves m_ null, so the destructor
        // has nothing to undo.
        void *m = vxl_object_method(wrapper, _vxl_sym_getmatrix);
        if (!m || !object_islive(m) || !vxl_object_method(m, _vxl_sym_class_vxl_matrix))
            return;
        // Set before the checks on the record below, so that their early returns still reach the
        // unlock in the destructor.
        m_ = m;
        previous_ = vxl_object_method(m, _vxl_sym_lock, vxl::as_arg(1));
        vxl_object_method(m, _vxl_sym_getinfo, &info);
        void *data = nullptr;
        vxl_object_method(m, _vxl_sym_getdata, &data);
        // The copies rely on these limits: vector_copy divides by planecount and takes remainders
        // of it, and walk_rows starts from dimcount - 1. A record outside them is treated as
        // having no data.
        if (info.dimcount < 1 || info.dimcount > max_dims || info.planecount < 1)
            return;
        for (long i = 0; i < info.dimcount; ++i)
            if (info.dim[i] < 1)
                return;
        // Published last, so a non-null data() means that the record has passed the checks. The
        // copies test only this pointer.
        data_ = static_cast<char *>(data);
    }
    ~matrix_access()
    {
        // Puts back what the lock message answered at the start rather than 0, so a matrix that
        // was already locked by someone else stays so.
        if (m_)
            vxl_object_method(m_, _vxl_sym_lock, previous_);
    }
    // A copy would restore the lock a second time, possibly while the first access still reads the
    // data.
    matrix_access(const matrix_access &) = delete;
    matrix_access &operator=(const matrix_access &) = delete;

    char *data() const { return data_; }
    // Values of the whole matrix: planecount times its cells.
    int64_t values() const
    {
        // Multiplied in 64 bits, whatever the width of long: 4 planes of 320 by 240 cells give
        // 307200 values.
        int64_t n = info.planecount;
        for (long i = 0; i < info.dimcount; ++i)
            n *= info.dim[i];
        return n;
    }

    // Zeroed, so that when no matrix was found the type is null and loop_for finds no loop for it.
    vxl_matrix_info info{};

private:
    void *m_ = nullptr;
    void *previous_ = nullptr;
    char *data_ = nullptr;
};

// A Java array's elements, held directly for the length of one copy (no JNI
// call may run meanwhile); written back only when the copy went to Java.
template <class J> class elements {
public:
    elements(JNIEnv *env, jarray a, bool to_java) : env_(env), a_(a), mode_(to_java ? 0 : JNI_ABORT)
    {
        // A null p means that the elements could not be had. The callers then answer 0, and the
        // destructor releases nothing.
        p = static_cast<J *>(env->GetPrimitiveArrayCritical(a, nullptr));
    }
    ~elements()
    {
        if (p)
            env_->ReleasePrimitiveArrayCritical(a_, p, mode_);
        // Looked at only after the release, because checking is itself a JNI call and none may run
        // while the array is held.
        check_exception(env_);
    }
    elements(const elements &) = delete;
    elements &operator=(const elements &) = delete;

    J *p = nullptr;

private:
    JNIEnv *env_;
    jarray a_;
    jint mode_;
};

// Visits every row (the run of cells along dimension 0) in order, the
// highest dimension slowest, while f answers true.
template <class F> bool walk(const vxl_matrix_info &i, char *data, long d, F &f)
{
    // At dimension 0 the pointer stands at the start of a row. Dimensions 4 by 3 by 2 give 6 rows:
    // the three of plane z = 0 along dimension 1, then the three of z = 1. A false from f ends the
    // loops at every depth.
    if (d == 0)
        return f(data);
    for (int64_t y = 0; y < i.dim[d]; ++y)
        if (!walk(i, data + y * i.dimstride[d], d - 1, f))
            return false;
    return true;
}

template <class F> void walk_rows(const vxl_matrix_info &i, char *data, F f)
{
    walk(i, data, long(i.dimcount) - 1, f);
}

// ---- bulk copies: vectors ----

struct vector_args {
    // Holds the raw arguments from Java at first; vector_setup replaces them in place with clamped
    // ones. Here count is a number of values, not of cells.
    long dim, count, arrayoffset;
};

// Clamps the arguments and answers the first cell (null without data). An
// empty array copies nothing, before any offset arithmetic.
char *vector_setup(JNIEnv *env, matrix_access &m, vector_args &v, jintArray offset, jarray values, bool planar)
{
    long length = env->GetArrayLength(values);
    if (check_exception(env) || length <= 0)
        return nullptr;
    // With 10 elements an offset of 25 becomes 9 and one of -3 becomes 0, so at least one element
    // remains after it.
    v.arrayoffset = v.arrayoffset > 0 ? std::min(v.arrayoffset, length - 1) : 0;
    long remaining = length - v.arrayoffset;
    // A count of zero or less asks for everything from arrayoffset to the end of the array.
    if (v.count <= 0)
        v.count = remaining;
    v.dim = v.dim > 0 ? std::min(v.dim, max_dims - 1) : 0;
    v.count = v.count > 0 ? std::min(v.count, remaining) : 0;
    if (!m.data())
        return nullptr;
    // Dimensions without a given offset start at 0, which covers a null array as well as a short
    // one. Entries past max_dims are not read.
    jint given[max_dims] = {};
    if (offset) {
        jsize n = std::min<jsize>(env->GetArrayLength(offset), jsize(max_dims));
        env->GetIntArrayRegion(offset, 0, n, given);
        if (check_exception(env))
            return nullptr;
    }
    char *cell = m.data();
    int64_t off[max_dims] = {};
    for (long i = 0; i < max_dims; ++i) {
        off[i] = given[i] > 0 ? std::min<int64_t>(given[i], std::max<int64_t>(m.info.dim[i] - 1, 0)) : 0;
        cell += off[i] * m.info.dimstride[i];
    }
    // In a dimension of 320 cells an offset of 300 leaves 20 cells. Planar copies take one value
    // from each, so 20; interleaved copies with 4 planes take 80. A count of 100 is cut to that
    // number.
    int64_t available = std::max<int64_t>(m.info.dim[v.dim] - off[v.dim], 0);
    if (!planar)
        available *= m.info.planecount;
    v.count = long(std::min<int64_t>(v.count, available));
    return cell;
}

template <class J, bool ToJava, bool Planar>
jint vector_copy(JNIEnv *env, jobject self, jint plane, jint dim, jintArray offset,
                 typename array_calls<J>::array values, jint count, jint arrayoffset)
{
    return with_object(env, self, jint(0), [&](void *wrapper) -> jint {
        if (!values)
            return 0;
        matrix_access m(wrapper);
        vector_args v{dim, count, arrayoffset};
        // Runs before the array is held, since it makes JNI calls. The loop is looked up without
        // waiting for its result, which is fine for an absent matrix because the type is then
        // null.
        char *start = vector_setup(env, m, v, offset, values, Planar);
        const copy_fn loop = loop_for<J>(m.info.type, rules::vector, ToJava);
        if (!start || !loop)
            return 0;
        const int64_t planes = m.info.planecount, stride = m.info.dimstride[v.dim];
        // Declared after m, so it is destroyed first: the array is given back before the unlocking
        // message is sent to the matrix.
        elements<J> e(env, values, ToJava);
        if (!e.p)
            return 0;
        J *array = e.p + v.arrayoffset;
        if constexpr (Planar) {
            // A negative plane counts from the last one.
            const int64_t p = ((plane % planes) + planes) % planes;
            // With 4 planes, plane -1 becomes 3 and plane 5 wraps round to 1. The byte offset then
            // moves the start to that plane inside the cell, and the loop takes one value per cell
            // from there.
            loop(start + p * vxl_matrix_info_typesize(&m.info), stride, 1, v.count, array);
        } else {
            loop(start, stride, planes, v.count / planes, array);
        }
        return jint(v.count);
    });
}

// The plane argument is a filler here: with Planar false the branch that reads it is not compiled
// in.
template <class J, bool ToJava>
jint JNICALL vector_interleaved(JNIEnv *env, jobject self, jint dim, jintArray offset,
                                typename array_calls<J>::array values, jint count, jint arrayoffset)
{
    return vector_copy<J, ToJava, false>(env, self, 0, dim, offset, values, count, arrayoffset);
}

template <class J, bool ToJava>
jint JNICALL vector_planar(JNIEnv *env, jobject self, jint plane, jint dim, jintArray offset,
                           typename array_calls<J>::array values, jint count, jint arrayoffset)
{
    return vector_copy<J, ToJava, true>(env, self, plane, dim, offset, values, count, arrayoffset);
}

// ---- bulk copies: whole matrices ----

jint JNICALL vxl_java_vxlmatrix_copypackedintarraytomatrix(JNIEnv *env, jobject self, jintArray packed)
{
    return with_object(env, self, jint(0), [&](void *wrapper) -> jint {
        if (!packed)
            return 0;
        matrix_access m(wrapper);
        // One int holds exactly four 8-bit values, so only char matrices of four planes are
        // accepted. Others are left untouched and the answer is 0.
        if (!m.data() || m.info.type != _vxl_sym_char || m.info.planecount != 4)
            return 0;
        jsize length = env->GetArrayLength(packed);
        if (length <= 0)
            return 0;
        elements<jint> e(env, packed, false);
        if (!e.p)
            return 0;
        jsize k = 0;
        walk_rows(m.info, m.data(), [&](char *row) {
            // Stops at whichever ends first, row or array. Ten ints sent to a 4 by 4 matrix fill
            // two rows and two cells of the third; the other cells keep their values.
            for (int64_t x = 0; x < m.info.dim[0] && k < length; ++x) {
                char *cell = row + x * m.info.dimstride[0];
                auto v = uint32_t(e.p[k++]);
                // The highest byte goes to plane 0: 0x11223344 is stored as 0x11, 0x22, 0x33,
                // 0x44. Shifting makes this independent of the machine's byte order.
                for (int p = 0; p < 4; ++p)
                    cell[p] = char(uint8_t(v >> (24 - 8 * p)));
            }
            return k < length;
        });
        return k;
    });
}

template <class J, bool ToJava>
jint JNICALL whole_copy(JNIEnv *env, jobject self, typename array_calls<J>::array values)
{
    return with_object(env, self, jint(0), [&](void *wrapper) -> jint {
        if (!values)
            return 0;
        matrix_access m(wrapper);
        const copy_fn loop = loop_for<J>(m.info.type, rules::whole, ToJava);
        if (!m.data() || !loop)
            return 0;
        const int64_t n = m.values(), length = env->GetArrayLength(values);
        // A 2 by 2 matrix of 4 planes has 16 values. An array of 20 can receive them, its last
        // four elements staying as they were, but writing to the matrix needs exactly 16.
        if (ToJava ? length < n : length != n)
            return 0;
        elements<J> e(env, values, ToJava);
        if (!e.p)
            return 0;
        J *array = e.p;
        const int64_t planes = m.info.planecount, cells = m.info.dim[0];
        walk_rows(m.info, m.data(), [&](char *row) {
            loop(row, m.info.dimstride[0], planes, cells, array);
            // The array is packed while the matrix moves by its own strides, so any padding
            // between rows never shows up in Java.
            array += cells * planes;
            return true;
        });
        // The length test has shown that n is no larger than a Java array's length, so the cast
        // loses nothing.
        return jint(n);
    });
}

// ---- the table ----

#define ROW(name, sig, fn) {name, sig, reinterpret_cast<void *>(fn)}
#define ATOMS "[Lqor/Atom;"
// The letters follow the native's parameters: dim, offset, array, count, arrayoffset. For floats
// this spells (I[I[FII)I, and the planar form below puts one more I, the plane, in front.
#define VEC(array) "(I[I" array "II)I"
#define PLANAR(array) "(II[I" array "II)I"

// Overloads share a name and are told apart by signature alone. ROW casts the function pointer, so
// the compiler cannot see a signature that disagrees with its native; both have to be changed
// together.
const vxl::java::native_row matrix_rows[] = {
    ROW("getcell3d", "(III)" ATOMS, getcell3d<vxl_java_vxlobj_returnvalue>),
    ROW("getcellInt", "([I)[I", getcell<vxl_java_vxlobj_returnvalue_intarray>),
    ROW("getcell3dInt", "(III)[I", getcell3d<vxl_java_vxlobj_returnvalue_intarray>),
    ROW("getcellFloat", "([I)[F", getcell<vxl_java_vxlobj_returnvalue_floatarray>),
    ROW("getcell3dFloat", "(III)[F", getcell3d<vxl_java_vxlobj_returnvalue_floatarray>),
    ROW("getcellDouble", "([I)[D", getcell<vxl_java_vxlobj_returnvalue_doublearray>),
    ROW("getcell3dDouble", "(III)[D", getcell3d<vxl_java_vxlobj_returnvalue_doublearray>),
    ROW("setall", "([D)V", vxl_java_vxlmatrix_setall_double),
    ROW("setcell", "([I[I)V", setcell<jintArray>),
    ROW("setcell", "([I[F)V", setcell<jfloatArray>),
    ROW("setcell", "([I[D)V", setcell<jdoubleArray>),
    ROW("setcell", "([III)V", setcell_plane<jint>),
    ROW("setcell", "([IIF)V", setcell_plane<jfloat>),
    ROW("setcell", "([IID)V", setcell_plane<jdouble>),
    ROW("setcell3d", "(III[I)V", setcell3d<jintArray>),
    ROW("setcell3d", "(III[F)V", setcell3d<jfloatArray>),
    ROW("setcell3d", "(III[D)V", setcell3d<jdoubleArray>),
    ROW("copyVectorToArray", VEC("[I"), (vector_interleaved<jint, true>)),
    ROW("copyVectorToArray", VEC("[F"), (vector_interleaved<jfloat, true>)),
    ROW("copyVectorToArray", VEC("[D"), (vector_interleaved<jdouble, true>)),
    ROW("copyVectorToArrayPlanar", PLANAR("[I"), (vector_planar<jint, true>)),
    ROW("copyVectorToArrayPlanar", PLANAR("[F"), (vector_planar<jfloat, true>)),
    ROW("copyVectorToArrayPlanar", PLANAR("[D"), (vector_planar<jdouble, true>)),
    ROW("copyArrayToVector", VEC("[I"), (vector_interleaved<jint, false>)),
    ROW("copyArrayToVector", VEC("[F"), (vector_interleaved<jfloat, false>)),
    ROW("copyArrayToVector", VEC("[D"), (vector_interleaved<jdouble, false>)),
    ROW("copyArrayToVectorPlanar", PLANAR("[I"), (vector_planar<jint, false>)),
    ROW("copyArrayToVectorPlanar", PLANAR("[F"), (vector_planar<jfloat, false>)),
    ROW("copyArrayToVectorPlanar", PLANAR("[D"), (vector_planar<jdouble, false>)),
    ROW("copyPackedIntArrayToMatrix", "([I)I", vxl_java_vxlmatrix_copypackedintarraytomatrix),
    ROW("copyMatrixToArray", "([I)I", (whole_copy<jint, true>)),
    ROW("copyMatrixToArray", "([F)I", (whole_copy<jfloat, true>)),
    ROW("copyMatrixToArray", "([D)I", (whole_copy<jdouble, true>)),
    ROW("copyArrayToMatrix", "([I)I", (whole_copy<jint, false>)),
    ROW("copyArrayToMatrix", "([F)I", (whole_copy<jfloat, false>)),
    ROW("copyArrayToMatrix", "([D)I", (whole_copy<jdouble, false>)),
    {nullptr, nullptr, nullptr},
};
// 36 natives and the null row that ends the table.
static_assert(std::size(matrix_rows) == 37);

#undef PLANAR
#undef VEC
#undef ATOMS
#undef ROW

} // namespace

namespace vxl::java {

void matrix_init(JNIEnv *, bridge_state &s)
{
    msyms(); // interned with the bridge's others
    in_local_frame(s.jvm, [&s](JNIEnv *env) {
        s.matrix = find_class(env, "vexil/VexilMatrix");
        register_natives(env, s.matrix, matrix_rows);
    });
}

} // namespace vxl::java
