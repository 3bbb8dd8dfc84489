// A camera video resource's capabilities for up to three codecs, as one XML text.
#pragma once

#include "streamconfig/VideoCodecCaps.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <string>

namespace orvane {
namespace streamconfig {

class CVideoResourceCapabilities {
public:
    // An absent codec (or an empty pointer) is left out of the text.
    CVideoResourceCapabilities(const boost::optional<boost::shared_ptr<CVideoMjpegCaps>>& mjpeg,
                               const boost::optional<boost::shared_ptr<CVideoMpeg4Caps>>& mpeg4,
                               const boost::optional<boost::shared_ptr<CVideoH264Caps>>& h264);

    // The whole text, without declaration or white space between elements.
    std::string getXmlDump() const;

private:
    boost::shared_ptr<CVideoMjpegCaps> m_mjpeg;
    boost::shared_ptr<CVideoMpeg4Caps> m_mpeg4;
    boost::shared_ptr<CVideoH264Caps> m_h264;
};

} // namespace streamconfig
} // namespace orvane
