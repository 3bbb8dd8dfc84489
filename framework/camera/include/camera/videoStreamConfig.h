// One video stream's encoder configuration, its text form (the stream-configuration library's
// XML), and the small records the camera's stream operations pass around.
#pragma once

#include <dhinterface/Types.h>
#include <halden/hdnStreamId.h>

#include <boost/optional.hpp>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

using handler_impl::VideoCodec;

struct STavixVideoStreamConfig {
    // Which fields a reader of the stored configuration fills.
    enum : uint64_t {
        MASK_RESOLUTION = 0x002,
        MASK_FRAMERATE = 0x004,
        MASK_QUALITY = 0x008,
        MASK_BITRATE = 0x010,
        MASK_BITRATECONTROL = 0x020,
        MASK_PROFILE = 0x040,
        MASK_KEYFRAMEINTERVAL = 0x100,
        MASK_ALL = 0x1FF
    };

    uint64_t fieldMask = MASK_ALL;
    VideoCodec codec = handler_impl::MJPEG;
    std::string resolution;
    int frameRate = 0;
    boost::optional<int> quality;
    boost::optional<std::string> bitRateControl;
    boost::optional<int> bitRate;
    boost::optional<int> maxBitRate;
    boost::optional<std::string> profile;
    boost::optional<int> keyFrameInterval;

    // Every value but the mask.
    bool isEqual(const STavixVideoStreamConfig& other) const;
    // The debug text; maximum bit rate and profile are not shown.
    std::string toString() const;
};

// The XML text; the mask is not part of it.
std::ostream& operator<<(std::ostream& os, const STavixVideoStreamConfig& config);
// One word of XML; a text the library does not accept fails the stream and changes nothing.
std::istream& operator>>(std::istream& is, STavixVideoStreamConfig& config);

// A configuration as handed to the sync hooks: a hook that altered it sets the flag, and the
// caller stores it back.
struct TavixVideoCfgInDb {
    bool changed = false;
    STavixVideoStreamConfig config;
};

// The audio values of a stream, decimal texts.
struct STavixAudValsInDb {
    device_handler::v1_0::CString quality = "70";
    device_handler::v1_0::CString bitRate = "64";
};

// The recorder-side stream index and the camera-side profile index, kept apart in signatures.
class CNvrResourceId {
public:
    explicit CNvrResourceId(int id) : m_id(id) {}
    operator int() const { return m_id; }
    int get() const { return m_id; }

private:
    int m_id;
};

class CCameraProfileId {
public:
    explicit CCameraProfileId(int id) : m_id(id) {}
    operator int() const { return m_id; }
    int get() const { return m_id; }

private:
    int m_id;
};

// A default above 2039 pixels in both directions gives way to the widest (then tallest) listed
// resolution below that limit.
std::string pickDefaultResolution(std::string defaultResolution, std::vector<std::string> resolutions);

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
