/*
 * Writes a stream's encoder settings as XML and reads such text back. The writer emits codec,
 * resolution and frame rate in all cases and the other settings only when they are set. The reader
 * parses with libxml2, collects the root's children into a table of fields, checks that the three
 * required ones were seen, and converts the numbers last. A text that fails one of these checks
 * gives an empty pointer, not a partly filled stream.
 */
#include "streamconfig/VideoResourceStream.h"

#include "XmlText.h"

#include <boost/make_shared.hpp>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace orvane {
namespace streamconfig {

namespace {

const char* const kRoot = "VideoResourceStream";

// libxml2 2.9 wants its first initialisation on one thread.
void initParserOnce() {
    // call_once makes threads that arrive during the first call wait until it has finished.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Lets unique_ptr release the document on every return path. The nodes belong to the document, so
// they are usable only while it lives.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

bool isNamed(const xmlNode* node, const char* name) {
    return std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool isBlank(const xmlNode* node) {
    for (const xmlChar* c = node->content; c && *c; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r')
            return false;
    }
    return true;
}

// The element's text; false when it holds anything but text.
bool textOf(const xmlNode* element, std::string& text) {
    text.clear();
    for (const xmlNode* child = element->children; child; child = child->next) {
        if (child->type != XML_TEXT_NODE)
            return false;
        // Appended rather than assigned, as the text may be spread over several nodes. An element
        // without children gives an empty text and still counts as valid.
        if (child->content)
            text += reinterpret_cast<const char*>(child->content);
    }
    return true;
}

// One child element read into a value; each may appear once.
struct Field {
    explicit Field(const char* n) : name(n) {}
    const char* name;
    // Tells an element that is present but empty from one that is absent, as text is empty in both
    // cases.
    bool seen = false;
    std::string text;
};

} // namespace

CVideoResourceStream::CVideoResourceStream(const std::string& codec, const std::string& resolution, int frameRate,
                                           const boost::optional<int>& quality,
                                           const boost::optional<std::string>& bitRateControl,
                                           const boost::optional<int>& bitRate,
                                           const boost::optional<int>& maxBitRate,
                                           const boost::optional<std::string>& profile,
                                           const boost::optional<int>& keyFrameInterval)
    : m_codec(codec), m_resolution(resolution), m_frameRate(frameRate), m_quality(quality),
      m_bitRateControl(bitRateControl), m_bitRate(bitRate), m_maxBitRate(maxBitRate), m_profile(profile),
      m_keyFrameInterval(keyFrameInterval) {}

std::string CVideoResourceStream::getXmlDump() const {
    std::string out = "<VideoResourceStream>";
    xml::appendTextElement(out, "Codec", m_codec);
    xml::appendTextElement(out, "Resolution", m_resolution);
    xml::appendIntElement(out, "FrameRate", m_frameRate);
    // Tests whether the value is set, not whether it is zero: a quality of 0 is written and reads
    // back as set.
    if (m_quality)
        xml::appendIntElement(out, "Quality", *m_quality);
    if (m_bitRateControl)
        xml::appendTextElement(out, "BitRateControl", *m_bitRateControl);
    if (m_bitRate)
        xml::appendIntElement(out, "BitRate", *m_bitRate);
    if (m_maxBitRate)
        xml::appendIntElement(out, "MaxBitRate", *m_maxBitRate);
    if (m_profile)
        xml::appendTextElement(out, "Profile", *m_profile);
    if (m_keyFrameInterval)
        xml::appendIntElement(out, "KeyFrameInterval", *m_keyFrameInterval);
    out += "</VideoResourceStream>";
    return out;
}

boost::shared_ptr<CVideoResourceStream> CVideoResourceStream::getVideoResourceStream(const std::string& xml) {
    // Our texts carry no declarations, comments or sections; refusing "<!" up front keeps
    // document type definitions (and their entity tricks) away from the parser.
    if (xml.empty() || xml.find("<!") != std::string::npos)
        return {};
    initParserOnce();
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc)
        return {};
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || !isNamed(root, kRoot))
        return {};

    // These serve as indexes into fields, so both lists must keep the same order: FrameRate is 2,
    // and the third entry is the one named FrameRate.
    enum { Codec, Resolution, FrameRate, Quality, BitRateControl, BitRate, MaxBitRate, Profile, KeyFrameInterval };
    Field fields[] = {Field("Codec"),      Field("Resolution"), Field("FrameRate"),
                      Field("Quality"),    Field("BitRateControl"), Field("BitRate"),
                      Field("MaxBitRate"), Field("Profile"),    Field("KeyFrameInterval")};
    for (const xmlNode* child = root->children; child; child = child->next) {
        // Skipping blank text between elements lets an indented text be read too.
        if (child->type == XML_TEXT_NODE && isBlank(child))
            continue;
        if (child->type != XML_ELEMENT_NODE)
            return {};
        Field* field = nullptr;
        for (Field& f : fields) {
            if (isNamed(child, f.name))
                field = &f;
        }
        // The null test must come first, as the others use the pointer. An unknown name, a second
        // Codec or an element nested inside a value refuses the whole text.
        if (!field || field->seen || !textOf(child, field->text))
            return {};
        field->seen = true;
    }
    if (!fields[Codec].seen || !fields[Resolution].seen || !fields[FrameRate].seen)
        return {};

    int frameRate = 0;
    if (!xml::parseInt(fields[FrameRate].text, frameRate))
        return {};
    bool ok = true;
    // An absent field gives none and leaves ok alone. For a quality of 12x, parseInt fails, ok
    // turns false and the 0 returned is discarded with the stream below. The order in which the
    // arguments are evaluated does not matter, as ok never goes back to true.
    auto number = [&ok](const Field& f) -> boost::optional<int> {
        int value = 0;
        if (!f.seen)
            return boost::none;
        ok = ok && xml::parseInt(f.text, value);
        return value;
    };
    auto text = [](const Field& f) -> boost::optional<std::string> {
        if (!f.seen)
            return boost::none;
        return f.text;
    };
    boost::shared_ptr<CVideoResourceStream> stream = boost::make_shared<CVideoResourceStream>(
        fields[Codec].text, fields[Resolution].text, frameRate, number(fields[Quality]), text(fields[BitRateControl]),
        number(fields[BitRate]), number(fields[MaxBitRate]), text(fields[Profile]), number(fields[KeyFrameInterval]));
    if (!ok)
        return {};
    return stream;
}

} // namespace streamconfig
} // namespace orvane
