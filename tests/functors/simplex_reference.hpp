// Simplex noise written out plainly, corner by corner, from its published
// formulas over a given permutation table, with the gradient rows stored as
// 4g - 1 as the library stores them. The tests and the benchmark compare
// the library's "noise.simplex" with it.
#pragma once

#include <cmath>
#include <cstdint>

namespace simplex_reference {

// The order of the rows matters: a table value modulo 12 picks one of them. The two-dimensional
// noise reads the first two columns only.
inline const int grad3[12][3] = {
    {0, 1, 1}, {0, 1, -1}, {0, -1, 1}, {0, -1, -1}, {1, 0, 1}, {1, 0, -1},
    {-1, 0, 1}, {-1, 0, -1}, {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {-1, -1, 0},
};

// Maps -1, 0 and 1 to -5, -1 and 3. A zero in the table therefore still weighs its coordinate, by
// -1.
template <class P> P component(int g)
{
    return P(double(float(g) * 4.0f - 1.0f));
}

// The cast cuts toward zero, so a negative value with a fraction needs one less: -2.5 becomes -2,
// then -3, while -2.0 stays. v has to fit into 32 bits.
inline int32_t floor_int(double v)
{
    const int32_t t = int32_t(v);
    return v < 0 && v != t ? t - 1 : t;
}

// t is the squared reach minus the squared distance to the corner. Below zero the corner is too
// far away and adds nothing; otherwise the gradient's dot product is weighted by the fourth power
// of t.
template <class P> P corner(P t, int g, P x, P y, P z = 0, bool three = false)
{
    if (t < 0)
        return 0;
    t *= t;
    P d = component<P>(grad3[g][0]) * x + component<P>(grad3[g][1]) * y;
    if (three)
        d += component<P>(grad3[g][2]) * z;
    return t * t * d;
}

// Raw values, before the output mapping; m is the table size minus 1.
template <class P> P noise2(const int32_t *perm, int32_t m, P x, P y)
{
    // Computed in double and rounded once to P, which keeps the float version free of extra
    // rounding steps.
    const P F2 = P((std::sqrt(3.0) - 1) * 0.5), G2 = P((3 - std::sqrt(3.0)) / 6);
    const P s = (x + y) * F2;
    const int32_t i = floor_int(x + s), j = floor_int(y + s);
    const P t = P(i + j) * G2;
    const P x0 = x - (P(i) - t), y0 = y - (P(j) - t);
    // Picks the triangle of the skewed square. A tie, as at the origin, goes to the step in j.
    const int i1 = x0 > y0 ? 1 : 0, j1 = x0 > y0 ? 0 : 1;
    const P x1 = x0 - P(i1) + G2, y1 = y0 - P(j1) + G2;
    const P x2 = x0 - 1 + 2 * G2, y2 = y0 - 1 + 2 * G2;
    // The mask wraps negative cells too, -1 & 2047 being 2047, provided that the table size is a
    // power of two.
    const int32_t ii = i & m, jj = j & m;
    // A cell index plus a table value can pass the end of the table, so each sum is masked again
    // before it is used.
    const int g0 = perm[(ii + perm[jj]) & m] % 12;
    const int g1 = perm[(ii + i1 + perm[(jj + j1) & m]) & m] % 12;
    const int g2 = perm[(ii + 1 + perm[(jj + 1) & m]) & m] % 12;
    P n = 0;
    n += corner(P(0.5) - x0 * x0 - y0 * y0, g0, x0, y0);
    n += corner(P(0.5) - x1 * x1 - y1 * y1, g1, x1, y1);
    n += corner(P(0.5) - x2 * x2 - y2 * y2, g2, x2, y2);
    return 70 * n;
}

template <class P> P noise3(const int32_t *perm, int32_t m, P x, P y, P z)
{
    const P F3 = P(1.0 / 3), G3 = P(1.0 / 6);
    const P s = (x + y + z) * F3;
    const int32_t i = floor_int(x + s), j = floor_int(y + s), k = floor_int(z + s);
    const P t = P(i + j + k) * G3;
    const P x0 = x - (P(i) - t), y0 = y - (P(j) - t), z0 = z - (P(k) - t);
    int i1, j1, k1, i2, j2, k2;
    // Ranks the three offsets: the second corner steps along the largest, the third along the two
    // largest. With 0.4, 0.1, 0.3 the steps are (1, 0, 0) and (1, 0, 1).
    if (x0 >= y0) {
        if (y0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        } else if (x0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
        } else {
            i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
        }
    } else {
        if (y0 < z0) {
            i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
        } else if (x0 < z0) {
            i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
        } else {
            i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        }
    }
    const P x1 = x0 - P(i1) + G3, y1 = y0 - P(j1) + G3, z1 = z0 - P(k1) + G3;
    const P x2 = x0 - P(i2) + 2 * G3, y2 = y0 - P(j2) + 2 * G3, z2 = z0 - P(k2) + 2 * G3;
    const P x3 = x0 - 1 + 3 * G3, y3 = y0 - 1 + 3 * G3, z3 = z0 - 1 + 3 * G3;
    const int32_t ii = i & m, jj = j & m, kk = k & m;
    // Hashes from the inside out, k first, then j, then i, with a mask at each level.
    auto g = [&](int a, int b, int c) { return perm[(ii + a + perm[(jj + b + perm[(kk + c) & m]) & m]) & m] % 12; };
    auto len = [](P a, P b, P c) { return a * a + b * b + c * c; };
    // Keep the corners in this order: the tests compare for equality, and float sums depend on it.
    P n = 0;
    n += corner(P(0.6) - len(x0, y0, z0), g(0, 0, 0), x0, y0, z0, true);
    n += corner(P(0.6) - len(x1, y1, z1), g(i1, j1, k1), x1, y1, z1, true);
    n += corner(P(0.6) - len(x2, y2, z2), g(i2, j2, k2), x2, y2, z2, true);
    n += corner(P(0.6) - len(x3, y3, z3), g(1, 1, 1), x3, y3, z3, true);
    return 32 * n;
}

} // namespace simplex_reference
