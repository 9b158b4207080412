// The capture-card grabber over the simulated card: discovery through the
// owner, opening and closing, start failures, takes into bitmaps with and
// without conversion, the display-mode search, mode and device names, and
// the fixes: the open card closed by the next open, cards stopped before
// they go, failed conversions answered 4, device messages that release
// their device when dropped.
#include "tests/video/grab_fixture.hpp"

#include <functional>

namespace {

using namespace test;

using Grab = grab_fixture;

// Tests pick a mode by its index in this list, so the order matters: index 1 is PAL, whose 24
// pixels at 4 bytes each give rows of 96 bytes. The three sizes differ, so a bitmap's width tells
// which mode its frame came from.
const std::vector<sim::mode_spec> three_modes = {
    {ntsc, "NTSC", 16, 8, 30.0, true},
    {pal, "PAL", 24, 16, 25.0, true},
    {hd, "HD 720p", 32, 16, 60.0, true},
};

// Owns the bitmap that takes create or replace through &b, and frees whichever one is there at the
// end of the scope, also when an ASSERT leaves the test early. A copy would free the same bitmap
// twice, so pass the address of b and never the slot.
struct bitmap_slot {
    _vxl_bitmap *b = nullptr;
    ~bitmap_slot() { vxl_bitmap_free(b); }
};

TEST_F(Grab, WithoutTheSoftwareThereIsNoGrabberAndNoPost)
{
    sim::uninstall();
    EXPECT_EQ(bm_grab_new(owner), nullptr);
    // A post or message could still be waiting in the main queue, so it is drained before the
    // checks for silence.
    qor_queue_pump();
    EXPECT_TRUE(lines(QOR_CONSOLE_POST).empty());
    EXPECT_TRUE(lines(QOR_CONSOLE_ERROR).empty());
    EXPECT_TRUE(messages.empty());
}

// In a process of its own, so that no earlier grabber has posted it.
TEST_F(Grab, TheVersionLineIsPostedOncePerProcessWithoutAnObject)
{
    // This style runs the test binary afresh for the child. A plain fork would inherit the memory
    // of this process, and with it the mark that an earlier test's grabber had already posted the
    // line.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto posted_once = [&] {
            // The version is read a byte at a time from the top: 0x0A, 0x0B and 0x0C give
            // 10.11.12, and the lowest byte is not shown.
            sim::set_api_version(0x0A0B0C00);
            // Two grabbers are alive at once, so a line posted per grabber would appear twice and
            // fail the comparison with a list of exactly one.
            BlackmagicGrab *a = bm_grab_new(owner), *b = bm_grab_new(owner);
            const bool once = anonymous_lines() == std::vector<std::string>{"Blackmagic DeckLinkAPI version: 10.11.12"};
            bm_grab_free(a);
            bm_grab_free(b);
            // The exit code is what carries the result to the parent, which expects 0. Returning
            // from the lambda instead would count as a failed death test.
            std::exit(once ? 0 : 1);
    };
    EXPECT_EXIT(posted_once(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Grab, DevicesComeAndGoThroughTheOwnerOnTheMainThread)
{
    cap::Device *one = device("Card One", three_modes);
    cap::Device *bare = device("No Input", {}, false);
    cap::Device *two = device("Card Two", three_modes);
    // Two devices are present before the grabber exists and the third comes after it, which covers
    // both the devices found at the start and a later arrival.
    sim::plug(one);
    sim::plug(bare);
    grab = bm_grab_new(owner);
    ASSERT_NE(grab, nullptr);
    sim::plug(two);
    EXPECT_TRUE(messages.empty()) << "deferred to the main queue";
    qor_queue_pump();
    // The device without an input is announced like the others, so three messages arrive although
    // just two cards come of them.
    EXPECT_EQ(messages, (std::vector<std::string>{"device_added", "device_added", "device_added"}));
    EXPECT_EQ(bm_grab_getDeviceCount(grab), 2) << "a device without an input makes no card";
    sim::unplug(one);
    qor_queue_pump();
    EXPECT_EQ(bm_grab_getDeviceCount(grab), 1);
    qor_atom name;
    // The atom starts as a number, so a symbol found in it afterwards can only have come from the
    // call. With the first card gone, index 0 now means the second.
    atom_setlong(&name, 0);
    bm_grab_getDeviceName(grab, 0, &name);
    EXPECT_STREQ(atom_getsym(&name)->s_name, "Card Two [Native]");
    sim::unplug(bare);
    sim::unplug(two);
    qor_queue_pump();
    EXPECT_EQ(bm_grab_getDeviceCount(grab), 0);
}

// A device message waits in the main queue with a reference to its device:
// released when the owner is freed first, or the grabber.
TEST_F(Grab, DroppedDeviceMessagesReleaseTheirDevice)
{
    cap::Device *one = device("Card One", three_modes);
    sim::plug(one);
    // The count is taken after plugging in, so the checks below see just what the waiting message
    // adds and gives back, whatever the simulation itself holds.
    const long plugged = sim::references(one);
    for (bool owner_goes_first : {true, false}) {
        SCOPED_TRACE(owner_goes_first);
        owner_object *other = new_owner();
        BlackmagicGrab *g = bm_grab_new(other);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(sim::references(one), plugged + 1);
        if (owner_goes_first) {
            // The message is still queued when its receiver goes. The pump that follows must not
            // deliver it to the freed owner, and the grabber must bear being freed after its
            // owner.
            object_free(other);
            qor_queue_pump();
            bm_grab_free(g);
        } else {
            bm_grab_free(g);
            qor_queue_pump();
            object_free(other);
        }
        EXPECT_EQ(sim::references(one), plugged);
    }
    // No message was ever handled, so the references came back because the messages were dropped
    // and not because they were delivered.
    EXPECT_TRUE(messages.empty());
}

TEST_F(Grab, OpenTakesIndexesInsideTheListAndClosesTheCardOpenBefore)
{
    cap::Device *one = device("Card One", three_modes), *two = device("Card Two", three_modes);
    grab = bm_grab_new(owner);
    // Devices added directly are in the list at once, without a pump, and take the indexes 0 and
    // 1. That makes -1 and 2 the nearest values outside the list.
    bm_grab_addDevice(grab, one);
    bm_grab_addDevice(grab, two);
    for (long index : {-1L, 2L, 100L}) {
        EXPECT_FALSE(bm_grab_open(grab, index)) << index;
        EXPECT_FALSE(bm_grab_isOpen(grab));
    }
    EXPECT_FALSE(sim::streaming(one) || sim::streaming(two));
    ASSERT_TRUE(bm_grab_open(grab, 0));
    EXPECT_TRUE(bm_grab_isOpen(grab));
    EXPECT_TRUE(sim::streaming(one));
    // Nothing closes the first card here. The second open has to stop its stream and take back its
    // callback, or both cards would go on delivering to one grabber.
    ASSERT_TRUE(bm_grab_open(grab, 1));
    EXPECT_FALSE(sim::streaming(one));
    EXPECT_FALSE(sim::has_callback(one));
    EXPECT_TRUE(sim::streaming(two));
    ASSERT_TRUE(bm_grab_open(grab, 1)) << "the same card again";
    bm_grab_close(grab);
    EXPECT_FALSE(bm_grab_isOpen(grab));
    EXPECT_FALSE(sim::streaming(two));
    EXPECT_FALSE(sim::has_callback(two));
    bitmap_slot s;
    EXPECT_EQ(bm_grab_getCurrentFrame(grab, &s.b, nullptr, 0), 4);
}

// Freeing the grabber or removing the device stops a card left running.
TEST_F(Grab, CardsAreStoppedBeforeTheyGo)
{
    cap::Device *one = device("Card One", three_modes);
    for (bool by_removal : {true, false}) {
        SCOPED_TRACE(by_removal);
        grab_of(one);
        ASSERT_TRUE(bm_grab_open(grab, 0));
        // A delivered frame proves that the card was really running, so the stopped state checked
        // below is the work of the removal or of the free.
        ASSERT_TRUE(sim::deliver(one));
        if (by_removal) {
            EXPECT_TRUE(bm_grab_removeDevice(grab, one));
            EXPECT_FALSE(bm_grab_isOpen(grab));
            // The first removal took the device out of the list, so a second finds nothing and
            // answers false. The grabber is then freed with no card left.
            EXPECT_FALSE(bm_grab_removeDevice(grab, one));
        }
        bm_grab_free(grab);
        grab = nullptr;
        EXPECT_FALSE(sim::streaming(one));
        EXPECT_FALSE(sim::has_callback(one));
        // The one reference left was there before the grabber. A higher count would mean that a
        // card or a stored frame still holds the device.
        EXPECT_EQ(sim::references(one), 1);
        EXPECT_FALSE(sim::deliver(one));
    }
}

TEST_F(Grab, EachStartFailureSaysWhyAndLeavesTheCardStopped)
{
    // The top bit makes the value negative as a signed 32-bit number: 2147488308 - 4294967296 =
    // -2147478988, which is how the messages must print it.
    constexpr cap::result chosen = int32_t(0x80001234u);
    cap::Device *one = device("Card One", three_modes);
    struct failure {
        std::function<void()> arrange;
        const char *text;
    } cases[] = {
        {[] { sim::set_failure(sim::call::set_callback, chosen); },
         "Blackmagic device - SetDelegate failed with result -2147478988"},
        {[] { sim::set_failure(sim::call::enable_video_input, chosen); },
         "Blackmagic device - EnableVideoInput failed with result -2147478988"},
        {[] { sim::set_failure(sim::call::start_streams, chosen); },
         "Blackmagic device - StartStreams failed with result -2147478988"},
        {[&] {
             // Neither format is plainly supported now: one needs a conversion and the other is
             // refused, so open has nothing to capture in. No display mode was set, so the open
             // tries ntsc, the first of the list.
             sim::set_support(one, ntsc, cap::format_argb, cap::mode_support::supported_with_conversion);
             sim::set_support(one, ntsc, cap::format_2vuy, cap::mode_support::not_supported);
         },
         "Blackmagic device - video input mode not supported (bad pixel format or display mode)"},
    };
    grab_of(one);
    for (const failure &f : cases) {
        SCOPED_TRACE(f.text);
        f.arrange();
        EXPECT_FALSE(bm_grab_open(grab, 0));
        EXPECT_EQ(lines(QOR_CONSOLE_ERROR).back(), f.text);
        EXPECT_FALSE(sim::has_callback(one));
        EXPECT_FALSE(sim::streaming(one));
        // Failures stay set until they are cleared, and one grabber serves all the cases. Without
        // this reset, and the two support settings after it, the next case would stop at the
        // previous one's error.
        for (int c = 0; c < int(sim::call::count); ++c)
            sim::set_failure(sim::call(c), cap::ok);
        sim::set_support(one, ntsc, cap::format_argb, cap::mode_support::supported);
        sim::set_support(one, ntsc, cap::format_2vuy, cap::mode_support::supported);
    }
    // One line per case shows that a failed start reports a single reason and that undoing the
    // start adds no errors of its own.
    EXPECT_EQ(lines(QOR_CONSOLE_ERROR).size(), std::size(cases));
    EXPECT_TRUE(all_lines_credited_to_owner());
}

TEST_F(Grab, TakesIntoBitmapsEqualThePattern)
{
    cap::Device *one = device("Card One", three_modes);
    grab_of(one);
    bm_grab_setDisplayMode(grab, 0, 1);
    ASSERT_TRUE(bm_grab_open(grab, 0));
    bitmap_slot s;
    // The last argument asks for new frames only. With 0 a missing frame answers 4; with 1 it
    // answers 1. A take that fills the bitmap answers 2 when it had to make one and 0 when it
    // reused the one there.
    EXPECT_EQ(bm_grab_getCurrentFrame(grab, &s.b, nullptr, 0), 4) << "no frame yet";
    EXPECT_EQ(bm_grab_getCurrentFrame(grab, &s.b, nullptr, 1), 1) << "nothing new";
    EXPECT_EQ(s.b, nullptr);
    ASSERT_TRUE(sim::deliver(one));
    ASSERT_EQ(bm_grab_getCurrentFrame(grab, &s.b, nullptr, 1), 2);
    EXPECT_EQ(s.b->width, 24);
    EXPECT_EQ(s.b->height, 16);
    EXPECT_EQ(s.b->rowbytes, 96);
    EXPECT_EQ(bytes_of(s.b), pattern_of(cap::format_argb, 0, 24, 16));
    // The pointer and the bytes are kept to show that a take with nothing new touches neither, and
    // that the next frame of the same size is written into this same bitmap.
    _vxl_bitmap *first = s.b;
    const std::vector<uint8_t> before = bytes_of(s.b);
    EXPECT_EQ(bm_grab_getCurrentFrame(grab, &s.b, nullptr, 1), 1);
    EXPECT_EQ(s.b, first);
    EXPECT_EQ(bytes_of(s.b), before) << "left alone";
    ASSERT_TRUE(sim::deliver(one));
    EXPECT_EQ(bm_grab_getCurrentFrame(grab, &s.b, nullptr, 1), 0);
    EXPECT_EQ(s.b, first);
    EXPECT_EQ(bytes_of(s.b), pattern_of(cap::format_argb, 1, 24, 16));
    EXPECT_EQ(bm_grab_getCurrentFrame(grab, &s.b, nullptr, 0), 0) << "the same frame again";

    // Another size makes a new bitmap; a frame without a source empties it.
    ASSERT_TRUE(sim::change_format(one, hd));
    // The simulation goes on counting frames across the format change, so this third delivery has
    // pattern number 2. Its width of 32 no longer fits the 24-wide bitmap, hence the answer 2.
    ASSERT_TRUE(sim::deliver(one));
    EXPECT_EQ(bm_grab_getCurrentFrame(grab, &s.b, nullptr, 1), 2);
    EXPECT_EQ(bytes_of(s.b), pattern_of(cap::format_argb, 2, 32, 16));
    sim::set_signal(one, hd, false);
    ASSERT_TRUE(sim::deliver(one));
    EXPECT_EQ(bm_grab_getCurrentFrame(grab, &s.b, nullptr, 0), 4);
    EXPECT_EQ(bm_grab_getCurrentFrame(nullptr, &s.b, nullptr, 0), 4);
    EXPECT_EQ(bm_grab_getCurrentFrame(grab, nullptr, nullptr, 0), 4);
}

// A card that supports one format plainly captures in it and converts
// matrix takes to the one asked for.
TEST_F(Grab, ACardCapturesInTheFormatItSupportsAndConvertsTakes)
{
    struct conversion {
        const char *asked;
        // The first is the format the card offers by conversion only, which makes it capture in
        // the other one. The second is the format whose pattern the bitmap must show. At 16
        // pixels, rows are 16 * 4 = 64 bytes for argb and 16 * 2 = 32 for uyvy.
        uint32_t unsupported, delivered;
        long rowbytes;
        int tolerance;
    } cases[] = {
        {"argb", cap::format_argb, cap::format_argb, 64, 0},
        {"uyvy", cap::format_2vuy, cap::format_2vuy, 32, 2},
    };
    for (const conversion &c : cases) {
        SCOPED_TRACE(c.asked);
        cap::Device *one = device("Card One", three_modes);
        sim::set_support(one, ntsc, c.unsupported, cap::mode_support::supported_with_conversion);
        grab_of(one);
        bm_grab_setPixelFormat(grab, 0, gensym(c.asked));
        bm_grab_setDisplayMode(grab, 0, 0);
        ASSERT_TRUE(bm_grab_open(grab, 0));
        bitmap_slot s;
        for (int64_t n = 0; n < 2; ++n) {
            ASSERT_TRUE(sim::deliver(one));
            EXPECT_EQ(bm_grab_getCurrentFrame(grab, &s.b, nullptr, 1), n == 0 ? 2 : 0);
            ASSERT_EQ(s.b->rowbytes, c.rowbytes);
            const std::vector<uint8_t> want = pattern_of(c.delivered, n, 16, 8), got = bytes_of(s.b);
            // The sizes must agree before the loop below indexes both vectors by the length of the
            // wanted one.
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_NEAR(got[i], want[i], c.tolerance) << i;
        }
        // A conversion that fails, or that cannot be made, answers 4, not 0.
        for (sim::call failing : {sim::call::convert_frame, sim::call::create_video_conversion}) {
            // Each failure needs a fresh frame, since a take of new frames only would otherwise
            // answer 1 before it reached the conversion. The failure is set after the delivery, so
            // it is the take that meets it.
            ASSERT_TRUE(sim::deliver(one));
            sim::set_failure(failing, cap::fail);
            EXPECT_EQ(bm_grab_getCurrentFrame(grab, &s.b, nullptr, 1), 4);
            sim::set_failure(failing, cap::ok);
        }
        bm_grab_free(grab);
        grab = nullptr;
    }
}

// The search steps through the modes on frames without a source and ends
// with the first mode that has one, or after the last with "close".
TEST_F(Grab, TheDisplayModeSearch)
{
    struct search {
        std::vector<bool> signals;
        long only_new;
        std::vector<std::string> messages;
        const char *error;
    } cases[] = {
        {{false, true, false}, 0, {"format_changed 1"}, nullptr},
        {{false, false, true}, 1, {"format_changed 2"}, nullptr},
        {{true, false, false}, 1, {"format_changed 0"}, nullptr},
        {{false, false, false}, 0, {"close"}, "Blackmagic device unable to find valid video input format - closing stream"},
    };
    for (const search &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.messages) + " only new " + std::to_string(c.only_new));
        std::vector<sim::mode_spec> modes = three_modes;
        for (size_t i = 0; i < modes.size(); ++i)
            modes[i].signal = c.signals[i];
        cap::Device *one = device("Card One", modes);
        grab_of(one);
        // The loop below ends at the first message, so one left from creating the grabber would
        // stop it before any frame was taken.
        messages.clear();
        bm_grab_setDisplayMode(grab, 0, -1);
        ASSERT_TRUE(bm_grab_open(grab, 0));
        EXPECT_EQ(lines(QOR_CONSOLE_POST).back(), "Blackmagic device - searching for valid video input format");
        bitmap_slot s;
        long result = 4;
        // Six steps are more than the three modes need. A search that never sends its message then
        // fails the comparison below and does not loop forever.
        for (int step = 0; step < 6 && messages.empty(); ++step) {
            if (!sim::deliver(one))
                break;
            result = bm_grab_getCurrentFrame(grab, &s.b, nullptr, c.only_new);
        }
        EXPECT_EQ(messages, c.messages);
        if (c.error) {
            EXPECT_EQ(result, 4);
            EXPECT_EQ(lines(QOR_CONSOLE_ERROR).back(), c.error);
            EXPECT_EQ(s.b, nullptr);
        } else {
            EXPECT_EQ(result, 2) << "the take goes on with the frame found";
        }
        EXPECT_EQ(lines(QOR_CONSOLE_POST).size(), 1u) << "posted at the first mode only";
        EXPECT_TRUE(all_lines_credited_to_owner());
        bm_grab_free(grab);
        grab = nullptr;
        // The line counts above are per case, so the console is emptied before the next one.
        clear_lines();
    }
}

