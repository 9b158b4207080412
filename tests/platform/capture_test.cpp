// The simulated capture card: entry points only once installed, interface
// queries, the version, discovery notices on the card's own thread, display
// modes and support answers, frames one at a time and at the mode's rate,
// format changes, stopping inside a callback, conversion and the seams.
#include "capture/capture_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace cap = capture;
namespace sim = capture::sim;

constexpr uint32_t ntsc = cap::fourcc('n', 't', 's', 'c');
// The code takes four characters, so the three-letter name is padded with a space.
constexpr uint32_t pal = cap::fourcc('p', 'a', 'l', ' ');

// Holds one reference to the device and one to its input. Tests that take more must give them
// back, because TearDown counts what is left on the device.
class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::install();
        device = sim::make_device("Card One", true);
        // The two modes differ on purpose: the first has a name and a signal, the second has
        // neither, which the mode listing and the frame flags rely on.
        sim::add_mode(device, {ntsc, "NTSC", 16, 8, 100.0, true});
        sim::add_mode(device, {pal, nullptr, 24, 16, 100.0, false});
        ASSERT_EQ(device->QueryInterface(cap::input_interface, reinterpret_cast<void **>(&input)), cap::ok);
    }
    // The order matters: the input's reference goes first, then uninstalling, and after that the
    // fixture's own reference must be the single one left. A count above 1 means that something
    // still holds the device.
    void TearDown() override
    {
        input->Release();
        sim::uninstall();
        EXPECT_EQ(sim::references(device), 1);
        device->Release();
    }
    cap::Device *device = nullptr;
    cap::Input *input = nullptr;
};

// Records what reaches it and can stop the streams from inside a callback.
class recorder final : public cap::InputCallback {
public:
    // Without an input the recorder just records; with one, its FormatChanged stops the streams.
    explicit recorder(cap::Input *input = nullptr) : stop_inside(input) {}
    cap::result QueryInterface(const cap::interface_id &, void **out) override
    {
        *out = nullptr;
        return cap::no_interface;
    }
    // Counts references without ever deleting, because recorders live on the test's stack. The
    // count shows whether SetCallback takes one reference and drops it again.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    // The mode is noted before the streams are stopped, so the record exists whatever the stop
    // does. This runs without the lock, so changes should be read after change_format has
    // returned.
    cap::result FormatChanged(uint32_t events, cap::DisplayMode *mode, uint32_t) override
    {
        changes.push_back(mode->GetDisplayMode());
        EXPECT_EQ(events, cap::format_event_display_mode);
        if (stop_inside)
            stop_inside->StopStreams();
        return cap::ok;
    }
    // Copies everything out of the frame, because no reference is taken and the test looks at the
    // contents after the callback has ended. The thread is noted so that a test can tell that
    // delivery did not run on its own thread.
    cap::result FrameArrived(cap::InputFrame *frame) override
    {
        std::lock_guard<std::mutex> guard(lock);
        thread = std::this_thread::get_id();
        void *bytes = nullptr;
        EXPECT_EQ(frame->GetBytes(&bytes), cap::ok);
        const auto *b = static_cast<const uint8_t *>(bytes);
        // The copy is row bytes times height: a 16 by 8 frame with 4 bytes per pixel has 64 * 8 =
        // 512 bytes.
        frames.push_back({frame->GetWidth(), frame->GetHeight(), frame->GetRowBytes(), frame->GetPixelFormat(),
                          frame->GetFlags(), std::vector<uint8_t>(b, b + frame->GetRowBytes() * frame->GetHeight())});
        return cap::ok;
    }
    struct seen {
        long width, height, rowbytes;
        uint32_t format, flags;
        std::vector<uint8_t> bytes;
    };
    std::mutex lock;
    std::vector<seen> frames;
    std::vector<uint32_t> changes;
    std::thread::id thread;
    std::atomic<uint32_t> refs{0};
    cap::Input *stop_inside;
};

