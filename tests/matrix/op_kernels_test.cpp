// The element-wise kernels against plain statements of their rules: every
// kernel over a sweep of operand pairs, contiguous, strided and in place, and
// the listed edge cases as literal rows.
#include "vexil/op.h"
#include "vexil/math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace {

using C = uint8_t;
using L = int32_t;

// Two NaNs match whatever their payload bits, and a NaN against a number is a mismatch. Other
// floats are compared by their bytes, so a result has to be the very same value in the very same
// representation, while integers use plain equality.
template <class T> bool same(T x, T y)
{
    // The branch is picked at compile time, so std::isnan is not instantiated for the integer
    // element types.
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) && std::isnan(y);
        return std::memcmp(&x, &y, sizeof x) == 0; // tells -0 from +0
    } else {
        return x == y;
    }
}

// Equal, or the neighbouring value toward it.
template <class T> bool within(T got, T want, int steps)
{
    // Only the sign of steps matters: a positive value allows one step whatever its size. With
    // that allowance nextafter also lets -0 stand for +0, and the largest finite value stand for
    // infinity. A NaN on one side still fails. The integer tables leave steps at 0, so the
    // nextafter term is not evaluated for them.
    return same(got, want) || (steps > 0 && !std::isnan(got) && std::nextafter(got, want) == want);
}

// Wraps raw pointers into the records a kernel takes. Strides count elements, not bytes. A null b
// hands the kernel a null second record rather than a record holding a null pointer, which is how
// the unary kernels are run by check().
void call(vxl_op_kernel k, int64_t n, void *a, int64_t sa, void *b, int64_t sb, void *o, int64_t so)
{
    vxl_op_vecdata in1{a, sa}, in2{b, sb}, out{o, so};
    k(n, nullptr, &in1, b ? &in2 : nullptr, &out);
}

// One kernel and the rule it must follow. The rule takes two operands even when arity is 1, so
// that one function type serves the whole table; arity decides whether check() gives the kernel a
// second input.
template <class T> struct entry {
    const char *name;
    vxl_op_kernel kernel;
    int arity;
    T (*rule)(T a, T b);
    int steps = 0; // float32 results the vector library may round one step off
};

// Marks output that no kernel has written yet. The floating value is exact in both float32 and
// float64, so same() recognises it bit for bit. For char 77 is also a possible result, so it
// proves something just where nothing should be written.
template <class T> T sentinel()
{
    if constexpr (std::is_floating_point_v<T>)
        return T(-12345.5);
    else
        return T(77);
}

// Runs the kernel over the pairs (a[i], b[i]) three ways: contiguous, strided
// (inputs every 2nd and 3rd element, output every 2nd, the gaps untouched)
// and in place (the output is the first input), each against the rule.
template <class T> void check(const entry<T> &e, const std::vector<T> &a, const std::vector<T> &b)
{
    // Adds the kernel's name to each failure reported from this scope, since the same code runs
    // for a whole table.
    SCOPED_TRACE(e.name);
    const int64_t n = int64_t(a.size());
    std::vector<T> want(a.size());
    // The expected values come from the caller's vectors before any kernel runs, so a kernel that
    // damaged its input could not change what it is compared with.
    for (size_t i = 0; i < a.size(); ++i)
        want[i] = e.rule(a[i], b[i]);
    // The sizes leave a full stride after the last element, so the gap index 2 * i + 1 stays in
    // range for the last i. The input gaps are zero: a kernel that ignored its stride would take
    // sb[1], a 0, where b[1] was meant.
    std::vector<T> sa(2 * a.size()), sb(3 * a.size()), so(2 * a.size(), sentinel<T>());
    for (size_t i = 0; i < a.size(); ++i) {
        sa[2 * i] = a[i];
        sb[3 * i] = b[i];
    }
    // The kernels work on copies, which keeps a and b as the reference for the final test that the
    // inputs were left alone.
    std::vector<T> ca = a, cb = b, co(a.size(), sentinel<T>()), inplace = a;
    const bool two = e.arity == 2;
    call(e.kernel, n, ca.data(), 1, two ? cb.data() : nullptr, 1, co.data(), 1);
    call(e.kernel, n, sa.data(), 2, two ? sb.data() : nullptr, 3, so.data(), 2);
    // Input and output records point at the same buffer here. A kernel that stored a result before
    // loading all the elements that store covers would compute later results from overwritten
    // operands.
    call(e.kernel, n, inplace.data(), 1, two ? cb.data() : nullptr, 1, inplace.data(), 1);
    int failures = 0;
    // Stops after eight failures, because a broken kernel would otherwise print a message for
    // nearly each of the 65536 char pairs.
    for (size_t i = 0; i < a.size() && failures < 8; ++i) {
        // The three runs of the same pair side by side; the first wrong one is reported and the
        // others are skipped, so a pair costs one failure at most.
        const T got[] = {co[i], so[2 * i], inplace[i]};
        for (const T g : got)
            if (!within(g, want[i], e.steps)) {
                // The unary plus promotes a char element to int, so it prints as a number and not
                // as a character.
                ADD_FAILURE() << "a " << +a[i] << " b " << +b[i] << ": got " << +g << ", want " << +want[i];
                ++failures;
                break;
            }
        // The counter goes up even when the message is held back, which also ends the outer loop.
        if (!same(so[2 * i + 1], sentinel<T>()) && failures++ < 8)
            ADD_FAILURE() << "strided run wrote between its elements at " << i;
    }
    // Compares bytes rather than values, so NaN operands, which are unequal to themselves, do not
    // make untouched inputs look changed.
    EXPECT_TRUE(std::memcmp(ca.data(), a.data(), a.size() * sizeof(T)) == 0 &&
                std::memcmp(cb.data(), b.data(), b.size() * sizeof(T)) == 0)
        << "an input was written";
}