// With no mode to try, the search ends at the first take.
TEST_F(Grab, ASearchOnACardWithoutModesEndsAtOnce)
{
    cap::Device *empty = device("Empty", {});
    grab_of(empty);
    bm_grab_setDisplayMode(grab, 0, -1);
    // The open fails, yet the search stays pending: the next take is what reports the error and
    // sends "close". The take after that finds the search finished and answers 1, for nothing new.
    EXPECT_FALSE(bm_grab_open(grab, 0));
    bitmap_slot s;
    EXPECT_EQ(bm_grab_getCurrentFrame(grab, &s.b, nullptr, 1), 4);
    EXPECT_EQ(messages, std::vector<std::string>{"close"});
    EXPECT_EQ(lines(QOR_CONSOLE_ERROR).back(),
              "Blackmagic device unable to find valid video input format - closing stream");
    EXPECT_EQ(bm_grab_getCurrentFrame(grab, &s.b, nullptr, 1), 1) << "the search is over";
}

TEST_F(Grab, DisplayModeNames)
{
    // A cut at 255 bytes would keep half of the two-byte character and leave broken UTF-8, so the
    // name must come back as the 254 letters before it.
    const std::string long_name = std::string(254, 'a') + "\xC3\xA9"; // 256 bytes, the last character 2
    std::vector<sim::mode_spec> modes = {{ntsc, "NTSC", 16, 8, 30.0, true}, {pal, nullptr, 16, 8, 30.0, true},
                                         {hd, long_name.c_str(), 16, 8, 30.0, true}};
    // With the three above this makes 303 modes, more than the 256 names the array holds. The
    // index is spread over two characters to keep the codes distinct: 299 becomes 1 and 43.
    for (uint32_t i = 0; i < 300; ++i)
        modes.push_back({cap::fourcc('m', char(i >> 8), char(i), 'x'), "More", 16, 8, 30.0, true});
    cap::Device *one = device("Card One", modes);
    grab_of(one);
    EXPECT_EQ(bm_grab_getDisplayModeNames(grab, 0, nullptr), 303) << "the count only";
    EXPECT_EQ(bm_grab_getDisplayModeNames(grab, 1, nullptr), 0);
    EXPECT_EQ(bm_grab_getDisplayModeNames(grab, -1, nullptr), 0);
    qor_atom names;
    // The answer stays the full count of 303 although the array stops at 256, so a caller must
    // take the length from the array. The array belongs to the caller, who frees it.
    ASSERT_EQ(bm_grab_getDisplayModeNames(grab, 0, &names), 303);
    auto *array = static_cast<qor_atomarray *>(atom_getobj(&names));
    ASSERT_NE(array, nullptr);
    long count = 0;
    qor_atom *atoms = nullptr;
    atomarray_getatoms(array, &count, &atoms);
    ASSERT_EQ(count, 256);
    EXPECT_STREQ(atom_getsym(atoms + 0)->s_name, "NTSC");
    EXPECT_STREQ(atom_getsym(atoms + 1)->s_name, "Unknown mode");
    EXPECT_EQ(std::string(atom_getsym(atoms + 2)->s_name), std::string(254, 'a')) << "cut before the character";
    EXPECT_STREQ(atom_getsym(atoms + 255)->s_name, "More");
    object_free(array);
    sim::set_failure(sim::call::get_name, cap::fail);
    ASSERT_EQ(bm_grab_getDisplayModeNames(grab, 0, &names), 303);
    atomarray_getatoms(static_cast<qor_atomarray *>(atom_getobj(&names)), &count, &atoms);
    EXPECT_STREQ(atom_getsym(atoms + 0)->s_name, "Unknown mode");
    object_free(atom_getobj(&names));
}

