// The library's pseudo-random integers against a plain reference.
#include "vexil/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr int64_t IM = 2147483647;

// The minimal standard generator in plain 64-bit arithmetic (no Schrage
// product), with the 32-entry shuffle, started from a state 1..IM-1.
struct reference {
    int64_t idum;
    int64_t iy;
    int64_t iv[32];

    static int64_t next(int64_t x) { return x * 16807 % IM; }

    explicit reference(int64_t start) : idum(start)
    {
        for (int j = 39; j >= 0; --j) {
            idum = next(idum);
            if (j < 32)
                iv[j] = idum;
        }
        iy = iv[0];
    }

    long draw()
    {
        idum = next(idum);
        int j = static_cast<int>(iy / 67108864);
        iy = iv[j];
        iv[j] = idum;
        return static_cast<long>(iy);
    }
};

TEST(RandomReference, IsTheMinimalStandardGenerator)
{
    EXPECT_EQ(reference::next(1), 16807);
    EXPECT_EQ(reference::next(16807), 282475249);
    EXPECT_EQ(reference::next(282475249), 1622650073);
    int64_t z = 1;
    for (int i = 0; i < 10000; ++i)
        z = reference::next(z);
    EXPECT_EQ(z, 1043618065);
}

class Random : public ::testing::Test {
protected:
    // The very first draw of the process comes from a state of its own;
    // take it so that every case below draws from the users' state.
    static void SetUpTestSuite() { vxl_rand(); }
};

TEST_F(Random, SeedsStartTheReferenceSequence)
{
    // Seeds of +-IM and -2^31 would leave the generator at 0; they start like 1.
    const struct {
        long seed;
        int64_t start;
    } cases[] = {
        {1, 1},
        {5, 5},
        {-5, 5},
        {123456789, 123456789},
        {-123456789, 123456789},
        {IM - 1, IM - 1},
        {IM, 1},
        {-IM, 1},
        {INT32_MIN, 1},
        {5, 5}, // the same seed again, after other draws, repeats its sequence
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        vxl_rand_setseed(c.seed);
        reference r(c.start);
        for (int i = 0; i < 2000; ++i) {
            long v = vxl_rand();
            ASSERT_EQ(v, r.draw()) << "draw " << i;
            ASSERT_GE(v, 1);
            ASSERT_LE(v, IM - 1);
        }
    }
}

TEST_F(Random, ClockSeedDrawsInRange)
{
    vxl_rand_setseed(0);
    for (int i = 0; i < 2000; ++i) {
        long v = vxl_rand();
        ASSERT_GE(v, 1);
        ASSERT_LE(v, IM - 1);
    }
}

// In a fresh process, where no draw has been made yet, the first draw comes
// from one state and the following ones from the other, both reseeded.
bool first_draw_has_a_state_of_its_own()
{
    vxl_rand_setseed(5);
    long first = vxl_rand();
    long second = vxl_rand();
    long third = vxl_rand();
    reference r(5);
    long x1 = r.draw();
    long x2 = r.draw();
    return first == x1 && second == x1 && third == x2;
}

TEST(RandomFirstDraw, HasAStateOfItsOwn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child runs this test alone
    EXPECT_EXIT(std::exit(first_draw_has_a_state_of_its_own() ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

} // namespace
