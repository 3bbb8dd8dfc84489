#include "profiles/valueMap.h"

#include "capabilityText.h"

#include <dhinterface/Error.h>

#include <boost/lexical_cast.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace orvane {
namespace tavix_capability {

using detail::SplitKeepEmpty;
using device_handler::v1_0::CError;

typedef boost::bimap<std::string, std::string> TextBimap;

template <>
TextBimap CastFromString<TextBimap>(const std::string& text) {
    TextBimap pairs;
    for (const std::string& item : SplitKeepEmpty(text, ',')) {
        const std::vector<std::string> fields = SplitKeepEmpty(item, '=');
        if (fields.size() >= 2)
            pairs.insert(TextBimap::value_type(fields[0], fields[1]));
    }
    return pairs;
}

namespace {

const char* const kNvrConversionFailed = "The NVR value conversion is fail.";
const char* const kCameraConversionFailed = "The Camera value conversion is fail.";

// The six numbers p0 to p5 of a range map; p0 and p1 only have to be there.
struct SRangeLine {
    int64_t cameraBase, nvrBase, cameraStep, nvrStep;
};

bool readRangeLine(const std::string& text, SRangeLine& line) {
    std::vector<int64_t> numbers;
    try {
        for (const std::string& item : SplitKeepEmpty(text, ','))
            for (const std::string& field : SplitKeepEmpty(item, '='))
                numbers.push_back(boost::lexical_cast<int32_t>(field));
    } catch (const boost::bad_lexical_cast&) {
        return false;
    }
    if (numbers.size() < 6)
        return false;
    line = SRangeLine{numbers[2], numbers[3], numbers[4], numbers[5]};
    return true;
}

// The value to convert reads like strtol in base 10: leading blanks, a sign, digits up to the
// first other character, 0 without digits. A number that does not fit 32 bits is refused
// rather than wrapped.
bool readValue(const std::string& text, int64_t& value) {
    errno = 0;
    const long read = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE || read < std::numeric_limits<int32_t>::min() ||
        read > std::numeric_limits<int32_t>::max())
        return false;
    value = read;
    return true;
}

// to = toBase + ((from - fromBase) / fromStep) * toStep, dividing toward zero. In 64 bits no
// step of the 32-bit inputs can overflow; only the result has to fit 32 bits again.
bool convert(int64_t from, int64_t fromBase, int64_t fromStep, int64_t toBase, int64_t toStep,
             std::string& result) {
    if (fromStep == 0)
        return false;
    const int64_t to = toBase + ((from - fromBase) / fromStep) * toStep;
    if (to < std::numeric_limits<int32_t>::min() || to > std::numeric_limits<int32_t>::max())
        return false;
    result = std::to_string(to);
    return true;
}

} // namespace

std::string CValueMap::GetNvrValue(const std::string& cameraValue) const {
    std::string result;
    const std::string type = m_node.GetProp("type");
    if (type == "list") {
        const TextBimap pairs = CastFromString<TextBimap>(GetValue());
        TextBimap::left_const_iterator found = pairs.left.find(cameraValue);
        if (found != pairs.left.end())
            result = found->second;
    } else if (type == "range") {
        SRangeLine line;
        int64_t camera = 0;
        if (!readRangeLine(GetValue(), line) || !readValue(cameraValue, camera) ||
            !convert(camera, line.cameraBase, line.cameraStep, line.nvrBase, line.nvrStep, result))
            throw CError(device_handler::RTN_FAILURE, device_handler::ORIGIN_HANDLER, kNvrConversionFailed);
    }
    return result;
}

std::string CValueMap::GetCameraValue(const std::string& nvrValue) const {
    std::string result;
    const std::string type = m_node.GetProp("type");
    if (type == "list") {
        const TextBimap pairs = CastFromString<TextBimap>(GetValue());
        TextBimap::right_const_iterator found = pairs.right.find(nvrValue);
        if (found != pairs.right.end())
            result = found->second;
    } else if (type == "range") {
        SRangeLine line;
        int64_t nvr = 0;
        if (!readRangeLine(GetValue(), line) || !readValue(nvrValue, nvr) ||
            !convert(nvr, line.nvrBase, line.nvrStep, line.cameraBase, line.cameraStep, result))
            throw CError(device_handler::RTN_FAILURE, device_handler::ORIGIN_HANDLER, kCameraConversionFailed);
    }
    return result;
}

} // namespace tavix_capability
} // namespace orvane