TEST_F(Grab, DeviceNamesAndCallsWithBadIndexes)
{
    cap::Device *one = device("Card One", three_modes);
    grab_of(one);
    struct name {
        long index;
        bool readable;
        const char *want;
    } cases[] = {{0, true, "Card One [Native]"}, {1, true, "kept"}, {-1, true, "kept"}, {0, false, "kept"}};
    for (const name &c : cases) {
        qor_atom a;
        // A bad index or an unreadable name must leave the caller's atom as it was, which shows as
        // "kept".
        atom_setsym(&a, gensym("kept"));
        sim::set_failure(sim::call::get_model_name, c.readable ? cap::ok : cap::fail);
        bm_grab_getDeviceName(grab, c.index, &a);
        EXPECT_STREQ(atom_getsym(&a)->s_name, c.want) << c.index;
    }
    bm_grab_setPixelFormat(grab, 3, gensym("uyvy"));
    bm_grab_setDisplayMode(grab, -2, 1);
    bm_grab_getDeviceName(grab, 0, nullptr);
    EXPECT_EQ(bm_grab_getDeviceCount(nullptr), 0);
    EXPECT_EQ(bm_grab_addDevice(grab, nullptr), 1);
    EXPECT_TRUE(lines(QOR_CONSOLE_ERROR).empty());
}

// A format change restarts the card in the new mode on the card's thread.
TEST_F(Grab, AFormatChangeRestartsTheCardInTheNewMode)
{
    cap::Device *one = device("Card One", three_modes);
    grab_of(one);
    ASSERT_TRUE(bm_grab_open(grab, 0));
    ASSERT_TRUE(sim::change_format(one, pal));
    EXPECT_TRUE(sim::streaming(one));
    ASSERT_TRUE(sim::deliver(one));
    bitmap_slot s;
    ASSERT_EQ(bm_grab_getCurrentFrame(grab, &s.b, nullptr, 1), 2);
    // The card was opened in ntsc, 16 pixels wide, so a width of 24 shows that the frame was
    // captured after the restart in pal.
    EXPECT_EQ(s.b->width, 24);
    bm_grab_close(grab);
    EXPECT_FALSE(sim::change_format(one, hd)) << "nothing runs to change";
    EXPECT_FALSE(sim::streaming(one));
}

} // namespace
