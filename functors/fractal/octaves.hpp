// The fractals' evaluation: the octave loops of every class, the frame they
// read, and the per-cell entries. Inline for the classes' entries and for
// the row entries of every vector unit (fractal_rows_unit.hpp).
#pragma once

#include "functors/fractal/fractal.hpp"
#include "functors/noise/gradient.hpp"
#include "functors/precision.hpp"

#include <algorithm>
#include <type_traits>

namespace vxl::fractal {

using functor::is_fixed;

// The copy of the precision P (const or not) among the three.
template <class P, class F, class A, class B> inline P *pick(F fixed, A f32, B f64)
{
    using Q = std::remove_const_t<P>;
    if constexpr (is_fixed<Q>)
        return fixed;
    else if constexpr (std::is_same_v<Q, float>)
        return f32;
    else
        return f64;
}

template <class P> inline P value(const triple &t)
{
    return *pick<const P>(&t.fixed, &t.f32, &t.f64);
}

// The rotations for n coordinates, built on first use. Exported for the
// tests that compile the row entries' units in.
VXL_API const rotation_set *rotations_for(fractal *x, int n);

template <class P> auto basis_entry(const functor_interface *fi)
{
    if constexpr (std::is_same_v<P, float>)
        return fi ? fi->evalfloat32 : nullptr;
    else
        return fi ? fi->evalfloat64 : nullptr;
}

template <class P> P magnitude(P v)
{
    return v < P(0) ? -v : v;
}

// What the octave loops read and the steps they take; the octave's value of
// the basis, B(), comes from the kinds below. N, when not 0, is n known at
// compile time, so that the steps over q unroll.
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

// One point: the basis evaluated at each octave's q as the loop reaches it.
template <class P, int N = 0> struct live_octaves : octaves<P, N> {
    P (*basis)(void *, int32_t, const P *);
    void *basis_ob;

    P B() const { return basis(basis_ob, this->count(), this->q); }
};

// One point over a gradient noise of N coordinates: the gradient's frame is
// opened once for all the octaves, and its fractions weighed by W.
template <class P, int N, class W> struct gradient_octaves : octaves<P, N> {
    const noise::gradient *basis;
    noise::gradient_frame<P> frame;
    W weights;

    P B() const { return noise::gradient_at<P, N>(basis, frame, weights, this->q); }
};

// A run of points in two passes. Which points a loop evaluates the basis at
// depends on the octave count alone, never on the basis's values, so a
// first pass records them (the values it computes with are thrown away), the
// basis evaluates each octave's points of the whole run in one call, and a
// second pass replays its values through the same loop.
template <class P> struct recording_octaves : octaves<P> {
    P *points; // n coordinates per call, in call order
    int calls = 0;

    P B()
    {
        P *at = points + size_t(calls++) * size_t(this->n);
        for (int d = 0; d < this->n; ++d)
            at[d] = this->q[d];
        return P(0);
    }
};

template <class P> struct replaying_octaves : octaves<P> {
    const P *values; // the basis's value at each recorded call, stride apart
    int64_t stride;
    int calls = 0;

    P B() { return values[calls++ * stride]; }
    // The points are the recorded ones: no steps to take.
    void advance() {}
    void rotate(int) {}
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

// What every evaluation of n coordinates reads, the octave count and the
// fractional octave's weight; false when the fractal gives 0 (no basis in
// the precision, no exponents). Inlined, so that a single point pays no
// call for it.
template <class P, int N>
[[gnu::always_inline]] inline bool open(fractal *x, int32_t n, bool has_coords, octaves<P, N> &o, int &oct, P &rem)
{
    o.e = pick<const P>(x->exponents.fixed, x->exponents.f32, x->exponents.f64);
    if (!x->slot.ob || !basis_entry<P>(x->slot.fi) || !o.e || x->exponents.count < 1)
        return false;
    o.n = has_coords ? std::clamp<int32_t>(n, 0, max_coords) : 0;
    o.last = x->exponents.count - 1;
    o.lacunarity = value<P>(x->lacunarity);
    o.level = value<P>(x->level);
    o.gain = value<P>(x->gain);
    o.rotations = x->rotate && o.n >= 1 ? rotations_for(x, o.n) : nullptr;
    const P detail = value<P>(x->detail);
    // The octave count comes from this precision's detail, which rounding
    // may carry one past the table: the loops read the table clamped.
    oct = std::clamp(int(detail), 0, o.last);
    rem = detail - P(oct);
    return true;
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

// The value at p, with N coordinates when N is not 0.
template <kind K, class P, int N> [[gnu::flatten]] P fractal_at(fractal *x, int32_t n, const P *p)
{
    auto at = [x, n, p](auto &o, auto hold_basis) {
        int oct;
        P rem;
        if (!open(x, n, p != nullptr, o, oct, rem))
            return P(0);
        hold_basis(o);
        place<K>(x, o, [p](int d) { return p[d]; });
        return loop<K>(o, oct, rem) * value<P>(x->result);
    };
    if constexpr (N != 0) {
        if (noise::gradient *g = x->gradient_basis) {
            auto over = [g, &at](auto weighed) {
                using W = typename decltype(weighed)::type;
                gradient_octaves<P, N, W> o;
                o.basis = g;
                return at(o, [g](gradient_octaves<P, N, W> &octaves) {
                    octaves.frame = noise::open_frame<P>(g, N, true);
                    octaves.weights = W(octaves.frame.w);
                });
            };
            // With the cubic no octave tests the filter or calls out.
            return g->cubic ? over(std::type_identity<noise::cubic_weights<P>>{})
                            : over(std::type_identity<noise::filter_weights<P>>{});
        }
    }
    live_octaves<P, N> o;
    return at(o, [x](live_octaves<P, N> &l) {
        l.basis = basis_entry<P>(x->slot.fi);
        l.basis_ob = x->slot.ob;
    });
}

// Two and three coordinates with their count fixed at compile time.
template <kind K, class P> inline P fractal_eval(void *ob, int32_t n, const P *p)
{
    auto *x = static_cast<fractal *>(ob);
    if (p && n == 2)
        return fractal_at<K, P, 2>(x, n, p);
    if (p && n == 3)
        return fractal_at<K, P, 3>(x, n, p);
    return fractal_at<K, P, 0>(x, n, p);
}

} // namespace vxl::fractal
