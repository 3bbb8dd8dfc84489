// The encoder configuration of one video stream and its XML text. The text holds no white
// space (white space inside values is written as character references), so a reader may take
// it as one word.
#pragma once

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <string>

namespace orvane {
namespace streamconfig {

class CVideoResourceStream {
public:
    CVideoResourceStream(const std::string& codec, const std::string& resolution, int frameRate,
                         const boost::optional<int>& quality, const boost::optional<std::string>& bitRateControl,
                         const boost::optional<int>& bitRate, const boost::optional<int>& maxBitRate,
                         const boost::optional<std::string>& profile, const boost::optional<int>& keyFrameInterval);

    std::string getXmlDump() const;

    // The stream a text of getXmlDump describes; empty for any other text.
    static boost::shared_ptr<CVideoResourceStream> getVideoResourceStream(const std::string& xml);

    const std::string& getCodec() const { return m_codec; }
    const std::string& getResolution() const { return m_resolution; }
    int getFrameRate() const { return m_frameRate; }

    // The getters of values that are not set answer 0 or the empty text.
    bool isQualitySet() const { return m_quality.is_initialized(); }
    int getQuality() const { return m_quality.value_or(0); }
    bool isBitRateControlSet() const { return m_bitRateControl.is_initialized(); }
    std::string getBitRateControl() const { return m_bitRateControl.value_or(std::string()); }
    bool isBitRateSet() const { return m_bitRate.is_initialized(); }
    int getBitRate() const { return m_bitRate.value_or(0); }
    bool isMaxBitRateSet() const { return m_maxBitRate.is_initialized(); }
    int getMaxBitRate() const { return m_maxBitRate.value_or(0); }
    bool isProfileSet() const { return m_profile.is_initialized(); }
    std::string getProfile() const { return m_profile.value_or(std::string()); }
    bool isKeyFrameIntervalSet() const { return m_keyFrameInterval.is_initialized(); }
    int getKeyFrameInterval() const { return m_keyFrameInterval.value_or(0); }

private:
    std::string m_codec;
    std::string m_resolution;
    int m_frameRate;
    boost::optional<int> m_quality;
    boost::optional<std::string> m_bitRateControl;
    boost::optional<int> m_bitRate;
    boost::optional<int> m_maxBitRate;
    boost::optional<std::string> m_profile;
    boost::optional<int> m_keyFrameInterval;
};

} // namespace streamconfig
} // namespace orvane