// Builds the bytes expected of frame n, with rows packed without padding: 2 bytes per pixel for
// format_2vuy, otherwise 4. At 16 by 8 that is 256 or 512 bytes. A frame with padded rows would
// not compare equal.
std::vector<uint8_t> pattern_of(uint32_t format, int64_t n, long width, long height)
{
    const long rowbytes = width * (format == cap::format_2vuy ? 2 : 4);
    std::vector<uint8_t> out(size_t(rowbytes * height));
    sim::pattern(format, n, width, height, rowbytes, out.data());
    return out;
}

TEST(CaptureSoftware, EntryPointsMakeNothingUntilInstalled)
{
    // Uninstalling first makes the starting state certain, whatever ran before in this process.
    // The fixture is not used because its SetUp installs the card.
    sim::uninstall();
    EXPECT_EQ(cap::create_device_iterator(), nullptr);
    EXPECT_EQ(cap::create_discovery(), nullptr);
    EXPECT_EQ(cap::create_video_conversion(), nullptr);
    sim::install();
    cap::Unknown *made[] = {cap::create_device_iterator(), cap::create_discovery(), cap::create_video_conversion()};
    for (cap::Unknown *u : made) {
        ASSERT_NE(u, nullptr);
        u->Release();
    }
    sim::uninstall();
    EXPECT_EQ(cap::create_device_iterator(), nullptr);
}

TEST_F(Capture, InterfaceQueriesAnswerTheBaseAndTheirOwnIdentifiers)
{
    cap::DeviceIterator *iterator = cap::create_device_iterator();
    cap::Discovery *discovery = cap::create_discovery();
    struct query {
        const char *what;
        cap::Unknown *object;
        cap::interface_id id;
        cap::result want;
    } cases[] = {
        {"device, base", device, cap::base_interface, cap::ok},
        {"device, input", device, cap::input_interface, cap::ok},
        {"device, callback", device, cap::input_callback_interface, cap::no_interface},
        {"input, base", input, cap::base_interface, cap::ok},
        {"iterator, information", iterator, cap::api_information_interface, cap::ok},
        {"iterator, input", iterator, cap::input_interface, cap::no_interface},
        {"discovery, base", discovery, cap::base_interface, cap::ok},
        {"discovery, notifications", discovery, cap::notification_callback_interface, cap::no_interface},
    };
    for (const query &q : cases) {
        SCOPED_TRACE(q.what);
        // Starting from a non-null value proves that a refused query writes null to out and does
        // not merely leave it alone.
        void *out = reinterpret_cast<void *>(1);
        EXPECT_EQ(q.object->QueryInterface(q.id, &out), q.want);
        EXPECT_EQ(out == nullptr, q.want != cap::ok);
        // A granted query hands over a reference, which must be released or the count in TearDown
        // would be off.
        if (out)
            static_cast<cap::Unknown *>(out)->Release();
    }
    // Made without an input, so the same query that SetUp relies on is refused here.
    cap::Device *bare = sim::make_device("Bare", false);
    void *out = nullptr;
    EXPECT_EQ(bare->QueryInterface(cap::input_interface, &out), cap::no_interface);
    bare->Release();
    iterator->Release();
    discovery->Release();
}

TEST_F(Capture, TheApiInformationAnswersItsVersion)
{
    // Set before the query, so the number read back has to come from the simulator's setting and
    // not from a default.
    sim::set_api_version(0x0A0B0C00);
    cap::DeviceIterator *iterator = cap::create_device_iterator();
    cap::ApiInformation *info = nullptr;
    ASSERT_EQ(iterator->QueryInterface(cap::api_information_interface, reinterpret_cast<void **>(&info)), cap::ok);
    int64_t version = 0;
    EXPECT_EQ(info->GetInteger(cap::api_version, &version), cap::ok);
    EXPECT_EQ(version, 0x0A0B0C00);
    // An unknown identifier has to fail, but the exact result is left open.
    EXPECT_NE(info->GetInteger(cap::fourcc('n', 'o', 'n', 'e'), &version), cap::ok);
    info->Release();
    iterator->Release();
}

