// What shaders/brcosa.vxs makes of one colour, computed on the processor:
// the reference the example's check and the slab's tests compare with.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace brcosa {

struct settings {
    float brightness = 1, contrast = 1, saturation = 1;
};

// Red, green and blue as 0..255 in and out; the output is clamped and
// rounded as a captured 8-bit texture stores it.
inline std::array<int, 3> apply(const settings &s, std::array<int, 3> rgb)
{
    float v[3];
    for (int i = 0; i < 3; ++i)
        v[i] = (float(rgb[i]) / 255.0f * s.brightness - 0.5f) * s.contrast + 0.5f;
    const float luma = v[0] * 0.299f + v[1] * 0.587f + v[2] * 0.114f;
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i) {
        const float c = luma + (v[i] - luma) * s.saturation;
        out[i] = int(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
    }
    return out;
}

} // namespace brcosa