// Builds the full product of the values with themselves, n values giving n * n pairs, and runs
// each table entry over all of it in one call per layout.
template <class T> void check_all(const std::vector<entry<T>> &table, const std::vector<T> &values)
{
    std::vector<T> a, b;
    // The first operand changes slowest, so a unary kernel sees runs of n equal elements while the
    // second operand cycles through all the values.
    for (T x : values)
        for (T y : values) {
            a.push_back(x);
            b.push_back(y);
        }
    for (const auto &e : table)
        check(e, a, b);
}

// ---- char ----

C t8(bool v)
{
    // Truth for char is 255, all bits set, whereas the long and float tables use 1.
    return v ? 255 : 0;
}

// The operands promote to int, so the rules can go past 255 before they are cut back: 255 * 255 /
// 256 is 65025 / 256, or 254. The 256 added in "sub" keeps the modulus positive, so 10 - 20 gives
// 246. A zero divisor yields 0 for division and the dividend for the remainder. Shift counts are
// taken modulo 64, not 8: counts 8 to 63 clear the value, and 64 shifts by nothing. "flipsub"
// saturates at 0 like "subs".
const std::vector<entry<C>> char_table = {
    {"pass", vxl_op_vector_pass_char, 1, [](C a, C) { return a; }},
    {"mult", vxl_op_vector_mult_char, 2, [](C a, C b) { return C(a * b / 256); }},
    {"div", vxl_op_vector_div_char, 2, [](C a, C b) { return C(b ? a / b : 0); }},
    {"mod", vxl_op_vector_mod_char, 2, [](C a, C b) { return C(b ? a % b : a); }},
    {"add", vxl_op_vector_add_char, 2, [](C a, C b) { return C((a + b) % 256); }},
    {"adds", vxl_op_vector_adds_char, 2, [](C a, C b) { return C(std::min(a + b, 255)); }},
    {"sub", vxl_op_vector_sub_char, 2, [](C a, C b) { return C((a - b + 256) % 256); }},
    {"subs", vxl_op_vector_subs_char, 2, [](C a, C b) { return C(std::max(a - b, 0)); }},
    {"min", vxl_op_vector_min_char, 2, [](C a, C b) { return std::min(a, b); }},
    {"max", vxl_op_vector_max_char, 2, [](C a, C b) { return std::max(a, b); }},
    {"avg", vxl_op_vector_avg_char, 2, [](C a, C b) { return C((a + b) / 2); }},
    {"absdiff", vxl_op_vector_absdiff_char, 2, [](C a, C b) { return C(std::abs(a - b)); }},
    {"flippass", vxl_op_vector_flippass_char, 2, [](C, C b) { return b; }},
    {"flipdiv", vxl_op_vector_flipdiv_char, 2, [](C a, C b) { return C(a ? b / a : 0); }},
    {"flipmod", vxl_op_vector_flipmod_char, 2, [](C a, C b) { return C(a ? b % a : b); }},
    {"flipsub", vxl_op_vector_flipsub_char, 2, [](C a, C b) { return C(std::max(b - a, 0)); }},
    {"bitand", vxl_op_vector_bitand_char, 2, [](C a, C b) { return C(a & b); }},
    {"bitor", vxl_op_vector_bitor_char, 2, [](C a, C b) { return C(a | b); }},
    {"bitxor", vxl_op_vector_bitxor_char, 2, [](C a, C b) { return C(a ^ b); }},
    {"bitnot", vxl_op_vector_bitnot_char, 1, [](C a, C) { return C(255 - a); }},
    {"rshift", vxl_op_vector_rshift_char, 2, [](C a, C b) { return C(b % 64 < 8 ? a >> (b % 64) : 0); }},
    {"lshift", vxl_op_vector_lshift_char, 2, [](C a, C b) { return C(b % 64 < 8 ? (a << (b % 64)) % 256 : 0); }},
    {"and", vxl_op_vector_and_char, 2, [](C a, C b) { return t8(a && b); }},
    {"or", vxl_op_vector_or_char, 2, [](C a, C b) { return t8(a || b); }},
    {"not", vxl_op_vector_not_char, 1, [](C a, C) { return t8(!a); }},
    {"gt", vxl_op_vector_gt_char, 2, [](C a, C b) { return t8(a > b); }},
    {"gte", vxl_op_vector_gte_char, 2, [](C a, C b) { return t8(a >= b); }},
    {"lt", vxl_op_vector_lt_char, 2, [](C a, C b) { return t8(a < b); }},
    {"lte", vxl_op_vector_lte_char, 2, [](C a, C b) { return t8(a <= b); }},
    {"eq", vxl_op_vector_eq_char, 2, [](C a, C b) { return t8(a == b); }},
    {"neq", vxl_op_vector_neq_char, 2, [](C a, C b) { return t8(a != b); }},
    {"gtp", vxl_op_vector_gtp_char, 2, [](C a, C b) { return C(a > b ? a : 0); }},
    {"gtep", vxl_op_vector_gtep_char, 2, [](C a, C b) { return C(a >= b ? a : 0); }},
    {"ltp", vxl_op_vector_ltp_char, 2, [](C a, C b) { return C(a < b ? a : 0); }},
    {"ltep", vxl_op_vector_ltep_char, 2, [](C a, C b) { return C(a <= b ? a : 0); }},
    {"eqp", vxl_op_vector_eqp_char, 2, [](C a, C b) { return C(a == b ? a : 0); }},
    {"neqp", vxl_op_vector_neqp_char, 2, [](C a, C b) { return C(a != b ? a : 0); }},
};