// Notices of the devices present at install and of each one plugged in and
// out, on a thread of the card's.
TEST_F(Capture, DiscoveryReportsDevicesOnTheCardsThread)
{
    struct listener final : cap::DeviceNotificationCallback {
        cap::result QueryInterface(const cap::interface_id &, void **) override { return cap::no_interface; }
        uint32_t AddRef() override { return ++refs; }
        uint32_t Release() override { return --refs; }
        cap::result DeviceArrived(cap::Device *d) override { return note(d, true); }
        cap::result DeviceRemoved(cap::Device *d) override { return note(d, false); }
        // elsewhere turns false for good as soon as one notice arrives on the thread that built
        // the listener; caller is filled in when l is constructed. seen has no lock, so the test
        // reads it after the notifications are uninstalled.
        cap::result note(cap::Device *d, bool arrived)
        {
            seen.push_back({d, arrived});
            elsewhere &= std::this_thread::get_id() != caller;
            return cap::ok;
        }
        std::vector<std::pair<cap::Device *, bool>> seen;
        std::thread::id caller = std::this_thread::get_id();
        bool elsewhere = true;
        std::atomic<uint32_t> refs{0};
    } l;
    cap::Device *second = sim::make_device("Card Two", true);
    // Plugged in before the listener exists, so its arrival must be reported from the devices
    // already present.
    sim::plug(device);
    cap::Discovery *discovery = cap::create_discovery();
    ASSERT_EQ(discovery->InstallDeviceNotifications(&l), cap::ok);
    EXPECT_EQ(l.refs, 1u);
    sim::plug(second);
    sim::unplug(device);
    ASSERT_EQ(discovery->UninstallDeviceNotifications(), cap::ok);
    // Happens after the listener is uninstalled, so the expected list holds no removal of the
    // second device. The unplugging is still needed for the count of 1 checked below.
    sim::unplug(second);
    const std::vector<std::pair<cap::Device *, bool>> want = {{device, true}, {second, true}, {device, false}};
    EXPECT_EQ(l.seen, want);
    EXPECT_TRUE(l.elsewhere);
    EXPECT_EQ(l.refs, 0u);
    discovery->Release();
    EXPECT_EQ(sim::references(second), 1);
    second->Release();
}

TEST_F(Capture, DisplayModesAndSupportAnswers)
{
    // Overrides the answer for one pair of mode and format. Pairs left alone count as supported as
    // long as both the mode and the format are known.
    sim::set_support(device, pal, cap::format_argb, cap::mode_support::supported_with_conversion);
    sim::set_support(device, ntsc, cap::format_2vuy, cap::mode_support::not_supported);
    cap::DisplayModeIterator *it = nullptr;
    ASSERT_EQ(input->GetDisplayModeIterator(&it), cap::ok);
    std::vector<std::pair<uint32_t, std::string>> modes;
    cap::DisplayMode *m = nullptr;
    // Each mode handed out carries a reference to release. At the end Next fails and sets m to
    // null, which is checked after the loop.
    while (it->Next(&m) == cap::ok) {
        const char *name = nullptr;
        EXPECT_EQ(m->GetName(&name), cap::ok);
        // The second mode was added with a null name, and a std::string cannot be built from null,
        // so a marker stands in.
        modes.push_back({m->GetDisplayMode(), name ? name : "(none)"});
        m->Release();
    }
    EXPECT_EQ(m, nullptr);
    it->Release();
    EXPECT_EQ(modes, (std::vector<std::pair<uint32_t, std::string>>{{ntsc, "NTSC"}, {pal, "(none)"}}));

    struct support {
        uint32_t mode, format;
        cap::mode_support want;
    } cases[] = {
        {ntsc, cap::format_argb, cap::mode_support::supported},
        {ntsc, cap::format_2vuy, cap::mode_support::not_supported},
        {pal, cap::format_argb, cap::mode_support::supported_with_conversion},
        {pal, cap::format_2vuy, cap::mode_support::supported},
        {cap::fourcc('n', 'o', 'n', 'e'), cap::format_argb, cap::mode_support::not_supported},
        {pal, cap::fourcc('r', 'g', 'b', 'x'), cap::mode_support::not_supported},
    };
    // The call itself succeeds even for an unknown mode or format; the refusal is in the answer,
    // not in the result.
    for (const support &c : cases) {
        cap::mode_support got{};
        EXPECT_EQ(input->DoesSupportVideoMode(c.mode, c.format, 0, &got), cap::ok);
        EXPECT_EQ(got, c.want) << c.mode << " " << c.format;
    }
    // Enabling must agree with the support answer: the pair marked as not supported above is
    // refused here too.
    EXPECT_NE(input->EnableVideoInput(ntsc, cap::format_2vuy, 0), cap::ok);
}

