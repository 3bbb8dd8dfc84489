/*
 * Translates settings between camera and NVR forms. The CTools helpers keep no state: they scale
 * numbers to and from percentages, read and write numbers as text, and split strings.
 * CVpaValueConvertor builds on them and keeps static tables that init fills and the lookup methods
 * read. Nothing here locks those tables, so init must have finished before other threads look
 * values up.
 */
#include "profiles/valueConverters.h"

#include <execinfo.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>

namespace orvane {
namespace tavix_capability {

// Outer key: setting name as written by init. Each entry holds the NVR limits and a map from
// camera value text to NVR value text.
std::map<std::string, CVpaValueConvertor::VPA_VALIDVALUE> CVpaValueConvertor::m_vapValidValuesConvertation;

namespace {

// Ranges may span the whole int range, so every product is formed in a wider type and the
// result saturates rather than wraps.
typedef long long wide;

// Takes 128 bits so that fromPercentage's product arrives whole; the clamp must come before the
// narrowing cast.
int saturate(__int128 value) {
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace

// Maps minimum to 1 and maximum to 100, which leaves 99 steps between them. For 128 in 0 to 255:
// 128 * 99 / 255 is 49 after truncation, plus 1 gives 50. A one-point range answers 100 and so
// avoids dividing by zero.
int CTools::toPercentage(int value, int minimum, int maximum) {
    if (minimum == maximum)
        return 100;
    return saturate((wide(value) - minimum) * 99 / (wide(maximum) - minimum) + 1);
}

// Measures down from the maximum: 50 in 0 to 255 gives 255 * 50 / 99 = 128, and 255 - 128 = 127.
// Since toPercentage turns 128 into 50, a round trip need not return the starting value.
int CTools::fromPercentage(int percentage, int minimum, int maximum) {
    // A full int range times an extreme percentage can pass 64 bits, hence the 128-bit product.
    const __int128 scaled = __int128(wide(maximum) - minimum) * (100 - wide(percentage)) / 99;
    return saturate(maximum - scaled);
}

// Runs the scale backwards, so the maximum gets the lowest percentage. Both ends count as points:
// for 3 in 1 to 10, d is 10, n is 800 and the answer is 80.
int CTools::toReversePercentage(int value, int minimum, int maximum) {
    const wide d = wide(maximum) - minimum + 1;
    // An empty range (maximum one below minimum) answers like toPercentage's one-point range.
    if (d == 0)
        return 100;
    const wide n = (wide(maximum) - value + 1) * 100;
    return saturate(n / d + (n % d >= 50 ? 1 : 0));
}

// Takes the share of points off maximum + 1: 80 in 1 to 10 gives 11 - 800 / 100 = 3. A remainder
// of 50 or more takes off one more, so 25 gives n = 250 and 11 - 2 - 1 = 8.
int CTools::fromReversePercentage(int percentage, int minimum, int maximum) {
    const wide n = wide(percentage) * (wide(maximum) - minimum + 1);
    return saturate(wide(maximum) + 1 - n / 100 - (n % 100 >= 50 ? 1 : 0));
}

// In the text overloads, input that toInt refuses takes part as -1: "abc" in "0" to "100" gives
// -99 / 100 = 0, plus 1, so "1".
std::string CTools::toPercentage(const std::string& value, const std::string& minimum, const std::string& maximum) {
    return toString(toPercentage(toInt(value), toInt(minimum), toInt(maximum)));
}

std::string CTools::fromPercentage(const std::string& percentage, const std::string& minimum,
                                   const std::string& maximum) {
    return toString(fromPercentage(toInt(percentage), toInt(minimum), toInt(maximum)));
}

std::string CTools::toReversePercentage(const std::string& value, const std::string& minimum,
                                        const std::string& maximum) {
    return toString(toReversePercentage(toInt(value), toInt(minimum), toInt(maximum)));
}

std::string CTools::fromReversePercentage(const std::string& percentage, const std::string& minimum,
                                          const std::string& maximum) {
    return toString(fromReversePercentage(toInt(percentage), toInt(minimum), toInt(maximum)));
}

// Edits the text in place and returns the number of replacements. An empty search string would
// match at every position, so it is turned away first.
int CTools::replaceString(std::string& text, const std::string& search, const std::string& replacement) {
    if (search.empty())
        return 0;
    int count = 0;
    // The search resumes behind the inserted text, so a replacement containing the search string
    // cannot loop: "a" to "aa" in "aba" gives "aabaa" and 2.
    for (std::string::size_type pos = text.find(search); pos != std::string::npos;
         pos = text.find(search, pos + replacement.size())) {
        text.replace(pos, search.size(), replacement);
        ++count;
    }
    return count;
}

// Two sizes share each name, so the line count is lost here and resolutionFromStd needs its pal
// flag to restore it. Other sizes pass unchanged through both functions.
std::string CTools::resolutionToStd(std::string size) {
    if (size == "176x144" || size == "176x120")
        return "QCIF";
    if (size == "352x288" || size == "352x240")
        return "CIF";
    if (size == "704x576" || size == "704x480")
        return "4CIF";
    return size;
}

std::string CTools::resolutionFromStd(bool pal, std::string name) {
    if (name == "QCIF")
        return pal ? "176x144" : "176x120";
    if (name == "CIF")
        return pal ? "352x288" : "352x240";
    if (name == "4CIF")
        return pal ? "704x576" : "704x480";
    return name;
}

// Returns -1 for text without leading digits or outside the int range, which callers cannot tell
// from a real "-1". Characters after the digits are ignored: "12px" gives 12.
int CTools::toInt(const std::string& text) {
    // As a formatted stream extraction reads it: white space, a sign, decimal digits.
    std::string::size_type i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return -1;
    wide magnitude = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        // The limit is one above the int maximum so that "-2147483648" still passes. Stopping here
        // also keeps a long digit string from overflowing the accumulator.
        if (magnitude > wide(std::numeric_limits<int>::max()) + 1)
            return -1;
    }
    const wide value = negative ? -magnitude : magnitude;
    // Refuses positive 2147483648, which the loop let through for the negative case.
    if (value > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(value);
}

float CTools::toFloat(const std::string& text) {
    try {
        std::istringstream in(text);
        // The classic locale fixes "." as the decimal point, whatever the global locale is.
        in.imbue(std::locale::classic());
        float value = 0;
        if (!(in >> value))
            return 0;
        return value;
    } catch (...) {
        // Callers must catch std::string here, as this is not a std::exception.
        throw std::string("Can not convert this string to float.");
    }
}

std::vector<int> CTools::toVectorInt(const std::vector<std::string>& texts) {
    std::vector<int> values;
    values.reserve(texts.size());
    // An unreadable entry keeps its place as -1, so indexes still match the input.
    for (const std::string& text : texts)
        values.push_back(toInt(text));
    return values;
}

std::string CTools::toString(int value) { return std::to_string(value); }

std::string CTools::toString(float value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Default stream formatting keeps six significant digits: 1234567 is written as "1.23457e+06".
    out << static_cast<double>(value);
    return out.str();
}

// Appends to out without clearing it and drops empty pieces: "a,,b," split at "," adds "a" and
// "b".
void CTools::splitString(std::vector<std::string>& out, const std::string& text, char delimiter) {
    std::string::size_type start = 0;
    while (start <= text.size()) {
        std::string::size_type end = text.find(delimiter, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        // For the last piece end is the text size, so start moves past it and ends the loop.
        start = end + 1;
    }
}

// A line is output when its "\n" or "\r" is reached, so the last one needs a terminator too.
// "a\r\n" gives "a" and then an empty line.
void CTools::extractLines(const std::string& text, std::vector<std::string>& out) {
    std::string::size_type start = 0;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
}

void CTools::extractLines(const std::string& text, char delimiter, std::map<std::string, std::string>& out) {
    std::vector<std::string> lines;
    extractLines(text, lines);
    for (const std::string& line : lines) {
        std::vector<std::string> pieces;
        splitString(pieces, line, delimiter);
        // Needs exactly two non-empty pieces: with "=" as delimiter, "a=" yields one and "a=b=c"
        // three, and both are printed instead of stored. A repeated key keeps its last value.
        if (pieces.size() == 2)
            out[pieces[0]] = pieces[1];
        else
            std::printf("\nERROR LINE: %s", line.c_str());
    }
}

void CTools::getStack(std::vector<std::string>& out, int maxFrames) {
    if (maxFrames <= 0)
        return;
    std::unique_ptr<void*[]> frames(new (std::nothrow) void*[maxFrames]);
    if (!frames)
        return;
    const int count = backtrace(frames.get(), maxFrames);
    // backtrace_symbols returns one allocated block holding both pointers and strings, so a single
    // free releases it, and the strings are copied out first.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames.get(), count), &std::free);
    if (!symbols)
        return;
    for (int i = 0; i < count; ++i)
        out.emplace_back(symbols.get()[i]);
}

bool CVpaValueConvertor::init(const tavix_camera_base::v1_0::TavixCamCapabilities& caps) {
    m_vapValidValuesConvertation["VpaBrightness"] = makeValidValuesTable(caps.vpaBrightness);
    m_vapValidValuesConvertation["VpaContrast"] = makeValidValuesTable(caps.vpaContrast);
    m_vapValidValuesConvertation["VpaHue"] = makeValidValuesTable(caps.vpaHue);
    m_vapValidValuesConvertation["VpaSharpness"] = makeValidValuesTable(caps.vpaSharpness);
    m_vapValidValuesConvertation["VpaSaturation"] = makeValidValuesTable(caps.vpaSaturation);
    return true;
}

// Reads the first three valid values as low, high and step, and spreads NVR values evenly from 1.
// For 0, 100, 10 there are 10 steps of 99 / 10 = 9, so camera "20" maps to "19" and the NVR
// maximum is 91.
CVpaValueConvertor::VPA_VALIDVALUE
CVpaValueConvertor::makeValidValuesTable(const tavix_camera_base::v1_0::STavixString& values) {
    VPA_VALIDVALUE table;
    if (values.validValues.empty())
        return table;
    // One or two entries throw std::out_of_range.
    const wide lo = CTools::toInt(values.validValues.at(0));
    const wide hi = CTools::toInt(values.validValues.at(1));
    const wide step = CTools::toInt(values.validValues.at(2));
    if (step == 0)
        return table;
    // A remainder is dropped, so the table may end below the high value: 0 to 10 by 3 holds 0, 3,
    // 6 and 9.
    const wide steps = (hi - lo) / step;
    if (steps == 0 || steps >= kMaxTableEntries)
        return table;
    const wide nvrStep = 99 / steps;
    table.nvrStep = std::to_string(nvrStep);
    table.nvrMin = "1";
    table.nvrMax = std::to_string(nvrStep * steps + 1);
    for (wide i = 0; i <= steps; ++i)
        table.cameraToNvr[std::to_string(lo + i * step)] = std::to_string(i * nvrStep + 1);
    return table;
}

bool CVpaValueConvertor::getValidValues(const std::string& name, std::string& minimum, std::string& maximum,
                                        std::string& step) {
    auto it = m_vapValidValuesConvertation.find(name);
    if (it == m_vapValidValuesConvertation.end())
        return false;
    // A known name whose table is empty still returns true but leaves the outputs as the caller
    // set them.
    if (it->second.cameraToNvr.size() > 1) {
        minimum = it->second.nvrMin;
        maximum = it->second.nvrMax;
        step = it->second.nvrStep;
    }
    return true;
}

// Matches the exact text without rounding: "020" does not find "20". An empty result means an
// unknown name or value.
std::string CVpaValueConvertor::toNvr(const std::string& name, std::string cameraValue) {
    auto table = m_vapValidValuesConvertation.find(name);
    if (table == m_vapValidValuesConvertation.end())
        return std::string();
    auto it = table->second.cameraToNvr.find(cameraValue);
    return it == table->second.cameraToNvr.end() ? std::string() : it->second;
}

std::string CVpaValueConvertor::toCamera(const std::string& name, std::string nvrValue) {
    auto table = m_vapValidValuesConvertation.find(name);
    if (table == m_vapValidValuesConvertation.end())
        return std::string();
    // The map is keyed by camera value, so the reverse direction has to scan it.
    for (const auto& entry : table->second.cameraToNvr)
        if (entry.second == nvrValue)
            return entry.first;
    return std::string();
}

// The static tables stay filled, so lookups still answer after this call.
void CVpaValueConvertor::release() {}

} // namespace tavix_capability
} // namespace orvane
