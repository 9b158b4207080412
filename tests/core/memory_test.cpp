// Memory blocks, handles and the memory-debug registry.
#include "vexil/memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Captures the registry's lines (cpost) and leaves the level at 0 afterwards.
class MemoryDebug : public ::testing::Test {
protected:
    // The old sink and its context are kept so that TearDown can put both back. Passing `this` as
    // the new context is how the static capture finds its fixture.
    void SetUp() override { previous_ = qor_console_setsink(capture, this, &previous_context_); }

    void TearDown() override
    {
        // The level is shared by the whole process, so a test that left it raised would have the
        // blocks of later tests recorded and reported.
        _vxl_memreg = 0;
        qor_console_setsink(previous_, previous_context_, nullptr);
    }

    // Copies the lines out and empties the store under one lock, so each check sees just what was
    // posted since the previous one.
    std::vector<std::string> take_lines()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

    // Formats with the same %p the expected lines need for real addresses. Null blocks are not
    // built here, because how %p prints a null pointer depends on the C library.
    static std::string line(const char *call, const void *block, long size, long pool,
                            const char *finding)
    {
        char text[256];
        std::snprintf(text, sizeof text, "%s ptr=%p size=%ld pool=%ld (%s)", call, block, size,
                      pool, finding);
        return text;
    }

private:
    // Runs on whichever thread posts the line, which is why the store is locked before it is
    // changed.
    static void capture(void *context, void *, int kind, const char *text)
    {
        if (kind != QOR_CONSOLE_CPOST)
            return;
        auto *self = static_cast<MemoryDebug *>(context);
        std::string s(text);
        // Exactly one line end is taken off. A line without one gets a marker that no expected
        // text contains, so the comparison fails and shows it.
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        else
            s += " <no newline>";
        std::lock_guard lock(self->mutex_);
        self->lines_.push_back(s);
    }

    qor_console_sink previous_ = nullptr;
    void *previous_context_ = nullptr;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

constexpr const char *unreg = "vxl_memory_unregister";

TEST_F(MemoryDebug, LevelZeroNeitherRecordsNorReports)
{
    void *block = vxl_getbytes(100);
    ASSERT_NE(block, nullptr);
    void *other = vxl_getbytes(100);
    // 50 bytes against the 100 allocated would be a MISMATCHED SIZE at level 1; at level 0 it has
    // to pass silently.
    vxl_freebytes(other, 50);
    EXPECT_TRUE(take_lines().empty());

    // Raising the level between allocation and free shows that level 0 recorded nothing: the free
    // is now checked and finds no entry for the block.
    _vxl_memreg = 1;
    vxl_freebytes(block, 100);
    EXPECT_EQ(take_lines(),
              std::vector<std::string>{line(unreg, block, 100, 0, "NO REGISTERED ENTRY")});
}

TEST_F(MemoryDebug, FreesAreCheckedAgainstTheirAllocation)
{
    // Pool 0: vxl_getbytes(100) and vxl_freebytes(free_size); pool 1: vxl_newptr(100) and
    // vxl_disposeptr.
    struct Case {
        const char *name;
        long alloc_pool;
        long free_pool;
        long free_size;
        std::vector<const char *> findings;
    };
    // vxl_disposeptr takes no size, so its line says size=0 and the 100 bytes allocated give no
    // size finding. Where both findings apply, pool comes before size.
    const Case cases[] = {
        {"matching bytes", 0, 0, 100, {}},
        {"matching ptr", 1, 1, 0, {}},
        {"size differs", 0, 0, 50, {"MISMATCHED SIZE"}},
        {"ptr freed as bytes", 1, 0, 100, {"MISMATCHED POOL"}},
        {"ptr freed as bytes, size differs", 1, 0, 7, {"MISMATCHED POOL", "MISMATCHED SIZE"}},
        {"bytes disposed as ptr", 0, 1, 0, {"MISMATCHED POOL"}},
    };
    _vxl_memreg = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        void *block = c.alloc_pool == 0 ? vxl_getbytes(100) : vxl_newptr(100);
        ASSERT_NE(block, nullptr);
        if (c.free_pool == 0)
            vxl_freebytes(block, c.free_size);
        else
            vxl_disposeptr(block);
        // The lines carry the values of the free, not of the allocation: 100 bytes from vxl_newptr
        // freed as 7 bytes give two lines, both with size=7 pool=0.
        std::vector<std::string> expected;
        for (const char *f : c.findings)
            expected.push_back(line(unreg, block, c.free_size, c.free_pool, f));
        EXPECT_EQ(take_lines(), expected);
    }
}

