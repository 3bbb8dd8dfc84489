/*
 * Builds XML by appending to the caller's string, and parses decimal integers strictly. Text
 * values go through appendEscaped, both as content and as attributes, while element and attribute
 * names are written as given and must already be valid. The functions keep no state between calls.
 */
#include "XmlText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace orvane {
namespace streamconfig {
namespace xml {

void appendEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
        // character below; as 195 it is copied unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // A literal line break in an attribute would be read back as a space; as character
            // reference 10 it survives.
            if (u <= 0x20 || u == 0x7f) {
                out += "&#";
                out += std::to_string(u);
                out += ';';
            } else {
                out += c;
            }
        }
    }
}

void appendTextElement(std::string& out, const char* name, const std::string& text) {
    out += '<';
    out += name;
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += name;
    out += '>';
}

void appendIntElement(std::string& out, const char* name, int value) {
    appendTextElement(out, name, std::to_string(value));
}

void appendNameList(std::string& out, const char* name, const std::vector<std::string>& values,
                    const std::string& defaultValue) {
    out += '<';
    out += name;
    out += " default=\"";
    appendEscaped(out, defaultValue);
    out += "\">";
    for (const std::string& value : values)
        appendTextElement(out, "Value", value);
    out += "</";
    out += name;
    out += '>';
}

namespace {
// The leading space separates the attribute from the element name or the attribute before it.
void appendIntAttribute(std::string& out, const char* name, int value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += std::to_string(value);
    out += '"';
}
} // namespace

void appendValueSet(std::string& out, const char* name, const CValueSet& set) {
    out += '<';
    out += name;
    if (!set.name.empty()) {
        out += " name=\"";
        appendEscaped(out, set.name);
        out += '"';
    }
    if (set.min)
        appendIntAttribute(out, "min", *set.min);
    if (set.max)
        appendIntAttribute(out, "max", *set.max);
    if (set.step)
        appendIntAttribute(out, "step", *set.step);
    appendIntAttribute(out, "default", set.defaultValue);
    out += '>';
    // An absent list and an empty one give the same text, without Value children.
    if (set.list) {
        for (int32_t value : *set.list)
            appendIntElement(out, "Value", value);
    }
    out += "</";
    out += name;
    out += '>';
}

bool parseInt(const std::string& text, int& value) {
    const char* begin = text.c_str();
    const char* digits = begin + ((*begin == '-' || *begin == '+') ? 1 : 0);
    // strtol would skip leading white space, so a digit is demanded first; this also refuses an
    // empty text and a lone sign.
    if (*digits < '0' || *digits > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(begin, &end, 10);
    // For 12x, parsing stops at offset 2 of 3, so it fails. The range test matters where long is
    // wider than int: 2147483648 fits 64 bits but not an int. On failure value keeps what it held.
    if (errno != 0 || end != begin + text.size() || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

} // namespace xml
} // namespace streamconfig
} // namespace orvane
