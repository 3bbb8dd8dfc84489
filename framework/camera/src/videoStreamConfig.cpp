/*
 * Compares, prints, writes and reads back the settings of a video stream, and picks a default
 * resolution that stays under a fixed size limit. Writing and reading both go through
 * streamconfig::CVideoResourceStream, so its XML dump is the stored form, while toString gives a
 * separate readable line that is not parsed here. The resolution choice works on its arguments
 * alone.
 */
#include "camera/videoStreamConfig.h"

#include <streamconfig/VideoResourceStream.h>

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include <cstdio>
#include "leadingNumber.h"
#include <sstream>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

namespace {

// Exclusive bound on width and on height alike: 2039 passes, 2040 does not.
const int kResolutionLimit = 2040;

std::string CodecToken(VideoCodec codec) {
    std::ostringstream os;
    os << codec;
    return os.str();
}

// Lets an unset option go through the %d fields of toString, where it shows as -1.
int OrMinusOne(const boost::optional<int>& value) { return value ? *value : -1; }

} // namespace

bool STavixVideoStreamConfig::isEqual(const STavixVideoStreamConfig& other) const {
    return codec == other.codec && resolution == other.resolution && frameRate == other.frameRate &&
           quality == other.quality && bitRateControl == other.bitRateControl && bitRate == other.bitRate &&
           maxBitRate == other.maxBitRate && profile == other.profile && keyFrameInterval == other.keyFrameInterval;
}

std::string STavixVideoStreamConfig::toString() const {
    return (boost::format("codec=%s, resolution=%s, frameRate=%d, quality=%d, bitRateControl=%s, bitRate=%d, "
                          "keyFrameInterval=%d") %
            CodecToken(codec) % resolution % frameRate % OrMinusOne(quality) %
            (bitRateControl ? *bitRateControl : std::string("(null)")) % OrMinusOne(bitRate) %
            OrMinusOne(keyFrameInterval))
        .str();
}

std::ostream& operator<<(std::ostream& os, const STavixVideoStreamConfig& config) {
    const streamconfig::CVideoResourceStream stream(boost::lexical_cast<std::string>(config.codec), config.resolution,
                                                    config.frameRate, config.quality, config.bitRateControl,
                                                    config.bitRate, config.maxBitRate, config.profile,
                                                    config.keyFrameInterval);
    return os << stream.getXmlDump();
}

// Extraction stops at whitespace, so one word must hold the whole dump. If it yields no stream,
// failbit is set and config stays untouched.
std::istream& operator>>(std::istream& is, STavixVideoStreamConfig& config) {
    std::string word;
    is >> word;
    const boost::shared_ptr<streamconfig::CVideoResourceStream> stream =
        streamconfig::CVideoResourceStream::getVideoResourceStream(word);
    if (!stream) {
        is.setstate(std::ios::failbit);
        return is;
    }
    config.codec = boost::lexical_cast<VideoCodec>(stream->getCodec());
    config.resolution = stream->getResolution();
    config.frameRate = stream->getFrameRate();
    // Optional settings are copied only when the dump carries them; otherwise config keeps the
    // value it came in with.
    if (stream->isQualitySet())
        config.quality = stream->getQuality();
    if (stream->isBitRateControlSet())
        config.bitRateControl = stream->getBitRateControl();
    if (stream->isBitRateSet())
        config.bitRate = stream->getBitRate();
    if (stream->isMaxBitRateSet())
        config.maxBitRate = stream->getMaxBitRate();
    if (stream->isProfileSet())
        config.profile = stream->getProfile();
    if (stream->isKeyFrameIntervalSet())
        config.keyFrameInterval = stream->getKeyFrameInterval();
    return is;
}

// Keeps the default if both its sides are under the limit, else takes the widest listed entry that
// fits, the taller one on equal width. With "2592x1944" and the list 2048x1536, 1920x1080,
// 1920x1200, the first entry is too wide and the result is "1920x1200".
std::string pickDefaultResolution(std::string defaultResolution, std::vector<std::string> resolutions) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t x = defaultResolution.find('x', start);
        parts.push_back(defaultResolution.substr(start, x == std::string::npos ? std::string::npos : x - start));
        if (x == std::string::npos)
            break;
        start = x + 1;
    }
    // Without an 'x' there are no two sides to judge, so the text goes back unchanged.
    if (parts.size() < 2)
        return defaultResolution;
    if (LeadingNumber(parts[0]) < kResolutionLimit && LeadingNumber(parts[1]) < kResolutionLimit)
        return defaultResolution;
    int bestWidth = 0, bestHeight = 0;
    for (const std::string& entry : resolutions) {
        int width = 0, height = 0;
        // Text after the second number is ignored, and the result is rebuilt from the numbers:
        // "1280x720p" counts as 1280x720.
        if (std::sscanf(entry.c_str(), "%dx%d", &width, &height) != 2)
            continue;
        if (width <= 0 || width >= kResolutionLimit || height <= 0 || height >= kResolutionLimit)
            continue;
        // Width decides before area: 1400x900 beats 1280x1024 although it has fewer pixels.
        if (width > bestWidth || (width == bestWidth && height > bestHeight)) {
            bestWidth = width;
            bestHeight = height;
        }
    }
    if (bestWidth > 0 && bestHeight > 0)
        return (boost::format("%dx%d") % bestWidth % bestHeight).str();
    // No entry fitted, so the default is returned even though it reaches the limit.
    return defaultResolution;
}

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
