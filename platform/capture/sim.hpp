// The simulated card's shared pieces: the seams, reference counting, frames
// and their pool, and the conversions between the two pixel formats.
#pragma once

#include "capture/capture_sim.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace capture::sim {

// ok, or the result a test chose for the call.
result seam(call c);

// The reference count of one object; the last Release deletes it.
template <class Interface> class counted : public Interface {
public:
    uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override
    {
        const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    long count() const { return long(refs_.load(std::memory_order_relaxed)); }

private:
    std::atomic<uint32_t> refs_{1};
};

// Answers the base interface and one other with this object.
template <class Interface> result query(Interface *self, const interface_id &id, const interface_id &own, void **out)
{
    if (id == base_interface || id == own) {
        self->AddRef();
        *out = self;
        return ok;
    }
    *out = nullptr;
    return no_interface;
}

// Bytes of a frame of the format, 0 for another format.
long row_bytes(uint32_t format, long width);

// A frame buffer and what it was last filled with.
struct buffer {
    std::vector<uint8_t> bytes;
    uint32_t format = 0;
    int64_t number = 0;
    long width = 0, height = 0, rowbytes = 0;
};

// The frame buffers of one input: taken for each frame, back when the frame
// goes, reused, never freed before the pool.
class frame_pool {
public:
    std::shared_ptr<buffer> take(uint32_t format, int64_t number, long width, long height);
    void give_back(std::shared_ptr<buffer> b);
    bool intact();

private:
    std::mutex lock_;
    std::vector<std::shared_ptr<buffer>> all_, free_;
};

// A frame of the input: a pool buffer, filled with the pattern.
InputFrame *make_frame(std::shared_ptr<frame_pool> pool, uint32_t format, int64_t number, long width, long height,
                       bool has_source);

} // namespace capture::sim

namespace capture::sim {
VideoConversion *make_conversion();
}
