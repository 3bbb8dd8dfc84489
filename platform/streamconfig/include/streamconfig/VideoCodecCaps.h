// What one video codec of a camera's video resource can be configured to.
#pragma once

#include "streamconfig/ValueSet.h"

#include <string>
#include <vector>

namespace orvane {
namespace streamconfig {

// Keeps its own copies of the MJPEG choices; only the default resolution can change after
// construction. It has no bit-rate, profile or key-frame settings, so it stands apart from the
// class below.
class CVideoMjpegCaps {
public:
    CVideoMjpegCaps(const std::vector<std::string>& resolutions, const CValueSet& frameRates,
                    const CValueSet& qualities);

    // The default is not a constructor argument, so it stays empty until set here. The text is
    // stored as given, without looking it up in the resolutions.
    void setDefaultResolution(const std::string& resolution) { m_defaultResolution = resolution; }

    // These getters return references into the object, so a caller that outlives it must copy what
    // it needs.
    const std::vector<std::string>& getResolutions() const { return m_resolutions; }
    const std::string& getDefaultResolution() const { return m_defaultResolution; }
    const CValueSet& getFrameRates() const { return m_frameRates; }
    const CValueSet& getQualities() const { return m_qualities; }

    // The codec's element of the resource's XML text.
    std::string getXmlDump() const;

private:
    std::vector<std::string> m_resolutions;
    std::string m_defaultResolution;
    CValueSet m_frameRates;
    CValueSet m_qualities;
};

// Codecs with bit-rate control and profiles; MPEG-4 and H.264 differ only in their element name.
class CVideoEncoderCaps {
public:
    // These three defaults start empty, and a dump made before they are set writes empty default
    // attributes. The numeric settings need no setter because a CValueSet carries its own
    // defaultValue.
    void setDefaultResolution(const std::string& resolution) { m_defaultResolution = resolution; }
    void setDefaultProfile(const std::string& profile) { m_defaultProfile = profile; }
    void setDefaultBitRateControl(const std::string& control) { m_defaultBitRateControl = control; }

    const std::vector<std::string>& getResolutions() const { return m_resolutions; }
    const std::string& getDefaultResolution() const { return m_defaultResolution; }
    const CValueSet& getFrameRates() const { return m_frameRates; }
    const std::vector<std::string>& getBitRateControls() const { return m_bitRateControls; }
    const std::string& getDefaultBitRateControl() const { return m_defaultBitRateControl; }
    const CValueSet& getBitRates() const { return m_bitRates; }
    const CValueSet& getMaxBitRates() const { return m_maxBitRates; }
    const std::vector<std::string>& getProfiles() const { return m_profiles; }
    const std::string& getDefaultProfile() const { return m_defaultProfile; }
    const CValueSet& getQualities() const { return m_qualities; }
    const CValueSet& getKeyFrameIntervals() const { return m_keyFrameIntervals; }

    // Not virtual: both derived classes share this one body, and the element name stored at
    // construction makes the difference.
    std::string getXmlDump() const;

protected:
    // Protected, so that a derived class supplies the element name. Only the pointer is kept, so
    // the name must outlive the object and its copies, as a string literal does. It is written
    // unescaped and must be a valid XML element name.
    CVideoEncoderCaps(const char* element, const std::vector<std::string>& resolutions,
                      const CValueSet& frameRates, const std::vector<std::string>& bitRateControls,
                      const CValueSet& bitRates, const CValueSet& maxBitRates,
                      const std::vector<std::string>& profiles, const CValueSet& qualities,
                      const CValueSet& keyFrameIntervals);

private:
    const char* m_element;
    std::vector<std::string> m_resolutions;
    std::string m_defaultResolution;
    CValueSet m_frameRates;
    std::vector<std::string> m_bitRateControls;
    std::string m_defaultBitRateControl;
    CValueSet m_bitRates;
    CValueSet m_maxBitRates;
    std::vector<std::string> m_profiles;
    std::string m_defaultProfile;
    CValueSet m_qualities;
    CValueSet m_keyFrameIntervals;
};

// Adds no state of its own. Being a separate type keeps it from being passed where
// CVideoResourceCapabilities expects the H.264 codec.
class CVideoMpeg4Caps : public CVideoEncoderCaps {
public:
    CVideoMpeg4Caps(const std::vector<std::string>& resolutions, const CValueSet& frameRates,
                    const std::vector<std::string>& bitRateControls, const CValueSet& bitRates,
                    const CValueSet& maxBitRates, const std::vector<std::string>& profiles,
                    const CValueSet& qualities, const CValueSet& keyFrameIntervals);
};

class CVideoH264Caps : public CVideoEncoderCaps {
public:
    CVideoH264Caps(const std::vector<std::string>& resolutions, const CValueSet& frameRates,
                   const std::vector<std::string>& bitRateControls, const CValueSet& bitRates,
                   const CValueSet& maxBitRates, const std::vector<std::string>& profiles,
                   const CValueSet& qualities, const CValueSet& keyFrameIntervals);
};

} // namespace streamconfig
} // namespace orvane
