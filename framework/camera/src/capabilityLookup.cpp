// Condition texts and the camera's lookups in its capability profile. The profile's texts are
// answered as they are: no value map is applied here.
#include "camera/capabilityLookup.h"
#include "camera/tavixCamera.h"

#include <profiles/matchAlgorithm.h>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

using namespace device_handler;
using device_handler::v1_0::CEmptyRange;
using tavix_capability::MatchAlgorithmBestScope;

// Starts a condition text with one pair. Make("a", "1")("b", "2") gives "a=1,b=2"; names and
// values are copied as they stand, without quoting.
SConditionsMaker SConditionsMaker::Make(const CString& name, const CString& value) {
    SConditionsMaker maker;
    maker.conditions = CString(name.str() + "=" + value.str());
    return maker;
}

// Appends to this object and returns a copy of it. In maker(x)(y) the second call works on that
// copy, so maker itself gains only x; use the returned value. The comma is written
// unconditionally, so the text has to begin with Make.
SConditionsMaker SConditionsMaker::operator()(const CString& name, const CString& value) {
    conditions = CString(conditions.str() + "," + name.str() + "=" + value.str());
    return *this;
}

// Builds the same "name=value,name=value" form from the parameters of a property, in their order.
// A property without parameters gives an empty text.
std::string MakeConditions(const device_handler::v1_0::CProperty& property) {
    std::string text;
    for (const device_handler::v1_0::CParameter& parameter : property.getParameters()) {
        if (!text.empty())
            text += ",";
        text += parameter.getName().str() + "=" + parameter.getValue().str();
    }
    return text;
}

namespace {

// The answer for a property that is not in the profile, and also for a profile that is not loaded,
// since Find gives a false element in both cases.
CError NotSupported() { return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "property not supported"); }

// The property element, or a false one when the profile is not loaded.
tavix_capability::CProperty Find(const boost::shared_ptr<CSimpleCapability>& capability, EP_PROPERTY_ID id,
                                 const std::string& conditions) {
    if (!capability)
        return tavix_capability::CProperty(tavix_capability::Node(), std::string());
    return capability->GetProperty(id, conditions, MatchAlgorithmBestScope);
}

// Reads the default value and treats a missing one and an empty one as two separate errors. The
// value is written only on success, so on failure the caller's text keeps what it held.
CError DefaultText(tavix_capability::CProperty& property, CString& value, const std::string& conditions) {
    // The conditions have already chosen the property element in Find; here they choose again,
    // among the default values inside it.
    const tavix_capability::CDefaultValue found = property.GetDefaultValue(conditions, MatchAlgorithmBestScope);
    if (!found)
        return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "empty defaultValue Node");
    const std::string text = found.GetValue();
    if (text.empty())
        return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "empty defaultValue");
    value = text;
    return CError::Success();
}

// The range is written in either case. Without valid values it becomes the empty range, so nothing
// the caller left in it can be taken for an answer.
void ValidRange(tavix_capability::CProperty& property, CRanged& range, const std::string& conditions) {
    const tavix_capability::CValidValues valid = property.GetValidValues(conditions, MatchAlgorithmBestScope);
    if (valid)
        range = valid.GetRanged();
    else
        range.setRange(CEmptyRange());
}

// A group's supported properties, or the default value split at ",".
void AppendList(tavix_capability::CProperty& property, EP_PROPERTY_ID id, CVector<CString>& list,
                const std::string& conditions) {
    // For a group the entries are property names and the conditions are not used. In both branches
    // entries are appended and the list is not cleared first; a missing or empty default adds
    // nothing and is not an error.
    if (CSimpleCapability::IsGroupId(id)) {
        for (const std::string& name : property.GetSupportedProperties())
            list.push_back(CString(name));
        return;
    }
    const tavix_capability::CDefaultValue found = property.GetDefaultValue(conditions, MatchAlgorithmBestScope);
    if (!found || found.GetValue().empty())
        return;
    for (const std::string& piece : found.GetValue<std::vector<std::string>>())
        list.push_back(CString(piece));
}

} // namespace

// A group succeeds even when it is not in the profile: the list stays as it was and the range is
// empty. Any other property that is missing gives "not supported" and leaves both outputs
// untouched. If it is there but has no default, the call still succeeds, without new entries.
CError CTavixCamera::GetValueListRangeFromCapability(EP_PROPERTY_ID id, CVector<CString>& list, CRanged& range,
                                                     const std::string& conditions) {
    tavix_capability::CProperty property = Find(Capability(), id, conditions);
    if (CSimpleCapability::IsGroupId(id)) {
        if (property)
            AppendList(property, id, list, conditions);
        range.setRange(CEmptyRange());
        return CError::Success();
    }
    if (!property)
        return NotSupported();
    AppendList(property, id, list, conditions);
    ValidRange(property, range, conditions);
    return CError::Success();
}

// The same list without the range, with the same difference between a missing group and a missing
// single property.
CError CTavixCamera::GetValueListFromCapability(EP_PROPERTY_ID id, CVector<CString>& list,
                                                const std::string& conditions) {
    tavix_capability::CProperty property = Find(Capability(), id, conditions);
    if (!property)
        return CSimpleCapability::IsGroupId(id) ? CError::Success() : NotSupported();
    AppendList(property, id, list, conditions);
    return CError::Success();
}

// Stricter than the list lookups: a property that exists but has no default value, or an empty
// one, is an error here.
CError CTavixCamera::GetValueFromCapability(EP_PROPERTY_ID id, CString& value, const std::string& conditions) {
    tavix_capability::CProperty property = Find(Capability(), id, conditions);
    if (!property)
        return NotSupported();
    return DefaultText(property, value, conditions);
}

// Fails only when the property is missing. One without valid values succeeds with the empty range.
CError CTavixCamera::GetRangeFromCapability(EP_PROPERTY_ID id, CRanged& range, const std::string& conditions) {
    tavix_capability::CProperty property = Find(Capability(), id, conditions);
    if (!property)
        return NotSupported();
    ValidRange(property, range, conditions);
    return CError::Success();
}

CError CTavixCamera::GetValueRangeFromCapability(EP_PROPERTY_ID id, CString& value, CRanged& range,
                                                 const std::string& conditions) {
    tavix_capability::CProperty property = Find(Capability(), id, conditions);
    if (!property)
        return NotSupported();
    // The error is kept and not returned at once, so the range is filled even when the default
    // value is missing. A caller that gets an error may therefore still have a valid range, but
    // only if the property itself was found.
    const CError result = DefaultText(property, value, conditions);
    ValidRange(property, range, conditions);
    return result;
}

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