// The char sweep is exhaustive: 256 values against 256 give all 65536 operand pairs.
TEST(OpKernelsChar, EveryPairFollowsTheRule)
{
    std::vector<C> all(256);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int i = 0; i < 256; ++i)
        all[i] = C(i);
    check_all(char_table, all);
}

// ---- long ----

// The value modulo 2^32, as a signed 32-bit number.
L w32(int64_t v)
{
    // Masking a negative int64 leaves its low 32 bits as a number from 0 to 4294967295. Numbers
    // from 2147483648 up then have 2^32 subtracted, so the cast is in range: 2147483648 becomes
    // -2147483648.
    v &= 0xffffffffLL;
    return L(v >= 0x80000000LL ? v - 0x100000000LL : v);
}

// Negates in 64 bits because the lowest long has no positive counterpart. Its negation,
// 2147483648, wraps back to -2147483648, so that one value stays negative.
L abs_rule(L a)
{
    return a < 0 ? w32(-int64_t(a)) : a;
}

// Arithmetic is done in int64 and wrapped by w32, which avoids signed overflow in the rules
// themselves: the lowest long divided by -1 is 2147483648 and wraps to the lowest long. "avg"
// wraps the sum before halving and then rounds down, so -3 and 0 give floor(-1.5), or -2. Zero
// divisors follow the char rules, and "absdiff" wraps the difference before taking its absolute
// value.
const std::vector<entry<L>> long_table = {
    {"pass", vxl_op_vector_pass_long, 1, [](L a, L) { return a; }},
    {"mult", vxl_op_vector_mult_long, 2, [](L a, L b) { return w32(int64_t(a) * b); }},
    {"div", vxl_op_vector_div_long, 2, [](L a, L b) { return b ? w32(int64_t(a) / b) : 0; }},
    {"mod", vxl_op_vector_mod_long, 2, [](L a, L b) { return b ? w32(int64_t(a) % b) : a; }},
    {"add", vxl_op_vector_add_long, 2, [](L a, L b) { return w32(int64_t(a) + b); }},
    {"sub", vxl_op_vector_sub_long, 2, [](L a, L b) { return w32(int64_t(a) - b); }},
    {"min", vxl_op_vector_min_long, 2, [](L a, L b) { return std::min(a, b); }},
    {"max", vxl_op_vector_max_long, 2, [](L a, L b) { return std::max(a, b); }},
    {"abs", vxl_op_vector_abs_long, 1, [](L a, L) { return abs_rule(a); }},
    {"avg", vxl_op_vector_avg_long, 2, [](L a, L b) { return L(std::floor(w32(int64_t(a) + b) / 2.0)); }},
    {"absdiff", vxl_op_vector_absdiff_long, 2, [](L a, L b) { return abs_rule(w32(int64_t(a) - b)); }},
    {"flippass", vxl_op_vector_flippass_long, 2, [](L, L b) { return b; }},
    {"flipdiv", vxl_op_vector_flipdiv_long, 2, [](L a, L b) { return a ? w32(int64_t(b) / a) : 0; }},
    {"flipmod", vxl_op_vector_flipmod_long, 2, [](L a, L b) { return a ? w32(int64_t(b) % a) : b; }},
    {"flipsub", vxl_op_vector_flipsub_long, 2, [](L a, L b) { return w32(int64_t(b) - a); }},
    {"bitand", vxl_op_vector_bitand_long, 2, [](L a, L b) { return L(a & b); }},
    {"bitor", vxl_op_vector_bitor_long, 2, [](L a, L b) { return L(a | b); }},
    {"bitxor", vxl_op_vector_bitxor_long, 2, [](L a, L b) { return L(a ^ b); }},
    {"bitnot", vxl_op_vector_bitnot_long, 1, [](L a, L) { return L(-int64_t(a) - 1); }},
    {"rshift", vxl_op_vector_rshift_long, 2,
     [](L a, L b) {
         // Keeps the low six bits of the count, so -1 counts as 63 and 64 as 0.
         const int c = int(int64_t(b) & 63);
         // Dividing by a power of two is exact in double for a 32-bit value, and floor gives the
         // rounding of an arithmetic shift: -7 by 1 is floor(-3.5), or -4. From 32 on just the
         // sign is left, -1 or 0.
         return c >= 32 ? L(a < 0 ? -1 : 0) : L(std::floor(a / std::ldexp(1.0, c)));
     }},
    {"lshift", vxl_op_vector_lshift_long, 2,
     [](L a, L b) {
         const int c = int(int64_t(b) & 63);
         // Multiplies in place of shifting a negative number. The count is at most 31 here, so the
         // product stays within 2^62 in size and fits int64 before w32 keeps its low half.
         return c >= 32 ? 0 : w32(int64_t(a) * (int64_t(1) << c));
     }},
    {"and", vxl_op_vector_and_long, 2, [](L a, L b) { return L(a && b); }},
    {"or", vxl_op_vector_or_long, 2, [](L a, L b) { return L(a || b); }},
    {"not", vxl_op_vector_not_long, 1, [](L a, L) { return L(!a); }},
    {"gt", vxl_op_vector_gt_long, 2, [](L a, L b) { return L(a > b); }},
    {"gte", vxl_op_vector_gte_long, 2, [](L a, L b) { return L(a >= b); }},
    {"lt", vxl_op_vector_lt_long, 2, [](L a, L b) { return L(a < b); }},
    {"lte", vxl_op_vector_lte_long, 2, [](L a, L b) { return L(a <= b); }},
    {"eq", vxl_op_vector_eq_long, 2, [](L a, L b) { return L(a == b); }},
    {"neq", vxl_op_vector_neq_long, 2, [](L a, L b) { return L(a != b); }},
    {"gtp", vxl_op_vector_gtp_long, 2, [](L a, L b) { return a > b ? a : 0; }},
    {"gtep", vxl_op_vector_gtep_long, 2, [](L a, L b) { return a >= b ? a : 0; }},
    {"ltp", vxl_op_vector_ltp_long, 2, [](L a, L b) { return a < b ? a : 0; }},
    {"ltep", vxl_op_vector_ltep_long, 2, [](L a, L b) { return a <= b ? a : 0; }},
    {"eqp", vxl_op_vector_eqp_long, 2, [](L a, L b) { return a == b ? a : 0; }},
    {"neqp", vxl_op_vector_neqp_long, 2, [](L a, L b) { return a != b ? a : 0; }},
};