// One frame at a time carries the pattern of its number; a mode without a
// signal flags its frames; nothing arrives before the streams start.
TEST_F(Capture, FramesOneAtATimeCarryThePattern)
{
    recorder r;
    ASSERT_EQ(input->SetCallback(&r), cap::ok);
    EXPECT_EQ(r.refs, 1u);
    EXPECT_FALSE(sim::deliver(device));
    struct run {
        uint32_t mode, format;
        long width, height;
        uint32_t flags;
    } runs[] = {
        {ntsc, cap::format_2vuy, 16, 8, 0},
        {ntsc, cap::format_argb, 16, 8, 0},
        {pal, cap::format_argb, 24, 16, cap::frame_no_input_source},
    };
    // The frame number runs on across stops and mode changes, so the three runs carry patterns 0,
    // 1 and 2. Restarting it for each run would compare against the wrong pattern.
    int64_t n = 0;
    // Each run goes through enable, start, one frame, stop and disable, and the delivery refused
    // afterwards must add no frame to the recorder.
    for (const run &c : runs) {
        ASSERT_EQ(input->EnableVideoInput(c.mode, c.format, 0), cap::ok);
        ASSERT_EQ(input->StartStreams(), cap::ok);
        ASSERT_TRUE(sim::deliver(device));
        ASSERT_EQ(input->StopStreams(), cap::ok);
        ASSERT_EQ(input->DisableVideoInput(), cap::ok);
        EXPECT_FALSE(sim::deliver(device));
        ASSERT_EQ(r.frames.size(), size_t(n + 1));
        const recorder::seen &f = r.frames.back();
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.format, c.format);
        EXPECT_EQ(f.flags, c.flags);
        EXPECT_EQ(f.bytes, pattern_of(c.format, n, c.width, c.height));
        ++n;
    }
    EXPECT_NE(r.thread, std::this_thread::get_id());
    // The refused deliveries are not counted: three runs, three frames.
    EXPECT_EQ(sim::frames_delivered(device), 3);
    EXPECT_TRUE(sim::frames_intact(device));
    ASSERT_EQ(input->SetCallback(nullptr), cap::ok);
    EXPECT_EQ(r.refs, 0u);
}

