/*
 * Makes the media for the streaming routes. JPEG frames come from a short GStreamer pipeline, run
 * to its end on the first request for a size and cached from then on, while tone bytes are
 * computed on each call. GStreamer must be initialised before the first frame request, which
 * blocks its caller while the pipeline runs.
 */
#include "Media.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cmath>
#include <cstdio>

namespace devsim {
namespace {

constexpr int kFrameCount = 10;

// Stores sign, 3-bit exponent and 4-bit mantissa, all inverted. For 8000: plus 132 is 8132, the
// top bit gives exponent 5, the mantissa is 15, and 0x5f inverts to 0xa0.
unsigned char linearToMulaw(int sample) {
    const int bias = 0x84;
    const int clip = 32635;
    int sign = (sample >> 8) & 0x80;
    if (sign) sample = -sample;
    // Keeps the biased value within 15 bits: 32635 + 132 = 32767.
    if (sample > clip) sample = clip;
    sample += bias;
    int exponent = 7;
    for (int mask = 0x4000; (sample & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    int mantissa = (sample >> (exponent + 3)) & 0x0f;
    return static_cast<unsigned char>(~(sign | (exponent << 4) | mantissa));
}

} // namespace

const std::vector<std::string>& MediaSource::jpegFrames(int width, int height) {
    auto key = std::make_pair(width, height);
    auto it = m_frames.find(key);
    if (it != m_frames.end()) return it->second;
    // The entry is made before the pipeline runs, so a failed size stays cached as empty and is
    // not tried again. References into the map stay valid when other sizes are added.
    std::vector<std::string>& frames = m_frames[key];

    char desc[256];
    std::snprintf(desc, sizeof desc,
                  "videotestsrc pattern=ball num-buffers=%d ! video/x-raw,format=I420,width=%d,height=%d ! "
                  "jpegenc ! appsink name=sink sync=false",
                  kFrameCount, width, height);
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(desc, &err);
    if (!pipeline) {
        std::fprintf(stderr, "devsim: JPEG pipeline: %s\n", err ? err->message : "unknown error");
        g_clear_error(&err);
        return frames;
    }
    // gst_parse_launch can set an error and still return a pipeline.
    g_clear_error(&err);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (int i = 0; i < kFrameCount; ++i) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
        // Null means end of stream, an error or 5 seconds without a frame; the frames pulled so
        // far are kept.
        if (!sample) break;
        GstBuffer* buf = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
            frames.emplace_back(reinterpret_cast<const char*>(map.data), map.size);
            gst_buffer_unmap(buf, &map);
        }
        gst_sample_unref(sample);
    }
    // A pipeline has to be in the NULL state before its last reference goes. sink has its own
    // reference from gst_bin_get_by_name.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    if (frames.empty()) std::fprintf(stderr, "devsim: no JPEG frames were made\n");
    return frames;
}

std::string MediaSource::mulawTone(size_t bytes, uint64_t& sample) {
    std::string out(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i, ++sample) {
        // The remainder keeps the sine argument small. 8000 samples are exactly 1000 periods, so
        // wrapping causes no jump.
        double v = std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(sample % 8000) / 8000.0);
        out[i] = static_cast<char>(linearToMulaw(static_cast<int>(v * 8000.0)));
    }
    return out;
}

} // namespace devsim
