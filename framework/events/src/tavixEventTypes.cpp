/*
 * Turns event kinds and event stream identifiers into text and back. An identifier is written as
 * camera/kind/index and read either by FromString, which needs the whole string to fit, or by the
 * stream reader, which stops after the index. Both read the kind through TypeFromWord, a loose
 * keyword match, so more spellings are read than are written. Bad input shows as a failed stream
 * or an empty optional.
 */
#include "events/tavixEventTypes.h"

#include <halden/hdnParse.h>

#include <boost/format.hpp>
#include <cctype>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>
#include <tuple>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

namespace {

// Position is the kind's number less one, so this order must follow the enumeration's values.
const char* const kTypeTexts[] = {"Dry_Contact",  "Blur_Event",        "Face_Event",
                                  "Motion_Event", "Motion_MetaStream", "Face_MetaStream"};

// Null outside 1 to 6, so callers test the result; 4 gives entry 3, "Motion_Event".
const char* TypeText(int value) { return value >= 1 && value <= 6 ? kTypeTexts[value - 1] : nullptr; }

bool Contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The keyword rules of the kind reader, in their order: "dry" wins over everything, "face"
// over "motion".
bool TypeFromWord(std::string word, TavixEventType& out) {
    const std::locale locale;
    for (char& c : word)
        c = std::tolower(c, locale);
    if (Contains(word, "dry")) {
        out = Dry_Contact;
        return true;
    }
    if (Contains(word, "event")) {
        if (Contains(word, "blur"))
            out = Blur_Event;
        else if (Contains(word, "face"))
            out = Face_Event;
        else if (Contains(word, "motion"))
            out = Motion_Event;
        else
            return false;
        return true;
    }
    // "Motion_MetaStream" gets here because its lower-case form holds neither "dry" nor "event"; a
    // word with both "event" and "meta" counts as an event.
    if (Contains(word, "meta")) {
        if (Contains(word, "face"))
            out = Face_MetaStream;
        else if (Contains(word, "motion"))
            out = Motion_MetaStream;
        else
            return false;
        return true;
    }
    return false;
}

using handler_impl::ParseStrictInt;

// The kind reader over a whole piece: no white space around it, nothing left over.
bool ParseWholeType(const std::string& piece, TavixEventType& out) {
    std::istringstream is(piece);
    // With skipping off, a leading blank ends the word at zero characters and the read fails.
    is.unsetf(std::ios::skipws);
    TavixEventType type = out;
    is >> type;
    // fail() must come first: the read may have reached the end, and peek() on such a stream sets
    // failbit itself.
    if (is.fail() || is.peek() != std::char_traits<char>::eof())
        return false;
    out = type;
    return true;
}

std::istream& Fail(std::istream& is) {
    // Replaces the whole state, so an end-of-file bit set while reading is dropped and failbit
    // alone remains.
    is.clear(std::ios::failbit);
    return is;
}

} // namespace

std::ostream& operator<<(std::ostream& os, const TavixEventType& type) {
    const char* text = TypeText(type);
    if (!text) {
        os.setstate(std::ios::failbit);
        return os;
    }
    return os << text;
}

std::istream& operator>>(std::istream& is, TavixEventType& type) {
    std::string word;
    is >> word;
    if (is.fail() || !TypeFromWord(word, type))
        return Fail(is);
    return is;
}

bool SEventStreamId::operator<(const SEventStreamId& o) const {
    return std::make_tuple(camera, static_cast<int>(type), index) <
           std::make_tuple(o.camera, static_cast<int>(o.type), o.index);
}

bool SEventStreamId::operator==(const SEventStreamId& o) const {
    return camera == o.camera && type == o.type && index == o.index;
}

std::string SEventStreamId::toString() const {
    const char* text = TypeText(type);
    // An unknown kind leaves the middle empty, as in "3//1", which FromString refuses.
    return (boost::format("%d/%s/%d") % camera % (text ? text : "") % index).str();
}

boost::optional<SEventStreamId> SEventStreamId::FromString(const std::string& text) {
    const size_t first = text.find('/');
    if (first == std::string::npos)
        return boost::none;
    const size_t second = text.find('/', first + 1);
    if (second == std::string::npos || text.find('/', second + 1) != std::string::npos)
        return boost::none;
    int camera = 0, index = 0;
    TavixEventType type = Dry_Contact;
    // For "2/Face_Event/0" the slashes are at 1 and 12, so the kind is the 10 characters from 2.
    if (!ParseStrictInt(text.substr(0, first), camera) ||
        !ParseWholeType(text.substr(first + 1, second - first - 1), type) ||
        !ParseStrictInt(text.substr(second + 1), index))
        return boost::none;
    return SEventStreamId(camera, type, index);
}

std::ostream& operator<<(std::ostream& os, const SEventStreamId& id) { return os << id.toString(); }

std::istream& operator>>(std::istream& is, SEventStreamId& id) {
    std::string piece;
    std::getline(is, piece, '/');
    if (!ParseStrictInt(piece, id.camera))
        return Fail(is);
    // getline on a stream already at its end leaves the string alone, and the camera text would be
    // judged as the kind.
    piece.clear();
    std::getline(is, piece, '/');
    if (!ParseWholeType(piece, id.type))
        return Fail(is);
    // A failure here or at the kind leaves the fields read earlier already changed in id.
    return is >> id.index;
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