// Long cannot be swept in full, so 30 chosen values give 900 pairs.
TEST(OpKernelsLong, EveryPairFollowsTheRule)
{
    constexpr L lo = std::numeric_limits<L>::min(), hi = std::numeric_limits<L>::max();
    // The values sit on the edges of the rules: 31, 32, 33 and 63, 64, 65 around the two shift
    // limits, both signs of small divisors for truncation, and the ends of the range, where sums,
    // products and the quotient by -1 wrap.
    check_all(long_table, std::vector<L>{0, 1, -1, 2, -2, 3, -3, 5, 7, -7, 8, -8, 31, 32, 33, 40, 63, 64, 65,
                                         100, -100, 255, 256, 1 << 20, 123456789, -987654321, hi, hi - 1,
                                         lo, lo + 1});
}

// ---- float32 and float64 ----

template <class F> F tf(bool v)
{
    // Truth as 1 or 0 in the element type. Used by the comparisons and the logical operators,
    // which give a number even for NaN operands.
    return v ? F(1) : F(0);
}

// The transcendental rules go through float64 for both types.
#define MATH1(op, steps)                                                                           \
    {#op, kernel(vxl_op_vector_##op##_float32, vxl_op_vector_##op##_float64), 1,                  \
     [](F a, F) { return F(std::op(double(a))); }, std::is_same_v<F, float> ? steps : 0}