TEST_F(MemoryDebug, NullBlocksAreReported)
{
    _vxl_memreg = 1;
    EXPECT_EQ(vxl_getbytes(-1), nullptr);
    vxl_freebytes(nullptr, 8);
    vxl_disposeptr(nullptr);
    // The texts are spelled out because the registry prints a null block as ptr=0.
    EXPECT_EQ(take_lines(), (std::vector<std::string>{
                                "vxl_memory_register ptr=0 size=-1 pool=0 (NULL)",
                                "vxl_memory_unregister ptr=0 size=8 pool=0 (NULL)",
                                "vxl_memory_unregister ptr=0 size=0 pool=1 (NULL)",
                            }));
}

// An entry left behind by a free at level 0 is replaced when the address comes back.
TEST_F(MemoryDebug, ReusedAddressReplacesItsStaleEntry)
{
    _vxl_memreg = 1;
    void *stale = vxl_newptr(64);
    // Disposing at level 0 leaves the entry for this address behind, which sets up the stale
    // state.
    _vxl_memreg = 0;
    vxl_disposeptr(stale);
    _vxl_memreg = 2;
    void *block = vxl_getbytes(64);
    // Nothing obliges the allocator to return the same address. Without that the case cannot
    // arise, so the test skips instead of failing.
    if (block != stale) {
        vxl_freebytes(block, 64);
        GTEST_SKIP() << "the allocator did not hand the address out again";
    }
    EXPECT_EQ(take_lines(),
              (std::vector<std::string>{
                  line("vxl_memory_register", block, 64, 0, "REDUNDANT MEMORY"),
                  "could be memory leak of harmless mismatch of vxl_getbytes(), with qor freebytes()",
              }));
    vxl_freebytes(block, 64); // checked against the new entry (pool 0), not the stale one
    EXPECT_TRUE(take_lines().empty());
}

// Runs again under ThreadSanitizer with the other *Threads suites.
class MemoryDebugThreads : public MemoryDebug {};

TEST_F(MemoryDebugThreads, WorkersAllocateWhileDebugging)
{
    _vxl_memreg = 1;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                // Sizes run from 16 to 22 and differ between the four workers at the same i, so an
                // entry mixed up between threads would show as a size mismatch.
                long size = 16 + (i + t) % 7;
                void *block = vxl_getbytes(size);
                vxl_freebytes(block, size);
            }
        });
    for (std::thread &w : workers)
        w.join();
    EXPECT_TRUE(take_lines().empty());
}

TEST(Memory, HandlesResizeOnlyWhenUnlocked)
{
    qor_handle h = vxl_handle_new(10);
    ASSERT_NE(h, nullptr);
    // Ten bytes without a terminating zero fill the handle exactly, so the later comparison has to
    // go by length.
    std::memcpy(*h, "abcdefghij", 10);
    EXPECT_EQ(vxl_handle_size_get(h), 10);
    // The lock call returns the previous state: 0 here, and 1 when it is unlocked below.
    EXPECT_EQ(vxl_handle_lock(h, 1), 0);
    EXPECT_NE(vxl_handle_size_set(h, 20), VXL_ERR_NONE);
    EXPECT_EQ(vxl_handle_size_get(h), 10);
    EXPECT_EQ(vxl_handle_lock(h, 0), 1);
    EXPECT_EQ(vxl_handle_size_set(h, 20), VXL_ERR_NONE);
    EXPECT_EQ(vxl_handle_size_get(h), 20);
    // The handle is dereferenced afresh because growing may move the block; the first ten bytes
    // must survive the move.
    EXPECT_EQ(std::memcmp(*h, "abcdefghij", 10), 0);
    vxl_handle_free(h);

    EXPECT_EQ(vxl_handle_new(-1), nullptr);
    EXPECT_EQ(vxl_handle_size_get(nullptr), 0);
    EXPECT_EQ(vxl_handle_size_set(nullptr, 4), VXL_ERR_INVALID_PTR);
    vxl_handle_free(nullptr);
}

TEST(Memory, CopyGoesFromSourceToDestination)
{
    char src[] = "source";
    char dst[] = "------";
    // Six bytes leave the terminating zero of dst in place, so dst can still be compared as a
    // string.
    vxl_copy_bytes(dst, src, 6);
    EXPECT_STREQ(dst, "source");
    EXPECT_STREQ(src, "source");
}

} // namespace
