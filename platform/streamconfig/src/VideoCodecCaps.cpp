/*
 * Turns the configurable choices of a video codec into one XML element. The constructors copy the
 * lists and value sets, the setters fill in the defaults, and getXmlDump hands the members to the
 * append helpers in a fixed order. The helpers add to the end of one string, so the order of the
 * calls is the order of the text. MPEG-4 and H.264 share the base class's dump and differ only in
 * the name passed to it.
 */
#include "streamconfig/VideoCodecCaps.h"

#include "XmlText.h"

namespace orvane {
namespace streamconfig {

// m_defaultResolution is left empty here; setDefaultResolution has to run before getXmlDump for
// the default attribute to hold a value.
CVideoMjpegCaps::CVideoMjpegCaps(const std::vector<std::string>& resolutions, const CValueSet& frameRates,
                                 const CValueSet& qualities)
    : m_resolutions(resolutions), m_frameRates(frameRates), m_qualities(qualities) {}

std::string CVideoMjpegCaps::getXmlDump() const {
    std::string out = "<MJPEG>";
    // With the one resolution 640x480 and the same default, this adds a Resolutions element whose
    // default attribute and single Value child both read 640x480.
    xml::appendNameList(out, "Resolutions", m_resolutions, m_defaultResolution);
    xml::appendValueSet(out, "FrameRates", m_frameRates);
    xml::appendValueSet(out, "Qualities", m_qualities);
    out += "</MJPEG>";
    return out;
}

CVideoEncoderCaps::CVideoEncoderCaps(const char* element, const std::vector<std::string>& resolutions,
                                     const CValueSet& frameRates, const std::vector<std::string>& bitRateControls,
                                     const CValueSet& bitRates, const CValueSet& maxBitRates,
                                     const std::vector<std::string>& profiles, const CValueSet& qualities,
                                     const CValueSet& keyFrameIntervals)
    : m_element(element), m_resolutions(resolutions), m_frameRates(frameRates),
      m_bitRateControls(bitRateControls), m_bitRates(bitRates), m_maxBitRates(maxBitRates),
      m_profiles(profiles), m_qualities(qualities), m_keyFrameIntervals(keyFrameIntervals) {}

std::string CVideoEncoderCaps::getXmlDump() const {
    std::string out;
    out += '<';
    out += m_element;
    out += '>';
    xml::appendNameList(out, "Resolutions", m_resolutions, m_defaultResolution);
    xml::appendValueSet(out, "FrameRates", m_frameRates);
    // Name lists take their default from a separate member, while value sets carry it inside,
    // hence the two helpers. An empty list still yields its element, with a default attribute and
    // no Value children.
    xml::appendNameList(out, "BitRateControls", m_bitRateControls, m_defaultBitRateControl);
    xml::appendValueSet(out, "BitRates", m_bitRates);
    xml::appendValueSet(out, "MaxBitRates", m_maxBitRates);
    xml::appendNameList(out, "Profiles", m_profiles, m_defaultProfile);
    xml::appendValueSet(out, "Qualities", m_qualities);
    xml::appendValueSet(out, "KeyFrameIntervals", m_keyFrameIntervals);
    out += "</";
    out += m_element;
    out += '>';
    return out;
}

// The literal has static storage, so the pointer the base class keeps stays valid.
CVideoMpeg4Caps::CVideoMpeg4Caps(const std::vector<std::string>& resolutions, const CValueSet& frameRates,
                                 const std::vector<std::string>& bitRateControls, const CValueSet& bitRates,
                                 const CValueSet& maxBitRates, const std::vector<std::string>& profiles,
                                 const CValueSet& qualities, const CValueSet& keyFrameIntervals)
    : CVideoEncoderCaps("MPEG4", resolutions, frameRates, bitRateControls, bitRates, maxBitRates, profiles,
                        qualities, keyFrameIntervals) {}

CVideoH264Caps::CVideoH264Caps(const std::vector<std::string>& resolutions, const CValueSet& frameRates,
                               const std::vector<std::string>& bitRateControls, const CValueSet& bitRates,
                               const CValueSet& maxBitRates, const std::vector<std::string>& profiles,
                               const CValueSet& qualities, const CValueSet& keyFrameIntervals)
    : CVideoEncoderCaps("H264", resolutions, frameRates, bitRateControls, bitRates, maxBitRates, profiles,
                        qualities, keyFrameIntervals) {}

} // namespace streamconfig
} // namespace orvane
