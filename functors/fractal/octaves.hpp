// The fractals' octave loops and what they read, for the entries of every
// vector unit (fractal_points_unit.hpp) and the general entries
// (fractal.cpp).
#pragma once

#include "core/vector_unit.hpp"
#include "functors/fractal/fractal.hpp"
#include "functors/noise/gradient.hpp"

#include <algorithm>
#include <type_traits>

namespace vxl::fractal {

// The copy of the precision P (const or not) among the three.
template <class P, class F, class A, class B> P *pick(F fixed, A f32, B f64)
{
    using Q = std::remove_const_t<P>;
    if constexpr (functor::is_fixed<Q>)
        return fixed;
    else if constexpr (std::is_same_v<Q, float>)
        return f32;
    else
        return f64;
}

template <class P> P value(const triple &t)
{
    return *pick<const P>(&t.fixed, &t.f32, &t.f64);
}

template <class P> P magnitude(P v)
{
    return v < P(0) ? -v : v;
}

// What the octave loops read and the steps they take; the octave's value of
// the basis, B(), comes from the structs derived from it. N, when not 0, is
// n known at compile time, so that the steps over q unroll.
template <class P, int N = 0> struct octaves {
    int n;
    P q[max_coords];
    const P *e;
    int last; // the last exponent entry
    P lacunarity, level, gain;
    const rotation_set *rotations;

    P exponent(int k) const { return e[std::min(k, last)]; }
    int count() const { return N ? N : n; }

    void advance()
    {
        for (int i = 0; i < count(); ++i)
            q[i] = q[i] * lacunarity;
    }

    // q becomes M_k q; nothing without rotations or past the set.
    void rotate(int k)
    {
        if (!rotations || k >= rotations->count)
            return;
        const P *M = pick<const P>(rotations->m[k].fixed, rotations->m[k].f32, rotations->m[k].f64);
        if (!M)
            return;
        P r[max_coords];
        const int c = count();
        for (int i = 0; i < c; ++i) {
            P acc = 0;
            for (int j = 0; j < c; ++j)
                acc = acc + M[i * c + j] * q[j];
            r[i] = acc;
        }
        std::copy(r, r + c, q);
    }
};

// One point over a gradient noise of N coordinates whose tables are built
// and whose filter is the cubic, without rotations: no octave makes a call.
// A coordinate past 32 bits at some octave sets far.
template <class P, int N> struct near_octaves : octaves<P, N> {
    const noise::gradient *basis;
    noise::gradient_frame<P> frame;
    noise::cubic_weights<P> weights;
    bool far = false;

    P B() { return noise::map_signed(basis->c.p, noise::near_raw<P, N>(frame, weights, this->q, far)); }
};

// v * (t + 1); float32 forms it in float64 and rounds the product.
template <class P> P grow(P v, P t)
{
    if constexpr (std::is_same_v<P, float>)
        return float(double(v) * (double(t) + 1.0));
    else
        return v * (t + 1);
}

// The whole octaves and the fractional one (when rem is not 0; a NaN
// remainder is not 0) of each class.
template <kind K, class P, class O> P loop(O &o, int oct, P rem)
{
    const bool fractional = !(rem == P(0));
    const int k = oct >= 2 ? oct : 1; // the fractional weight of the classes that start outside the loop
    if constexpr (K == kind::mono || K == kind::turbulence) {
        auto b = [&o] { return K == kind::turbulence ? magnitude(o.B()) : o.B(); };
        P v = 0;
        for (int i = 0; i < oct; ++i) {
            const P t = (b() + o.level) * o.exponent(i);
            o.advance();
            if (i >= 1)
                o.rotate(i - 1);
            v = v + t;
        }
        if (fractional)
            v = v + (rem * (b() + o.level)) * o.exponent(oct);
        return v;
    } else if constexpr (K == kind::multi) {
        P v = 1;
        for (int i = 0; i < oct; ++i) {
            const P t = (o.B() + o.level) * o.exponent(i);
            o.advance();
            if (i >= 1)
                o.rotate(i - 1);
            v = grow(v, t);
        }
        if (fractional)
            v = v * ((rem * (o.B() + o.level)) * o.exponent(oct) + 1);
        return v;
    } else if constexpr (K == kind::hetero) {
        P v = o.B() + o.level;
        o.advance();
        for (int i = 1; i < oct; ++i) {
            const P inc = (o.B() + o.level) * o.exponent(i);
            o.advance();
            o.rotate(i - 1);
            v = inc * v + v;
        }
        if (fractional) {
            const P inc = (o.B() + o.level) * o.exponent(k);
            v = v + rem * (inc * v);
        }
        return v;
    } else if constexpr (K == kind::hybrid) {
        P v = (o.B() + o.level) * o.exponent(0);
        P w = o.gain * v;
        o.advance();
        for (int i = 1; i < oct; ++i) {
            const P s = (o.B() + o.level) * o.exponent(i);
            const P g = o.gain * s;
            o.advance();
            o.rotate(i - 1);
            w = w > P(1) ? P(1) : w; // no lower bound
            v = v + s * w;
            w = w * g;
        }
        if (fractional)
            v = v + (rem * (o.B() + o.level)) * o.exponent(k);
        return v;
    } else {
        auto ridge = [&o] {
            const P d = o.level - magnitude(o.B());
            return d * d;
        };
        P s = ridge();
        P v = s, w = 1;
        for (int i = 1; i < oct; ++i) {
            o.advance();
            w = w * (s * o.gain);
            w = w < P(0) ? P(0) : w > P(1) ? P(1) : w;
            s = ridge() * w;
            o.rotate(i - 1);
            v = v + o.exponent(i) * s;
        }
        if (fractional) // at the frequency of the last whole octave
            v = v + (rem * (o.B() + o.level)) * o.exponent(k);
        return v;
    }
}

// The exponents of the precision, null when there are none.
template <class P> const P *exponents_of(const fractal *x)
{
    const P *e = pick<const P>(x->exponents.fixed, x->exponents.f32, x->exponents.f64);
    return x->exponents.count < 1 ? nullptr : e;
}

// What the octave loops read of n coordinates and exponents e, the octave
// count and the fractional octave's weight.
template <class P, int N>
[[gnu::always_inline]] inline void read_octaves(const fractal *x, int n, const P *e, octaves<P, N> &o, int &oct, P &rem)
{
    o.e = e;
    o.n = n;
    o.last = x->exponents.count - 1;
    o.lacunarity = value<P>(x->lacunarity);
    o.level = value<P>(x->level);
    o.gain = value<P>(x->gain);
    o.rotations = nullptr;
    const P detail = value<P>(x->detail);
    // The octave count comes from this precision's detail, which rounding
    // may carry one past the table: the loops read the table clamped.
    oct = std::clamp(int(detail), 0, o.last);
    rem = detail - P(oct);
}

// The first octave's q: coordinate(d) scaled and offset in the class's order.
template <kind K, class P, int N, class C> void place(const fractal *x, octaves<P, N> &o, C coordinate)
{
    const P *scale = pick<const P>(x->scalefix, x->scale32, x->scale);
    const P *offset = pick<const P>(x->offsetfix, x->offset32, x->offset);
    for (int i = 0; i < o.count(); ++i) {
        const P c = coordinate(i);
        o.q[i] = K == kind::multi ? c * scale[i] + offset[i] : (c + offset[i]) * scale[i];
    }
}

// N coordinates over a gradient noise whose tables are built and whose
// filter is the cubic, without rotations, with no call on its way; false
// for anything else and for a point that reaches past 32 bits at some
// octave, which the general entry evaluates.
template <kind K, class P, int N> inline bool near_value(const fractal *x, const P *p, P &v)
{
    const noise::gradient *g = x->gradient_basis;
    const P *e = exponents_of<P>(x);
    if (!g || x->rotate || !e) [[unlikely]]
        return false;
    near_octaves<P, N> o;
    o.basis = g;
    o.frame.perm = g->c.perm.get();
    o.frame.d = g->dirs[N].get();
    o.weights.cubic = g->cubic;
    if (!o.frame.perm || !o.frame.d || !o.weights.cubic) [[unlikely]]
        return false;
    o.frame.mask = uint32_t(g->c.p.mask);
    int oct;
    P rem;
    read_octaves(x, N, e, o, oct, rem);
    place<K>(x, o, [p](int d) { return p[d]; });
    v = loop<K>(o, oct, rem) * value<P>(x->result);
    return !o.far;
}

// Each vector unit's entries of every kind (fractal_points_unit.hpp):
// fixed point is the general entry's.
using kind_entries = functor::eval_entries[kind_count];
VXL_UNIT_COPIES(kind_entries, fractal_points)

} // namespace vxl::fractal
