// A grabber fixture: the simulated card installed, an owner that records
// the grabber's messages and answers device messages as an engine does, a
// console safe to post to from the card's threads, and devices released at
// the end.
#pragma once

#include "capture/capture_sim.h"
#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace test {

namespace cap = capture;
namespace sim = capture::sim;

inline constexpr uint32_t ntsc = cap::fourcc('n', 't', 's', 'c');
inline constexpr uint32_t pal = cap::fourcc('p', 'a', 'l', ' ');
inline constexpr uint32_t hd = cap::fourcc('h', 'd', '7', '2');

// The pieces, for fixtures that are tests of another kind as well.
class grab_harness {
public:
    struct owner_object {
        qor_object header;
        grab_harness *fixture;
    };

    void set_up()
    {
        sim::install();
        previous_ = qor_console_setsink(sink, this, &previous_context_);
        owner = new_owner();
    }
    void tear_down()
    {
        bm_grab_free(grab);
        grab = nullptr;
        qor_queue_pump();
        object_free(owner);
        sim::uninstall();
        for (cap::Device *d : devices_) {
            EXPECT_EQ(sim::references(d), 1) << "a reference left behind";
            d->Release();
        }
        qor_console_setsink(previous_, previous_context_, nullptr);
    }

    owner_object *new_owner()
    {
        auto *o = static_cast<owner_object *>(object_alloc(owner_class()));
        o->fixture = this;
        return o;
    }

    // A device with the modes; the fixture releases it.
    cap::Device *device(const char *model, std::vector<sim::mode_spec> modes, bool with_input = true)
    {
        cap::Device *d = sim::make_device(model, with_input);
        for (const sim::mode_spec &m : modes)
            sim::add_mode(d, m);
        devices_.push_back(d);
        return d;
    }
    // A grabber with one card of the device, the console emptied.
    void grab_of(cap::Device *d)
    {
        grab = bm_grab_new(owner);
        ASSERT_NE(grab, nullptr);
        ASSERT_EQ(bm_grab_addDevice(grab, d), 1);
        clear_lines(); // the version line of the first grabber in the process
    }

    std::vector<std::string> lines(int kind)
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> out;
        for (auto &l : lines_)
            if (l.kind == kind)
                out.push_back(l.text);
        return out;
    }
    // Lines credited to nobody.
    std::vector<std::string> anonymous_lines()
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> out;
        for (auto &l : lines_)
            if (!l.object)
                out.push_back(l.text);
        return out;
    }
    void clear_lines()
    {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.clear();
    }
    bool all_lines_credited_to_owner()
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto &l : lines_)
            if (l.object != owner)
                return false;
        return true;
    }

    owner_object *owner = nullptr;
    BlackmagicGrab *grab = nullptr;
    // Messages the owner received: "device_added", "format_changed 2", ...
    std::vector<std::string> messages;

private:
    static qor_class *owner_class()
    {
        static qor_class *c = [] {
            qor_class *k = class_new("grab_test_owner", nullptr, nullptr, sizeof(owner_object), nullptr, 0);
            class_addmethod(k, QOR_METHOD(+[](owner_object *o, void *d) {
                                o->fixture->messages.push_back("device_added");
                                bm_grab_addDevice(o->fixture->grab, d);
                            }),
                            "device_added", QOR_A_CANT, 0);
            class_addmethod(k, QOR_METHOD(+[](owner_object *o, void *d) {
                                o->fixture->messages.push_back("device_removed");
                                bm_grab_removeDevice(o->fixture->grab, d);
                            }),
                            "device_removed", QOR_A_CANT, 0);
            class_addmethod(k, QOR_METHOD(+[](owner_object *o, long index) {
                                o->fixture->messages.push_back("format_changed " + std::to_string(index));
                            }),
                            "format_changed", QOR_A_CANT, 0);
            class_addmethod(k, QOR_METHOD(+[](owner_object *o) { o->fixture->messages.push_back("close"); }), "close",
                            QOR_A_CANT, 0);
            return k;
        }();
        return c;
    }
    struct line {
        void *object;
        int kind;
        std::string text;
    };
    static void sink(void *context, void *object, int kind, const char *text)
    {
        auto *f = static_cast<grab_harness *>(context);
        std::lock_guard<std::mutex> guard(f->lock_);
        f->lines_.push_back({object, kind, text});
    }
    std::mutex lock_;
    std::vector<line> lines_;
    std::vector<cap::Device *> devices_;
    qor_console_sink previous_ = nullptr;
    void *previous_context_ = nullptr;
};

class grab_fixture : public ::testing::Test, public grab_harness {
public:
    void SetUp() override { set_up(); }
    void TearDown() override { tear_down(); }
};

// The pattern of frame n of the format at the size.
inline std::vector<uint8_t> pattern_of(uint32_t format, int64_t n, long width, long height)
{
    const long rowbytes = width * (format == cap::format_2vuy ? 2 : 4);
    std::vector<uint8_t> out(size_t(rowbytes * height));
    sim::pattern(format, n, width, height, rowbytes, out.data());
    return out;
}

inline std::vector<uint8_t> bytes_of(const _vxl_bitmap *b)
{
    return std::vector<uint8_t>(b->data, b->data + b->rowbytes * b->height);
}

} // namespace test