// Relies on F and on the kernel lambda at the place of use, so it works just inside float_table.
// The step allowance applies to float32; the float64 entry gets 0 and must match the standard
// function bit for bit.
#define MATH2(op, steps)                                                                           \
    {#op, kernel(vxl_op_vector_##op##_float32, vxl_op_vector_##op##_float64), 2,                  \
     [](F a, F b) { return F(std::op(double(a), double(b))); }, std::is_same_v<F, float> ? steps : 0}
// Passes F itself to the standard function, so float32 selects the float overload and no float64
// rounding comes between. The allowance stays at its default of 0.
#define OWN1(op)                                                                                   \
    {#op, kernel(vxl_op_vector_##op##_float32, vxl_op_vector_##op##_float64), 1,                  \
     [](F a, F) { return F(std::op(a)); }}
// The name is used just by stringizing and pasting, which work on its spelling; that is why and,
// or and not, operator tokens in C++, can be given as names. The two void casts keep rules that
// ignore an operand free of warnings.
#define RULE(op, arity, ...)                                                                       \
    {#op, kernel(vxl_op_vector_##op##_float32, vxl_op_vector_##op##_float64), arity,              \
     [](F a, F b) -> F { (void)a, (void)b; __VA_ARGS__ }}

// A function template because the rules, kernels and allowances all depend on F. The conditional
// forms matter for NaN: a < b ? a : b yields b whenever either operand is NaN, so min(NaN, 1) is 1
// but min(1, NaN) is NaN. In the logical rules !(a == 0) makes NaN count as true, and a < 0 ? -a :
// a leaves -0 as it is.
template <class F> std::vector<entry<F>> float_table()
{
    // Picks the kernel that matches F. Both are named in either instantiation, so an operator
    // needs a kernel for both types to appear in this table.
    const auto kernel = [](vxl_op_kernel k32, vxl_op_kernel k64) {
        return std::is_same_v<F, float> ? k32 : k64;
    };
    // Of all these rows just float32 "sin" and "pow" get a step of slack. "mod", "fold" and "wrap"
    // use the library's own math functions as their rule, so this sweep shows that the kernels
    // agree with those functions; the literal rows further down pin actual values.
    return {
        RULE(pass, 1, return a;),
        RULE(mult, 2, return a * b;),
        RULE(div, 2, return b == 0 ? 0 : a / b;),
        RULE(mod, 2, return F(vxl_math_fmod(a, b));),
        RULE(add, 2, return a + b;),
        RULE(sub, 2, return a - b;),
        RULE(min, 2, return a < b ? a : b;),
        RULE(max, 2, return a > b ? a : b;),
        RULE(abs, 1, return a < 0 ? -a : a;),
        RULE(avg, 2, return (a + b) / 2;),
        RULE(absdiff, 2, return a - b < 0 ? b - a : a - b;),
        RULE(fold, 2, return F(vxl_math_fold(a, 0, b));),
        RULE(wrap, 2, return F(vxl_math_wrap(a, 0, b));),
        RULE(flippass, 2, return b;),
        RULE(flipdiv, 2, return a == 0 ? 0 : b / a;),
        RULE(flipmod, 2, return F(vxl_math_fmod(b, a));),
        RULE(flipsub, 2, return b - a;),
        RULE(and, 2, return tf<F>(!(a == 0) && !(b == 0));),
        RULE(or, 2, return tf<F>(!(a == 0) || !(b == 0));),
        RULE(not, 1, return tf<F>(a == 0);),
        RULE(gt, 2, return tf<F>(a > b);),
        RULE(gte, 2, return tf<F>(a >= b);),
        RULE(lt, 2, return tf<F>(a < b);),
        RULE(lte, 2, return tf<F>(a <= b);),
        RULE(eq, 2, return tf<F>(a == b);),
        RULE(neq, 2, return tf<F>(a != b);),
        RULE(gtp, 2, return a > b ? a : 0;),
        RULE(gtep, 2, return a >= b ? a : 0;),
        RULE(ltp, 2, return a < b ? a : 0;),
        RULE(ltep, 2, return a <= b ? a : 0;),
        RULE(eqp, 2, return a == b ? a : 0;),
        RULE(neqp, 2, return a != b ? a : 0;),
        MATH1(sin, 1), MATH1(cos, 0), MATH1(tan, 0), MATH1(asin, 0), MATH1(acos, 0), MATH1(atan, 0),
        MATH2(atan2, 0), MATH1(sinh, 0), MATH1(cosh, 0), MATH1(tanh, 0), MATH1(asinh, 0),
        MATH1(acosh, 0), MATH1(atanh, 0), MATH1(exp, 0), MATH1(exp2, 0), MATH1(log, 0),
        MATH1(log2, 0), MATH1(log10, 0), MATH2(hypot, 0), MATH2(pow, 1),
        OWN1(sqrt), OWN1(ceil), OWN1(floor), OWN1(round), OWN1(trunc),
    };
}
#undef RULE
#undef OWN1
#undef MATH2
#undef MATH1

