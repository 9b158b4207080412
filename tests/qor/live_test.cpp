// The set of live objects behind object_islive and object_free: answers kept
// through the table's rebuilds, its listing, and lookups while other threads
// allocate and free.
#include "qor/qor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

struct item {
    qor_object ob;
};

qor_class *item_class()
{
    static qor_class *c = class_new("live_test_item", nullptr, nullptr, sizeof(item), nullptr, 0);
    return c;
}

std::vector<void *> make(size_t n)
{
    std::vector<void *> all;
    for (size_t k = 0; k < n; ++k)
        all.push_back(object_alloc(item_class()));
    return all;
}

TEST(LiveObjects, AnswersHoldThroughGrowthAndRemovals)
{
    // Enough objects to grow the table several times, and enough frees and
    // allocations after them to rebuild it in place.
    std::vector<void *> kept = make(20000), dropped = make(20000);
    for (void *o : dropped)
        ASSERT_EQ(object_free(o), QOR_ERR_NONE);
    for (int round = 0; round < 8; ++round) {
        std::vector<void *> churn = make(20000);
        for (void *o : churn)
            ASSERT_TRUE(object_islive(o));
        for (void *o : churn)
            ASSERT_EQ(object_free(o), QOR_ERR_NONE);
    }
    for (void *o : kept)
        ASSERT_TRUE(object_islive(o));
    void *last = kept.back();
    EXPECT_EQ(object_free(last), QOR_ERR_NONE);
    EXPECT_FALSE(object_islive(last));
    EXPECT_EQ(object_free(last), QOR_ERR_INVALID_PTR) << "an object is freed once";
    kept.pop_back();
    for (void *o : kept)
        ASSERT_EQ(object_free(o), QOR_ERR_NONE);
    EXPECT_FALSE(object_islive(nullptr));
    int local = 0;
    EXPECT_FALSE(object_islive(&local));
}

// The listing leak checks compare: every live object, none freed, and the
// whole count when the room is short.
TEST(LiveObjects, TheListingHoldsWhatIsLiveNow)
{
    const std::vector<void *> kept = make(3), dropped = make(3);
    for (void *o : dropped)
        object_free(o);
    const long n = qor_live_objects(nullptr, 0);
    std::vector<void *> all(static_cast<size_t>(n));
    ASSERT_EQ(qor_live_objects(all.data(), n), n);
    for (void *o : kept)
        EXPECT_NE(std::find(all.begin(), all.end(), o), all.end());
    for (void *o : dropped)
        EXPECT_EQ(std::find(all.begin(), all.end(), o), all.end());
    void *first = nullptr;
    EXPECT_EQ(qor_live_objects(&first, 1), n);
    EXPECT_TRUE(object_islive(first));
    for (void *o : kept)
        object_free(o);
}

TEST(LiveObjectsThreads, LookupsMeetAllocationsAndFreesOnOtherThreads)
{
    const std::vector<void *> kept = make(64);
    std::atomic<bool> stop{false};
    std::atomic<long> misses{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load())
                for (void *o : kept)
                    if (!object_islive(o))
                        misses.fetch_add(1);
        });
    for (int round = 0; round < 8; ++round) {
        std::vector<void *> churn = make(10000);
        for (void *o : churn)
            object_free(o);
    }
    stop.store(true);
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(misses.load(), 0);
    for (void *o : kept)
        object_free(o);
}

} // namespace
