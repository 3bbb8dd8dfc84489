/*
 * Turns lists of sibling libxml2 nodes into value records: defaults, allowed values, key/value
 * pairs, number lists and stream URLs. A reader takes the first sibling, picks elements by name
 * and hands their text to the small parsers in the unnamed namespace. An element that is absent is
 * not an error, so the output then keeps what the caller put there or gets an empty entry. The
 * readers that accept conditions fill a map with one record per "Condition" child, or a single
 * record under a fixed key when the values are unconditional. On failure they return false, and
 * whatever was read before that point stays in the output.
 */
#include "profiles/legacyValueReaders.h"

#include "capabilityText.h"
#include "profiles/modelList.h"
#include "xmlFileFrame.h"

#include <cstdlib>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

namespace {

// Serves both as the "type" attribute value that marks conditional elements and as the error text
// that conditional() hands back.
const char kCondition[] = "condition";

using tavix_capability::detail::SplitKeepEmpty;

// Reads leading decimal digits and ignores the rest: "12px" gives 12, while "abc" and empty text
// give 0. A bad number therefore can't be told from a real zero, which is why callers test for
// empty text first where that matters.
int readNumber(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

// The kind of allowed values named by a "type" attribute; other words leave the kind as it was.
void applyValuesKind(const std::string& type, int& kind) {
    if (type == "list")
        kind = tavix_camera_base::v1_0::TAVIX_VALUES_LIST;
    else if (type == "map")
        kind = tavix_camera_base::v1_0::TAVIX_VALUES_MAP;
    else if (type == "bool")
        kind = tavix_camera_base::v1_0::TAVIX_VALUES_BOOL;
}

// Looks along the sibling chain without descending into children, and the first match wins. A null
// start gives null, so an element without children needs no special case.
xmlNode* findElement(xmlNode* first, const char* name) {
    for (xmlNode* node = first; node; node = node->next)
        if (isXmlElement(node, name))
            return node;
    return nullptr;
}

// "key=value,..." into a map (the first value of a key stays).
bool readPairs(const std::string& text, std::map<std::string, std::string>& out, std::string& error) {
    // Pairs are added to what out already holds. "a=1,b=2,a=3" leaves a as 1 and b as 2, because
    // emplace doesn't overwrite.
    const std::vector<std::string> items = SplitKeepEmpty(text, ',');
    if (items.empty()) {
        error = "invalid ValidValues( " + text + " )";
        return false;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::vector<std::string> parts = SplitKeepEmpty(items[i], '=');
        // Two pieces are required, and pieces after the second are ignored. The index in the
        // message counts from zero: "a=1,b" fails at @1, with a already stored in out.
        if (parts.size() < 2) {
            error = "invalid ValidValues @" + std::to_string(i) + ":( " + items[i] + " )";
            return false;
        }
        out.emplace(parts[0], parts[1]);
    }
    return true;
}

// The size check comes before the assignments, so on failure both default fields keep their former
// values.
bool readDefaultPair(const std::string& text, STavixEnumPair& out, std::string& error) {
    const std::vector<std::string> parts = SplitKeepEmpty(text, '=');
    if (parts.size() < 2) {
        error = "invalid DefaultValue( " + text + " )";
        return false;
    }
    out.defaultKey = parts[0];
    out.defaultValue = parts[1];
    return true;
}

// Conditional values are read by the callers that know them; to the others they are an error.
bool conditional(const std::string& type, std::string& error) {
    // A true result means the caller must give up. The error then holds just the word "condition",
    // which sets this case apart from the messages about malformed values.
    if (type != kCondition)
        return false;
    error = kCondition;
    return true;
}

// Assigns before it checks, so on failure out has been emptied and an earlier default is lost.
bool readDefaultText(xmlNode* node, std::string& out, std::string& error) {
    out = getXmlContentString(node);
    if (out.empty()) {
        error = "DefaultValue is empty !!";
        return false;
    }
    return true;
}

// Replaces the list in out, unlike readNumberList, which appends. With repeated "ValidValues"
// elements the last text list therefore wins, while number lists add up.
bool readTextList(const std::string& text, std::vector<std::string>& out, std::string& error) {
    out = SplitKeepEmpty(text, ',');
    if (out.empty()) {
        error = "ValidValues is empty !!";
        return false;
    }
    return true;
}

bool readNumberList(const std::string& text, std::vector<int>& out, std::string& error) {
    const std::vector<std::string> items = SplitKeepEmpty(text, ',');
    if (items.empty()) {
        error = "ValidValues is empty !!";
        return false;
    }
    // Items go through readNumber, so a piece that isn't a number is stored as 0 rather than
    // rejected.
    for (const std::string& item : items)
        out.push_back(readNumber(item));
    return true;
}

} // namespace

// Uses the first "DefaultValue" and needs it to have text; without such an element out is left
// untouched and the call succeeds. The base attribute may be missing or empty, and then baseValue
// becomes 0.
bool getXmlContentTavixCount(xmlNode* first, STavixCount& out, std::string& error) {
    xmlNode* value = findElement(first, "DefaultValue");
    if (!value)
        return true;
    const std::string base = getXmlPropertyString(value, "base");
    const std::string text = getXmlContentString(value);
    if (text.empty()) {
        error = "DefaultValue is empty";
        return false;
    }
    out.baseValue = readNumber(base);
    out.defaultValue = readNumber(text);
    return true;
}

// The two elements may come in either order. A repeated "DefaultValue" overwrites the number,
// while a repeated "ValidValues" extends validValues, so the caller should pass a record whose
// list is empty.
bool getXmlContentTavixInteger(xmlNode* first, STavixInteger& out, std::string& error) {
    out.type = 0;
    for (xmlNode* node = first; node; node = node->next) {
        if (isXmlElement(node, "DefaultValue")) {
            const std::string text = getXmlContentString(node);
            if (text.empty()) {
                error = "DefaultValue is empty !!";
                return false;
            }
            out.defaultValue = readNumber(text);
        } else if (isXmlElement(node, "ValidValues")) {
            if (conditional(getXmlPropertyString(node, "type"), error))
                return false;
            if (!readNumberList(getXmlContentString(node), out.validValues, error))
                return false;
        }
    }
    return true;
}

// Resets the kind but leaves the default and the list alone until their elements turn up.
// getXmlContentMultiList relies on this to carry values from one Condition to the next; clearing
// the whole record here would break that inheritance.
bool getXmlContentTavixString(xmlNode* first, STavixString& out, std::string& error) {
    out.type = 0;
    for (xmlNode* node = first; node; node = node->next) {
        if (isXmlElement(node, "DefaultValue")) {
            if (!readDefaultText(node, out.defaultValue, error))
                return false;
        } else if (isXmlElement(node, "ValidValues")) {
            const std::string type = getXmlPropertyString(node, "type");
            if (conditional(type, error))
                return false;
            applyValuesKind(type, out.type);
            if (!readTextList(getXmlContentString(node), out.validValues, error))
                return false;
        }
    }
    return true;
}

// Follows the same steps as the string reader, but validPairs grows across repeated "ValidValues"
// elements, and a key read earlier keeps its value.
bool getXmlContentTavixEnumPair(xmlNode* first, STavixEnumPair& out, std::string& error) {
    out.type = 0;
    for (xmlNode* node = first; node; node = node->next) {
        if (isXmlElement(node, "DefaultValue")) {
            if (!readDefaultPair(getXmlContentString(node), out, error))
                return false;
        } else if (isXmlElement(node, "ValidValues")) {
            const std::string type = getXmlPropertyString(node, "type");
            if (conditional(type, error))
                return false;
            applyValuesKind(type, out.type);
            if (!readPairs(getXmlContentString(node), out.validPairs, error))
                return false;
        }
    }
    return true;
}

// Doesn't look at the "type" attribute: the element's text is parsed as pairs whatever kind it
// names. No "ValidValues" element means success with out unchanged.
bool getXmlContentMapString(xmlNode* first, std::map<std::string, std::string>& out, std::string& error) {
    xmlNode* values = findElement(first, "ValidValues");
    if (!values)
        return true;
    return readPairs(getXmlContentString(values), out, error);
}

bool getXmlContentMultiList(xmlNode* first, std::map<std::string, STavixString>& out, std::string& error) {
    // One working record for every Condition: what a Condition leaves out it inherits from the
    // elements before it or from an earlier Condition.
    STavixString working;
    for (xmlNode* node = first; node; node = node->next) {
        if (isXmlElement(node, "ValidValues")) {
            const std::string type = getXmlPropertyString(node, "type");
            if (type == kCondition) {
                // A conditional element ends the reading, so siblings after it are ignored and a
                // shared "DefaultValue" has to stand before it. Example: default "x", then
                // Condition A with list "x,y" and Condition B with default "z" alone. A is stored
                // with default "x" and list "x,y"; B with default "z" and the same list.
                for (xmlNode* cond = node->children; cond; cond = cond->next) {
                    if (!isXmlElement(cond, "Condition"))
                        continue;
                    // The record is stored before the result is tested, so a failing Condition
                    // leaves its partly filled entry in the map. For a repeated "value" the first
                    // entry stays.
                    const bool ok = getXmlContentTavixString(cond->children, working, error);
                    out.emplace(getXmlPropertyString(cond, "value"), working);
                    if (!ok)
                        return false;
                }
                return true;
            }
            working.type = 0;
            applyValuesKind(type, working.type);
            if (!readTextList(getXmlContentString(node), working.validValues, error))
                return false;
        } else if (isXmlElement(node, "DefaultValue")) {
            if (!readDefaultText(node, working.defaultValue, error))
                return false;
        }
    }
    // Unconditional values go under the key "none". The entry is made even when neither element
    // was present, so a successful unconditional read leaves that key in the map.
    out.emplace("none", working);
    return true;
}

bool getXmlContentTavixMultiEnum(xmlNode* first, std::map<std::string, STavixEnumPair>& out, std::string& error) {
    STavixEnumPair working;
    for (xmlNode* node = first; node; node = node->next) {
        if (isXmlElement(node, "DefaultValue")) {
            if (!readDefaultPair(getXmlContentString(node), working, error))
                return false;
        } else if (isXmlElement(node, "ValidValues")) {
            const std::string type = getXmlPropertyString(node, "type");
            if (type == kCondition) {
                for (xmlNode* cond = node->children; cond; cond = cond->next) {
                    if (!isXmlElement(cond, "Condition"))
                        continue;
                    // A fresh record for each Condition, so nothing is inherited here, not even a
                    // default read before the conditional element. Sharing one would also mix
                    // pairs, since readPairs adds to the map and keeps the older value of a key.
                    STavixEnumPair entry;
                    const bool ok = getXmlContentTavixEnumPair(cond->children, entry, error);
                    out.emplace(getXmlPropertyString(cond, "value"), entry);
                    if (!ok)
                        return false;
                }
                return true;
            }
            working.type = 0;
            applyValuesKind(type, working.type);
            if (!readPairs(getXmlContentString(node), working.validPairs, error))
                return false;
        }
    }
    out.emplace("none", working);
    return true;
}

// Reads the first element called name. An absent one succeeds and adds nothing, which
// getXmlContentMultiPtzInt stores as an empty list for that Condition.
bool getXmlContentTavixPtzInt(xmlNode* first, std::vector<int>& out, const char* name, std::string& error) {
    xmlNode* axis = findElement(first, name);
    if (!axis)
        return true;
    if (conditional(getXmlPropertyString(axis, "type"), error))
        return false;
    return readNumberList(getXmlContentString(axis), out, error);
}

bool getXmlContentMultiPtzInt(xmlNode* first, std::map<int, std::vector<int>>& out, const char* name,
                              std::string& error) {
    xmlNode* axis = findElement(first, name);
    if (axis && getXmlPropertyString(axis, "type") == kCondition) {
        for (xmlNode* cond = axis->children; cond; cond = cond->next) {
            if (!isXmlElement(cond, "Condition"))
                continue;
            std::vector<int> list;
            // Inside a Condition the numbers sit in a nested element of the same name as the outer
            // one, hence the same name passed down.
            const bool ok = getXmlContentTavixPtzInt(cond->children, list, name, error);
            // A Condition without a "value" attribute is filed under 0, where it competes with a
            // real 0; the first one stored stays.
            int key = 0;
            getXmlPropertyInt(cond, "value", &key);
            out.emplace(key, list);
            if (!ok)
                return false;
        }
        return true;
    }
    std::vector<int> list;
    if (axis && !readNumberList(getXmlContentString(axis), list, error))
        return false;
    // The key -1 marks an unconditional list. It is stored empty when the element is missing.
    out.emplace(-1, list);
    return true;
}

// Always succeeds. Params keep document order and may repeat a name, while for "Base" and
// "Protocol" the last element wins.
bool getXmlSimpleUrl(xmlNode* first, STavixUrl& url, std::string& /*error*/) {
    for (xmlNode* node = first; node; node = node->next) {
        if (isXmlElement(node, "Base")) {
            url.base = getXmlContentString(node);
        } else if (isXmlElement(node, "Param")) {
            url.params.emplace_back(getXmlPropertyString(node, "name"), getXmlContentString(node));
        } else if (isXmlElement(node, "Protocol")) {
            url.port = getXmlPropertyString(node, "port");
            url.protocol = getXmlContentString(node);
        }
    }
    // Port and protocol are defaulted together: a "Protocol" element with port "8554" but no text
    // still ends up as rtsp on 554.
    if (url.protocol.empty()) {
        url.port = "554";
        url.protocol = "rtsp";
    }
    return true;
}

bool getXmlContentUrl(xmlNode* first, TavixStreamUrlTable& table, int id, std::string& error) {
    std::map<std::string, std::map<int, STavixUrl>> codecs;
    // The result is that of the last "URL" element; a conditional one after a failure is skipped.
    bool result = true;
    for (xmlNode* node = first; node; node = node->next) {
        if (!isXmlElement(node, "URL"))
            continue;
        std::map<int, STavixUrl> byCondition;
        std::string codec = getXmlPropertyString(node, "codec");
        if (codec.empty())
            codec = "none";
        if (getXmlPropertyString(node, "type") != kCondition) {
            STavixUrl url;
            getXmlSimpleUrl(node->children, url, error);
            // An unconditional URL uses key 0, the same key as a Condition whose value is 0. It
            // also sets the result back to true after an earlier failure.
            byCondition.emplace(0, url);
            result = true;
        } else if (result) {
            for (xmlNode* cond = node->children; cond; cond = cond->next) {
                if (!isXmlElement(cond, "Condition"))
                    continue;
                STavixUrl url;
                getXmlSimpleUrl(cond->children, url, error);
                int key = 0;
                // The key is needed to file the URL, so a missing "value" ends this element;
                // conditions read before it are kept, and error isn't set.
                if (!getXmlPropertyInt(cond, "value", &key)) {
                    result = false;
                    break;
                }
                byCondition.emplace(key, url);
            }
        }
        // The first URL element of a codec stays. A conditional one that was skipped still adds
        // its codec, with an empty map, if the codec is new.
        codecs.emplace(codec, byCondition);
    }
    // Stored whatever the result, so after false the table may hold a partial entry. An id already
    // in the table keeps its old contents.
    table.emplace(id, codecs);
    return result;
}

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
