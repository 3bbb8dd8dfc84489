// Condition texts for capability lookups ("name=value" pairs joined by ",") and the helpers
// that fill property answers.
#pragma once

#include <dhinterface/Property.h>

#include <string>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

using device_handler::v1_0::CString;

struct SConditionsMaker {
    CString conditions;

    static SConditionsMaker Make(const CString& name, const CString& value);
    // Appends one pair and returns a copy, so that calls chain.
    SConditionsMaker operator()(const CString& name, const CString& value);

    const std::string& str() const { return conditions.str(); }
};

// A request property's parameters in their order as a condition text.
std::string MakeConditions(const device_handler::v1_0::CProperty& property);

template <class R>
void SetRange(device_handler::v1_0::CRanged& range, const R& value) {
    range.setRange(value);
}

template <class T>
void SetValue(device_handler::v1_0::CValueProperty& property, const T& value) {
    property.setValues(device_handler::v1_0::CVector<CString>());
    property.addValue(device_handler::MakePropValue(value));
}

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
