// Park and Miller's minimal standard generator with a Bays-Durham shuffle.
#include "vexil/random.h"
#include "core/random.hpp"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int32_t IA = 16807;
constexpr int32_t IM = 2147483647;
constexpr int32_t IQ = IM / IA; // 127773
constexpr int32_t IR = IM % IA; // 2836
constexpr int NTAB = 32;
constexpr int32_t NDIV = 1 + (IM - 1) / NTAB;

struct rand_state {
    int32_t idum;   // 0 or below: start afresh on the next draw
    int32_t iy;     // last output; 0 also starts afresh
    int32_t iv[NTAB];
};

// State 1 serves only the very first draw after loading (made by start-up);
// every user draws from state 2.
rand_state states[2];
bool first_drawn = false;

// idum = IA * idum mod IM by Schrage's method, without overflow for 1 <= idum < IM.
int32_t advance(int32_t idum)
{
    int32_t k = idum / IQ;
    idum = IA * (idum - k * IQ) - IR * k;
    return idum < 0 ? idum + IM : idum;
}

long draw(rand_state &s)
{
    if (s.idum <= 0 || s.iy == 0) {
        s.idum = std::max(-s.idum, 1);
        for (int j = NTAB + 7; j >= 0; --j) {
            s.idum = advance(s.idum);
            if (j < NTAB)
                s.iv[j] = s.idum;
        }
        s.iy = s.iv[0];
    }
    s.idum = advance(s.idum);
    int j = s.iy / NDIV;
    s.iy = s.iv[j];
    s.iv[j] = s.idum;
    return s.iy;
}

} // namespace

void vxl_rand_setseed(long seed)
{
    int64_t s = seed;
    if (s == 0) {
        s = static_cast<uint32_t>(systime_ticks());
        if (s == 0)
            s = -777;
    }
    // The state is 32 bits, so the seed is taken as a 32-bit value; its size
    // modulo IM (0 taken as 1) starts both states afresh. Taken whole, a seed
    // of +-IM would advance to 0, the generator's fixed point, and draw 0;
    // reduced it starts like a seed of 1. So does -2^31, whose negation would
    // overflow. Seeds of smaller size start from themselves.
    auto value = static_cast<int32_t>(s);
    int64_t size = value < 0 ? -int64_t{value} : value;
    auto start = static_cast<int32_t>(size % IM);
    if (start == 0)
        start = 1;
    states[0].idum = states[1].idum = -start;
}

long vxl_rand(void)
{
    if (!first_drawn) {
        first_drawn = true;
        return draw(states[0]);
    }
    return draw(states[1]);
}

namespace vxl {

std::mutex &rand_mutex()
{
    static std::mutex m;
    return m;
}

} // namespace vxl