// 31 values, so 961 pairs. The halves hit rounding ties, and both zeros and NaN reach the
// conditional rules. The square of 1e30 overflows float32 but not float64, and that of 1e-30
// underflows there. The smallest denormal would come back as 0 from a kernel that flushes
// denormals.
template <class F> std::vector<F> float_values()
{
    const F nan_ = std::numeric_limits<F>::quiet_NaN(), inf = std::numeric_limits<F>::infinity();
    return {F(0),    F(-0.0), F(1),    F(-1),  F(0.25), F(-0.25), F(0.5),  F(-0.5),  F(1.25), F(-1.25),
            F(1.7),  F(-1.7), F(2),    F(-2),  F(2.5),  F(-2.5),  F(3),    F(5.5),   F(-5.5), F(1) / 3,
            F(-8),   F(100),  F(1e-3), F(1e10), F(-1e10), F(1e30), F(1e-30), std::numeric_limits<F>::denorm_min(),
            inf,     -inf,    nan_};
}

TEST(OpKernelsFloat32, EveryPairFollowsTheRule)
{
    check_all(float_table<float>(), float_values<float>());
}

TEST(OpKernelsFloat64, EveryPairFollowsTheRule)
{
    check_all(float_table<double>(), float_values<double>());
}

// ---- the listed edge cases, as literal rows ----

template <class T> struct edge {
    // One literal case: the expected result is written out as a number, independent of the rule
    // tables.
    vxl_op_kernel kernel;
    T a, b, want;
};

// Runs each row as a call of length 1 and compares with no step allowance. A second operand is
// passed even to unary kernels, which have to ignore it.
template <class T> void expect_edges(std::initializer_list<edge<T>> rows)
{
    int row = 0;
    for (const auto &r : rows) {
        // Local copies are needed because call() takes pointers to mutable data. The output starts
        // as the sentinel, so a kernel that writes nothing fails.
        T a = r.a, b = r.b, out = sentinel<T>();
        call(r.kernel, 1, &a, 1, &b, 1, &out, 1);
        // Rows are numbered from 0 in reading order, left to right and then down, which is how to
        // find a failing one in the two-column lists.
        EXPECT_TRUE(same(out, r.want)) << "row " << row << ": a " << +r.a << " b " << +r.b << " got " << +out
                                       << " want " << +r.want;
        ++row;
    }
}

