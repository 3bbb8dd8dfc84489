// Media the HTTP routes send: JPEG frames made once by GStreamer, and G.711 mu-law tone.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace devsim {

class MediaSource {
public:
    // Frames of a moving test picture, made on first use for each size and then cycled.
    const std::vector<std::string>& jpegFrames(int width, int height);
    // bytes of a 1 kHz tone at 8000 samples/s, continuing from sample.
    static std::string mulawTone(size_t bytes, uint64_t& sample);

private:
    std::map<std::pair<int, int>, std::vector<std::string>> m_frames;
};

} // namespace devsim
