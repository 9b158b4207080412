// The grabber while the card's threads deliver frames at the mode's rate
// and change formats: the main thread takes, closes, reopens, and a device
// goes mid-stream. Run under ThreadSanitizer by the CI.
#include "tests/video/grab_fixture.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace test;

using GrabThreads = grab_fixture;

// At 400 frames a second one arrives every 2.5 ms, so the 400 ms of takes below can meet well over
// a hundred deliveries.
const std::vector<sim::mode_spec> fast_modes = {
    {ntsc, "NTSC", 16, 8, 400.0, true},
    {pal, "PAL", 24, 16, 400.0, true},
};

TEST_F(GrabThreads, TakesClosesAndReopensWhileFramesAndFormatChangesArrive)
{
    cap::Device *one = device("Card One", fast_modes), *two = device("Card Two", fast_modes);
    for (cap::Device *d : {one, two}) {
        sim::set_free_running(d, true);
        sim::plug(d);
    }
    grab = bm_grab_new(owner);
    ASSERT_NE(grab, nullptr);
    qor_queue_pump();
    ASSERT_EQ(bm_grab_getDeviceCount(grab), 2);
    bm_grab_setPixelFormat(grab, 1, gensym("uyvy"));
    // The second card is asked for uyvy but has pal by conversion only, so format changes during
    // the run also switch its takes between plain copies and conversions.
    sim::set_support(two, pal, cap::format_2vuy, cap::mode_support::supported_with_conversion);

    std::atomic<bool> done{false};
    std::thread changes([&] {
        for (int i = 0; !done; ++i) {
            // The steps go round in fours: second card to pal, first to pal, second to ntsc, first
            // to ntsc. A change may hit a closed card, so its answer is not looked at.
            sim::change_format(i % 2 ? one : two, i % 4 < 2 ? pal : ntsc);
            std::this_thread::sleep_for(std::chrono::microseconds(700));
        }
    });
    _vxl_bitmap *b = nullptr;
    long taken = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; std::chrono::steady_clock::now() - start < std::chrono::milliseconds(400); ++i) {
        // Takes run in rounds of 40, each on the other card: opened at 0, closed at 25, so the
        // last 15 takes of a round find no open card.
        if (i % 40 == 0)
            bm_grab_open(grab, (i / 40) % 2);
        if (i % 40 == 25)
            bm_grab_close(grab);
        const long r = bm_grab_getCurrentFrame(grab, &b, nullptr, i % 3 == 0);
        ASSERT_TRUE(r == 0 || r == 1 || r == 2 || r == 4) << r;
        taken += r == 0 || r == 2;
        if (b) {
            // Whichever format a frame came in, the row length must fit the width stored beside
            // it. A bitmap caught halfway through a format change would break this.
            ASSERT_TRUE(b->rowbytes == b->width * 2 || b->rowbytes == b->width * 4);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // A device goes while its card runs.
    bm_grab_open(grab, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sim::unplug(one);
    // The removal waits in the main queue, so takes go on while it is pumped through.
    for (int i = 0; i < 20; ++i) {
        qor_queue_pump();
        bm_grab_getCurrentFrame(grab, &b, nullptr, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
    // The thread uses both devices and the local flag, so it must end before the final state is
    // checked.
    changes.join();
    EXPECT_EQ(bm_grab_getDeviceCount(grab), 1);
    EXPECT_FALSE(bm_grab_isOpen(grab));
    EXPECT_FALSE(sim::streaming(one));
    EXPECT_GT(taken, 0);
    vxl_bitmap_free(b);
    bm_grab_free(grab);
    grab = nullptr;
    for (cap::Device *d : {one, two}) {
        EXPECT_FALSE(sim::streaming(d));
        EXPECT_FALSE(sim::has_callback(d));
        EXPECT_TRUE(sim::frames_intact(d));
    }
    sim::unplug(two);
}

} // namespace