// Pins values that are easy to get subtly wrong: 255 times 1 is 0 because the product is divided
// by 256, and 200 + 100 is 255 when saturated but 300 - 256, or 44, when wrapped.
TEST(OpKernelsEdges, CharLongAndFloatRows)
{
    expect_edges<C>({
        {vxl_op_vector_mult_char, 255, 255, 254},  {vxl_op_vector_mult_char, 255, 1, 0},
        {vxl_op_vector_mult_char, 16, 16, 1},      {vxl_op_vector_mult_char, 128, 2, 1},
        {vxl_op_vector_adds_char, 200, 100, 255},  {vxl_op_vector_add_char, 200, 100, 44},
        {vxl_op_vector_subs_char, 10, 20, 0},      {vxl_op_vector_sub_char, 10, 20, 246},
        {vxl_op_vector_flipsub_char, 20, 10, 0},   {vxl_op_vector_flipsub_char, 10, 20, 10},
        {vxl_op_vector_div_char, 7, 2, 3},         {vxl_op_vector_div_char, 7, 0, 0},
        {vxl_op_vector_div_char, 200, 3, 66},      {vxl_op_vector_mod_char, 7, 0, 7},
        {vxl_op_vector_avg_char, 255, 255, 255},   {vxl_op_vector_gt_char, 200, 100, 255},
        {vxl_op_vector_gt_char, 100, 200, 0},      {vxl_op_vector_not_char, 0, 0, 255},
        {vxl_op_vector_not_char, 7, 0, 0},         {vxl_op_vector_gtp_char, 9, 3, 9},
        {vxl_op_vector_gtp_char, 3, 9, 0},         {vxl_op_vector_lshift_char, 1, 7, 128},
        {vxl_op_vector_lshift_char, 1, 8, 0},      {vxl_op_vector_lshift_char, 1, 64, 1},
        {vxl_op_vector_rshift_char, 255, 4, 15},   {vxl_op_vector_bitnot_char, 0, 0, 255},
    });
    constexpr L lo = std::numeric_limits<L>::min(), hi = std::numeric_limits<L>::max();
    // Division truncates toward zero and the remainder takes the dividend's sign: -7 by 2 gives -3
    // and -1. A shift count of -1 is read as 63, past the word, so it leaves 0 or the sign.
    expect_edges<L>({
        {vxl_op_vector_div_long, -7, 2, -3},       {vxl_op_vector_mod_long, -7, 2, -1},
        {vxl_op_vector_mod_long, 7, -2, 1},        {vxl_op_vector_mod_long, 5, 0, 5},
        {vxl_op_vector_div_long, 5, 0, 0},         {vxl_op_vector_avg_long, hi, 1, -1073741824},
        {vxl_op_vector_avg_long, -3, 0, -2},       {vxl_op_vector_abs_long, lo, 0, lo},
        {vxl_op_vector_absdiff_long, hi, -1, lo},  {vxl_op_vector_absdiff_long, 5, -3, 8},
        {vxl_op_vector_gt_long, -1, 1, 0},         {vxl_op_vector_ltep_long, -5, -5, -5},
        {vxl_op_vector_rshift_long, -8, 1, -4},    {vxl_op_vector_rshift_long, -8, 40, -1},
        {vxl_op_vector_rshift_long, 8, 40, 0},     {vxl_op_vector_lshift_long, 1, 31, lo},
        {vxl_op_vector_lshift_long, 1, 32, 0},     {vxl_op_vector_lshift_long, 1, -1, 0},
        {vxl_op_vector_rshift_long, -8, -1, -1},   {vxl_op_vector_bitnot_long, 0, 0, -1},
        // The quotient that does not fit wraps; its remainder is 0; nothing traps.
        {vxl_op_vector_div_long, lo, -1, lo},      {vxl_op_vector_mod_long, lo, -1, 0},
        {vxl_op_vector_flipdiv_long, -1, lo, lo},  {vxl_op_vector_flipmod_long, -1, lo, 0},
    });
    const float nan_ = std::numeric_limits<float>::quiet_NaN();
    // Fold reflects at the limit and wrap starts over: with an upper limit of 1, 1.25 folds to 2 -
    // 1.25, or 0.75, and wraps to 0.25. A zero range gives 0. In "pow" the exponent is not an
    // integer, so a negative base gives NaN.
    expect_edges<float>({
        {vxl_op_vector_div_float32, 1, 0, 0},           {vxl_op_vector_div_float32, 1, -0.0f, 0},
        {vxl_op_vector_div_float32, 1, nan_, nan_},     {vxl_op_vector_mod_float32, 5.5f, 0, 0},
        {vxl_op_vector_mod_float32, -5.5f, 2, -1.5f},   {vxl_op_vector_mod_float32, 5.5f, -2, 1.5f},
        {vxl_op_vector_min_float32, nan_, 1, 1},        {vxl_op_vector_min_float32, 1, nan_, nan_},
        {vxl_op_vector_max_float32, nan_, 1, 1},        {vxl_op_vector_max_float32, 1, nan_, nan_},
        {vxl_op_vector_fold_float32, 1.25f, 1, 0.75f},  {vxl_op_vector_fold_float32, -0.25f, 1, 0.25f},
        {vxl_op_vector_wrap_float32, 1.25f, 1, 0.25f},  {vxl_op_vector_wrap_float32, -0.25f, 1, 0.75f},
        {vxl_op_vector_fold_float32, 1.25f, 0, 0},      {vxl_op_vector_wrap_float32, 1.25f, 0, 0},
        {vxl_op_vector_not_float32, -0.0f, 0, 1},       {vxl_op_vector_not_float32, nan_, 0, 0},
        {vxl_op_vector_and_float32, nan_, 2, 1},        {vxl_op_vector_eq_float32, nan_, nan_, 0},
        {vxl_op_vector_neq_float32, nan_, 1, 1},        {vxl_op_vector_neqp_float32, nan_, 1, nan_},
        {vxl_op_vector_eqp_float32, nan_, nan_, 0},     {vxl_op_vector_abs_float32, -0.0f, 0, -0.0f},
        {vxl_op_vector_round_float32, 2.5f, 0, 3},      {vxl_op_vector_round_float32, -2.5f, 0, -3},
        {vxl_op_vector_trunc_float32, -1.7f, 0, -1},    {vxl_op_vector_pow_float32, -8, 1.0f / 3, nan_},
        {vxl_op_vector_atan2_float32, 1, 0, float(M_PI / 2)},
    });
}

// ---- the contract ----

TEST(OpKernelsContract, CountsBelowOneWriteNothing)
{
    // The kernels are of different element types but share the uint64_t buffers below, which are
    // large enough and aligned for each of them.
    const vxl_op_kernel kernels[] = {vxl_op_vector_pass_char, vxl_op_vector_adds_char,
                                     vxl_op_vector_div_long, vxl_op_vector_sin_float32,
                                     vxl_op_vector_pow_float64, vxl_op_vector_flipsub_char};
    // Negative counts are tried beside 0 because a count converted to an unsigned type, or a loop
    // that runs until it equals 0, would treat them as huge.
    for (const int64_t n : {0, -1, -1000}) {
        for (const auto k : kernels) {
            uint64_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, out[4] = {9, 9, 9, 9};
            call(k, n, a, 1, b, 1, out, 1);
            EXPECT_TRUE(std::all_of(out, out + 4, [](uint64_t v) { return v == 9; })) << n;
        }
    }
}

