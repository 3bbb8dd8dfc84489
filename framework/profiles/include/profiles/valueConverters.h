// Helpers for vendor camera classes: scaling between a camera's range and the recorder's 1 to
// 100 scale, standard video size names, lenient number texts, line and field splitting, and the
// process-wide conversion tables of the five image-adjustment properties.
#pragma once

#include "profiles/legacyCapabilities.h"

#include <map>
#include <string>
#include <vector>

namespace orvane {
namespace tavix_capability {

class CTools {
public:
    // Arithmetic is done in 64 bits; a result outside the int range saturates.
    static int toPercentage(int value, int minimum, int maximum);
    static int fromPercentage(int percentage, int minimum, int maximum);
    static int toReversePercentage(int value, int minimum, int maximum);
    static int fromReversePercentage(int percentage, int minimum, int maximum);
    static std::string toPercentage(const std::string& value, const std::string& minimum, const std::string& maximum);
    static std::string fromPercentage(const std::string& percentage, const std::string& minimum,
                                      const std::string& maximum);
    static std::string toReversePercentage(const std::string& value, const std::string& minimum,
                                           const std::string& maximum);
    static std::string fromReversePercentage(const std::string& percentage, const std::string& minimum,
                                             const std::string& maximum);

    // Replaces every occurrence; an inserted text is not searched again.
    static int replaceString(std::string& text, const std::string& search, const std::string& replacement);

    static std::string resolutionToStd(std::string size);
    // pal true: the 576-line sizes, false: the 480-line sizes.
    static std::string resolutionFromStd(bool pal, std::string name);

    // The leading integer, or -1 when there is none or it does not fit 32 bits.
    static int toInt(const std::string& text);
    // The leading number, or 0 when there is none.
    static float toFloat(const std::string& text);
    static std::vector<int> toVectorInt(const std::vector<std::string>& texts);
    static std::string toString(int value);
    static std::string toString(float value);

    // Appends the non-empty pieces.
    static void splitString(std::vector<std::string>& out, const std::string& text, char delimiter);
    // Every "\n" and every "\r" ends a line; the text after the last one is dropped.
    static void extractLines(const std::string& text, std::vector<std::string>& out);
    static void extractLines(const std::string& text, char delimiter, std::map<std::string, std::string>& out);

    static void getStack(std::vector<std::string>& out, int maxFrames);
};

class CVpaValueConvertor {
public:
    struct VPA_VALIDVALUE {
        std::string nvrMin;
        std::string nvrMax;
        std::string nvrStep;
        std::map<std::string, std::string> cameraToNvr;
    };

    // A table holds at most this many camera values; a wider range gives an empty table.
    static const long long kMaxTableEntries = 65536;

    static bool init(const tavix_camera_base::v1_0::TavixCamCapabilities& caps);
    // validValues: camera minimum, maximum and step. A step of 0, or a range of less than one
    // step, gives an empty table.
    static VPA_VALIDVALUE makeValidValuesTable(const tavix_camera_base::v1_0::STavixString& values);
    static bool getValidValues(const std::string& name, std::string& minimum, std::string& maximum,
                               std::string& step);
    static std::string toNvr(const std::string& name, std::string cameraValue);
    static std::string toCamera(const std::string& name, std::string nvrValue);
    static void release();

private:
    // Unlocked: init must finish before lookups start.
    static std::map<std::string, VPA_VALIDVALUE> m_vapValidValuesConvertation;
};

} // namespace tavix_capability
} // namespace orvane