TEST_F(Capture, FreeRunningFramesComeAtTheModesRate)
{
    recorder r;
    input->SetCallback(&r);
    // Chosen before the streams start, so frames come by themselves and the test has no need to
    // call deliver.
    sim::set_free_running(device, true);
    ASSERT_EQ(input->EnableVideoInput(ntsc, cap::format_argb, 0), cap::ok);
    ASSERT_EQ(input->StartStreams(), cap::ok);
    const auto start = std::chrono::steady_clock::now();
    while (sim::frames_delivered(device) < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto took = std::chrono::steady_clock::now() - start;
    input->StopStreams();
    // The count is taken once StopStreams has returned. The 30 ms wait would fit three more frames
    // at 100 a second, so a stream still running would show.
    const int64_t stopped = sim::frames_delivered(device);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(sim::frames_delivered(device), stopped);
    // 100 a second: the fifth frame follows the first by 40 ms at least.
    EXPECT_GE(took, std::chrono::milliseconds(35));
    input->DisableVideoInput();
    input->SetCallback(nullptr);
}

// A callback that stops the streams is not waited for by its own stop.
TEST_F(Capture, FormatChangesReachTheCallbackWhichMayStopTheStreams)
{
    recorder r(input);
    input->SetCallback(&r);
    ASSERT_EQ(input->EnableVideoInput(ntsc, cap::format_argb, 0), cap::ok);
    ASSERT_EQ(input->StartStreams(), cap::ok);
    // A mode the device does not have is refused without a callback, which is why changes holds
    // pal alone below.
    EXPECT_FALSE(sim::change_format(device, cap::fourcc('n', 'o', 'n', 'e')));
    EXPECT_TRUE(sim::change_format(device, pal));
    EXPECT_EQ(r.changes, std::vector<uint32_t>{pal});
    // The recorder stopped the streams from inside FormatChanged, and this is already visible when
    // change_format returns.
    EXPECT_FALSE(sim::streaming(device));
    EXPECT_FALSE(sim::deliver(device));
    input->DisableVideoInput();
    input->SetCallback(nullptr);
}

TEST_F(Capture, ConversionBetweenTheTwoFormats)
{
    recorder r;
    input->SetCallback(&r);
    input->EnableVideoInput(ntsc, cap::format_2vuy, 0);
    input->StartStreams();
    // Takes a reference to the frame so that it outlives the callback; the test releases it at the
    // end. Its own counts are constant because it lives on the stack.
    struct keep final : cap::InputCallback {
        cap::result QueryInterface(const cap::interface_id &, void **) override { return cap::no_interface; }
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        cap::result FormatChanged(uint32_t, cap::DisplayMode *, uint32_t) override { return cap::ok; }
        cap::result FrameArrived(cap::InputFrame *f) override { return f->AddRef(), frame = f, cap::ok; }
        cap::InputFrame *frame = nullptr;
    } k;
    // Replaces the recorder while the streams are running but before any frame was asked for, so
    // the first frame goes to k.
    input->SetCallback(&k);
    ASSERT_TRUE(sim::deliver(device));
    // The streams are stopped, disabled and without a callback before the frame is used, so the
    // conversions below also show that a held frame stays readable.
    input->StopStreams();
    input->DisableVideoInput();
    input->SetCallback(nullptr);
    ASSERT_NE(k.frame, nullptr);

    // A destination frame of the caller's.
    struct target final : cap::VideoFrame {
        // Room for 4 bytes per pixel is reserved whatever the format. A format_2vuy target of 16
        // by 8 therefore has 512 bytes but uses 256, which is why the comparison below runs to the
        // size of the pattern and not of the buffer.
        target(uint32_t f, long w, long h) : format(f), width(w), height(h), bytes(size_t(w * h * 4)) {}
        cap::result QueryInterface(const cap::interface_id &, void **) override { return cap::no_interface; }
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        long GetWidth() override { return width; }
        long GetHeight() override { return height; }
        long GetRowBytes() override { return width * (format == cap::format_2vuy ? 2 : 4); }
        uint32_t GetPixelFormat() override { return format; }
        uint32_t GetFlags() override { return 0; }
        cap::result GetBytes(void **b) override { return *b = bytes.data(), cap::ok; }
        cap::result GetTimecode(uint32_t, cap::Unknown **) override { return cap::no_interface; }
        cap::result GetAncillaryData(cap::Unknown **) override { return cap::no_interface; }
        uint32_t format;
        long width, height;
        std::vector<uint8_t> bytes;
    };
    cap::VideoConversion *conversion = cap::create_video_conversion();
    target argb(cap::format_argb, 16, 8), back(cap::format_2vuy, 16, 8), small(cap::format_argb, 8, 8);
    ASSERT_EQ(conversion->ConvertFrame(k.frame, &argb), cap::ok);
    // Frame 0 converted must equal the argb pattern 0 byte for byte, so a change to either the
    // conversion or the pattern has to keep the two in step.
    EXPECT_EQ(argb.bytes, pattern_of(cap::format_argb, 0, 16, 8));
    ASSERT_EQ(conversion->ConvertFrame(&argb, &back), cap::ok);
    const std::vector<uint8_t> yuv = pattern_of(cap::format_2vuy, 0, 16, 8);
    // Going to argb and back rounds twice, so each byte may be off by up to 2.
    for (size_t i = 0; i < yuv.size(); ++i)
        EXPECT_NEAR(back.bytes[i], yuv[i], 2) << i;
    // Source and target must have the same size; this one is 8 wide instead of 16.
    EXPECT_NE(conversion->ConvertFrame(k.frame, &small), cap::ok);
    EXPECT_NE(conversion->ConvertFrame(k.frame, &back), cap::ok) << "same format";
    sim::set_failure(sim::call::convert_frame, cap::fail);
    // The same conversion succeeded above, so the failure can come from nothing but the seam.
    EXPECT_EQ(conversion->ConvertFrame(k.frame, &argb), cap::fail);
    conversion->Release();
    k.frame->Release();
}

// A frame's buffer written by someone else no longer holds its pattern.
TEST_F(Capture, FramesIntactSeesForeignWrites)
{
    struct scribble final : cap::InputCallback {
        cap::result QueryInterface(const cap::interface_id &, void **) override { return cap::no_interface; }
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        cap::result FormatChanged(uint32_t, cap::DisplayMode *, uint32_t) override { return cap::ok; }
        cap::result FrameArrived(cap::InputFrame *f) override
        {
            void *b = nullptr;
            f->GetBytes(&b);
            // Flipping a bit changes the byte whatever its value, where storing a constant might
            // happen to write what was already there.
            if (write)
                static_cast<uint8_t *>(b)[5] ^= 1;
            return cap::ok;
        }
        bool write = false;
    } s;
    input->SetCallback(&s);
    input->EnableVideoInput(ntsc, cap::format_argb, 0);
    input->StartStreams();
    ASSERT_TRUE(sim::deliver(device));
    // The untouched frame is checked first, so the later false result must come from the write and
    // not from a check that fails every time.
    EXPECT_TRUE(sim::frames_intact(device));
    s.write = true;
    ASSERT_TRUE(sim::deliver(device));
    EXPECT_FALSE(sim::frames_intact(device));
    input->StopStreams();
    input->DisableVideoInput();
    input->SetCallback(nullptr);
}

TEST_F(Capture, SeamsMakeCallsFailWithTheChosenResult)
{
    // The high bit makes the value negative as a signed result. The tests compare with this exact
    // number, so a seam that returned some general failure would not pass.
    constexpr cap::result chosen = int32_t(0x80001234u);
    struct seam {
        sim::call call;
        std::function<cap::result()> run;
    } cases[] = {
        {sim::call::enable_video_input, [&] { return input->EnableVideoInput(ntsc, cap::format_argb, 0); }},
        {sim::call::set_callback, [&] { return input->SetCallback(nullptr); }},
        {sim::call::start_streams, [&] { return input->StartStreams(); }},
        {sim::call::get_model_name,
         [&] {
             // Starts as a non-null string so that the check can tell whether a failing call
             // resets the name to null.
             const char *n = "";
             const cap::result r = device->GetModelName(&n);
             EXPECT_EQ(n, nullptr);
             return r;
         }},
        {sim::call::get_display_mode_iterator,
         [&] {
             cap::DisplayModeIterator *it = nullptr;
             return input->GetDisplayModeIterator(&it);
         }},
    };
    for (const seam &c : cases) {
        sim::set_failure(c.call, chosen);
        EXPECT_EQ(c.run(), chosen) << int(c.call);
        // Each seam is cleared before the next one is tried, so one failure cannot be mistaken for
        // another; the model name read after the loop relies on this.
        sim::set_failure(c.call, cap::ok);
    }
    const char *name = nullptr;
    EXPECT_EQ(device->GetModelName(&name), cap::ok);
    EXPECT_STREQ(name, "Card One");
    // This entry point returns a pointer and no result, so its failure shows as null.
    sim::set_failure(sim::call::create_discovery, chosen);
    EXPECT_EQ(cap::create_discovery(), nullptr);
}

} // namespace
