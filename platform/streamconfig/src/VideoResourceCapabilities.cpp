/*
 * Wraps the dumps of the codecs that are present in one root element, in the order MJPEG, MPEG-4,
 * H.264.
 */
#include "streamconfig/VideoResourceCapabilities.h"

namespace orvane {
namespace streamconfig {

// value_or turns an absent codec into a null pointer, so getXmlDump needs one test per codec. The
// codec objects are shared, not copied: a default set on one later shows in the next dump.
CVideoResourceCapabilities::CVideoResourceCapabilities(
    const boost::optional<boost::shared_ptr<CVideoMjpegCaps>>& mjpeg,
    const boost::optional<boost::shared_ptr<CVideoMpeg4Caps>>& mpeg4,
    const boost::optional<boost::shared_ptr<CVideoH264Caps>>& h264)
    : m_mjpeg(mjpeg.value_or(nullptr)), m_mpeg4(mpeg4.value_or(nullptr)), m_h264(h264.value_or(nullptr)) {}

std::string CVideoResourceCapabilities::getXmlDump() const {
    std::string out = "<VideoResourceCapabilities>";
    if (m_mjpeg)
        out += m_mjpeg->getXmlDump();
    if (m_mpeg4)
        out += m_mpeg4->getXmlDump();
    if (m_h264)
        out += m_h264->getXmlDump();
    out += "</VideoResourceCapabilities>";
    return out;
}

} // namespace streamconfig
} // namespace orvane