TEST(OpKernelsContract, ZeroAndNegativeStrides)
{
    // An input of stride 0 repeats its first element; a negative stride walks
    // backwards; an output of stride 0 ends with the last element's result.
    C one = 200, row[6] = {1, 2, 3, 4, 5, 6}, out[6] = {};
    // 200 is added to 1 through 6, all below the saturation limit, so each result shows which
    // element of row was read.
    call(vxl_op_vector_adds_char, 6, &one, 0, row, 1, out, 1);
    EXPECT_EQ(std::vector<C>(out, out + 6), (std::vector<C>{201, 202, 203, 204, 205, 206}));
    // Starts at the last element and walks back, so the operands are 6 down to 1: 6 - 200 + 256 is
    // 62, and the last is 1 - 200 + 256, or 57.
    call(vxl_op_vector_sub_char, 6, row + 5, -1, &one, 0, out, 1);
    EXPECT_EQ(std::vector<C>(out, out + 6), (std::vector<C>{62, 61, 60, 59, 58, 57}));

    float value = 2.5f, fill[5] = {}, sink[3] = {7, 7, 7};
    call(vxl_op_vector_pass_float32, 5, &value, 0, nullptr, 0, fill, 1);
    EXPECT_TRUE(std::all_of(fill, fill + 5, [](float v) { return v == 2.5f; }));
    const float xs[4] = {1, 2, 3, 4};
    // The cast relies on the kernel just reading its inputs, since xs is a const object. All four
    // results go to sink[1], and the one left is 4 * 2.5, or 10. The cells on either side show
    // whether a wider store was used.
    call(vxl_op_vector_mult_float32, 4, const_cast<float *>(xs), 1, &value, 0, sink + 1, 0);
    EXPECT_EQ(sink[0], 7);
    EXPECT_EQ(sink[1], 10);
    EXPECT_EQ(sink[2], 7);
}

// These kernels must accept an ordinary call and leave the output as it was. The element type in
// their names does not matter, as nothing is to be computed.
TEST(OpKernelsContract, CompanionsAndIgnoreDoNothing)
{
    const vxl_op_kernel kernels[] = {vxl_op_vector_ignore, vxl_op_vector_adds_char_altivec,
                                     vxl_op_vector_abs_float32_altivec, vxl_op_vector_lshift_long_altivec};
    for (const auto k : kernels) {
        int32_t a[3] = {1, 2, 3}, out[3] = {9, 9, 9};
        call(k, 3, a, 1, a, 1, out, 1);
        EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{9, 9, 9}));
    }
}

// ---- the float32 functions the vector library computes ----

// Over wide ranges and the special values, float32 "sin" and "pow" stay the
// float64 function rounded to float32, or its neighbour.
TEST(OpKernelsFloat32, SinAndPowStayTheRoundedFloat64Function)
{
    // A fixed seed, so a failure comes back with the same operands on the next run.
    std::mt19937 gen(7);
    std::vector<float> a, b;
    // Appends to both vectors together, because check() reads b[i] for each a[i] even when the
    // kernel is unary.
    auto add_uniform = [&](float lo, float hi, float blo, float bhi, int count) {
        std::uniform_real_distribution<float> da(lo, hi), db(blo, bhi);
        for (int i = 0; i < count; ++i) {
            a.push_back(da(gen));
            b.push_back(db(gen));
        }
    };
    // Small operands of both signs first, then non-negative bases with large exponents, whose
    // powers span a wide range, then large arguments that make "sin" reduce them by many periods.
    add_uniform(-10, 10, -4, 4, 20000);
    add_uniform(0, 4, -40, 40, 20000);
    add_uniform(-1e6f, 1e6f, -3, 3, 5000);
    // Uniform bit patterns, unlike uniform values, spread over the exponents and so reach
    // denormals and very large numbers.
    std::uniform_int_distribution<uint32_t> bits;
    for (int i = 0; i < 20000; ++i) { // any float at all, NaNs and infinities included
        const uint32_t u = bits(gen), v = bits(gen);
        float x, y;
        std::memcpy(&x, &u, 4);
        std::memcpy(&y, &v, 4);
        a.push_back(x);
        b.push_back(y);
    }
    // Both functions run over the same 65000 pairs. The rule computes in float64 and rounds once,
    // and the final 1 is the step allowance.
    check(entry<float>{"sin", vxl_op_vector_sin_float32, 1,
                       [](float x, float) { return float(std::sin(double(x))); }, 1},
          a, b);
    check(entry<float>{"pow", vxl_op_vector_pow_float32, 2,
                       [](float x, float y) { return float(std::pow(double(x), double(y))); }, 1},
          a, b);
}

} // namespace
