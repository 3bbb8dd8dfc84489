/*
 * Builds the device's request paths and parameters and reads its plain-text answers, keeping no
 * state between calls. Command and resource answers are judged by their trimmed first line alone.
 * Event bodies are scanned line by line to the end, so a later report replaces an earlier one, and
 * the two event parsers differ only in the kind and the word table they pass to LastState. A
 * parser that finds nothing returns false and leaves its output untouched.
 */
#include "velmora/velmoraProtocol.h"

#include <halden/hdnCurl.h>

#include <boost/algorithm/string/predicate.hpp>

#include <cctype>
#include <cstdlib>

namespace orvane {
namespace velmora_camera {
namespace protocol {

using device_handler::ORIGIN_DEVICE;
using device_handler::RTN_FAILURE;
using device_handler::v1_0::CError;
using tavix_camera_base::v1_0::STavixUrl;

namespace {

const char* const kPtzPath = "/cgi-bin/vel/ptz.cgi";
const size_t kMaxValue = 256;

STavixUrl Request(const char* path, const Params& params) {
    STavixUrl url;
    url.base = path;
    url.params = params;
    return url;
}

// Without a line feed, find gives npos and substr takes the whole body. "OK\r\nmore" yields "OK".
std::string FirstLine(const std::string& body) {
    std::string line = body.substr(0, body.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string Trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    // The cast matters: isspace is undefined for negative values, which a plain char above 127 can
    // have. Blank text ends with begin equal to end and yields an empty string.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// "KIND:INDEX=STATE" of the given kind and index: the state word, or false.
bool StateOfLine(const std::string& line, const std::string& kind, int index, std::string& state) {
    // Trimming also removes the "\r" that splitting at "\n" leaves behind. In "input:2=closed\r"
    // the colon is at 5 and the equals sign at 7, so the number is "2" and the state "closed".
    const std::string text = Trim(line);
    const size_t colon = text.find(':');
    const size_t equals = text.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon)
        return false;
    // Compares everything before the colon, so "inputs:2=open" does not pass for kind "input".
    if (text.compare(0, colon, kind) != 0)
        return false;
    const std::string number = text.substr(colon + 1, equals - colon - 1);
    // Nine digits reach at most 999999999, which fits a 32-bit int, so atoi below cannot overflow.
    // Signs and spaces are rejected; leading zeros are accepted, so "02" matches index 2.
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    if (std::atoi(number.c_str()) != index)
        return false;
    state = text.substr(equals + 1);
    return true;
}

// The state of the last line about kind and index that names a known word; a word's position
// in `words` is its value.
bool LastState(const std::string& body, const std::string& kind, int index, const char* const words[2],
               int& value) {
    bool found = false;
    size_t start = 0;
    // Start may equal the size, which gives one last empty line that matches nothing; start then
    // passes the size and the loop ends. An empty body takes the same path.
    while (start <= body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos)
            end = body.size();
        std::string state;
        if (StateOfLine(body.substr(start, end - start), kind, index, state)) {
            for (int i = 0; i < 2; ++i) {
                // There is no early exit, because the last match must win: "input:1=open" followed
                // by "input:1=closed" ends with value 1. An unknown word leaves the earlier result
                // standing.
                if (state == words[i]) {
                    value = i;
                    found = true;
                }
            }
        }
        start = end + 1;
    }
    return found;
}

} // namespace

STavixUrl PtzRequest(const Params& params) { return Request(kPtzPath, params); }

STavixUrl ResourceRequest(const std::string& key) {
    // Request copies parameter values as they are, so the key has to be escaped before it is
    // passed on.
    const std::string escaped = handler_impl::UriEncode(key.data(), key.data() + key.size());
    return Request("/cgi-bin/vel/resource.cgi", {{"key", escaped}});
}

STavixUrl PositionRequest() {
    STavixUrl url = Request(kPtzPath, {{"action", "position"}});
    // GetPtzPosition reads the answers by position, so this order must stay pan, tilt, zoom.
    url.searchKeys = {"pan=", "tilt=", "zoom="};
    return url;
}

CError CheckCommandAnswer(const std::string& body) {
    // Anything else is a refusal, including an empty body; " ok \r\n" is accepted.
    if (boost::algorithm::iequals(Trim(FirstLine(body)), "OK"))
        return CError::Success();
    return CError(RTN_FAILURE, ORIGIN_DEVICE, "The device refused the command.");
}

std::string ResourceValue(const std::string& body) {
    const std::string value = Trim(FirstLine(body));
    return value.size() > kMaxValue ? value.substr(0, kMaxValue) : value;
}

bool ParseDryContact(const std::string& body, int input, tavix_utility::v1_0::DCState& state) {
    // The order is the meaning: index 1 becomes DC_CLOSED below, so swapping the words would
    // invert the contact.
    static const char* const kWords[2] = {"open", "closed"};
    int value = 0;
    if (!LastState(body, "input", input, kWords, value))
        return false;
    state = value ? tavix_utility::v1_0::DC_CLOSED : tavix_utility::v1_0::DC_OPEN;
    return true;
}

bool ParseMotion(const std::string& body, int index, device_handler::MotionDetectState& state) {
    // "stop" comes first so that index 0 maps to inactive.
    static const char* const kWords[2] = {"stop", "start"};
    int value = 0;
    if (!LastState(body, "motion", index, kWords, value))
        return false;
    state = value ? device_handler::MOTION_DETECT_ACTIVE : device_handler::MOTION_DETECT_INACTIVE;
    return true;
}

std::string WithDefaultPort(const std::string& url, unsigned short port) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    const std::string name = url.substr(0, scheme);
    if (!boost::algorithm::iequals(name, "http") && !boost::algorithm::iequals(name, "https"))
        return url;
    const size_t authority = scheme + 3;
    // Marks the end of the authority, so that a colon in the path or query, as in "/v?t=1:2", is
    // not taken for a port.
    size_t end = url.find_first_of("/?#", authority);
    if (end == std::string::npos)
        end = url.size();
    // The host starts after the user information, which may hold any character but '@'.
    const size_t at = url.rfind('@', end);
    const size_t host = (at != std::string::npos && at >= authority) ? at + 1 : authority;
    const size_t bracket = url.rfind(']', end);
    const size_t colon = url.find(':', bracket != std::string::npos && bracket >= host ? bracket : host);
    if (colon != std::string::npos && colon < end)
        return url;
    return url.substr(0, end) + ":" + std::to_string(port) + url.substr(end);
}

} // namespace protocol
} // namespace velmora_camera
} // namespace orvane
