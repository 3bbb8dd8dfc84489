// Properties, their ranges, the value conversions and the property errors of the host
// interface.
#pragma once

#include "dhinterface/Error.h"
#include "dhinterface/Types.h"

#include <boost/optional.hpp>
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <tuple>

namespace orvane {
namespace device_handler {

// ---- property errors -------------------------------------------------------------------
// Virtual bases so that one class can be, say, both a parameter error and a type error.

class IPropertyError : public virtual std::exception {
public:
    // A virtual base is constructed by the most derived class, so the classes in between rely on
    // this default constructor and the texts are filled in later by init().
    IPropertyError() = default;
    IPropertyError(const std::string& property, const std::string& message)
        : m_property(property), m_message(message) {}
    const std::string& getMessage() const { return m_message; }
    const std::string& getPropertyName() const { return m_property; }
    // The pointer refers to the stored message and is valid only as long as this exception object.
    const char* what() const noexcept override { return m_message.c_str(); }

protected:
    // Called from the constructor bodies of the concrete errors. Arguments passed to a virtual
    // base in an initializer list are ignored once a further class derives from them, whereas this
    // call still takes effect.
    void init(const std::string& property, const std::string& message) {
        m_property = property;
        m_message = message;
    }

private:
    std::string m_property;
    std::string m_message;
};

// Empty classes that exist to be caught. Some say where the fault lies (parameter or value),
// others what it is (type, range, missing, access). Virtual inheritance leaves a single
// IPropertyError inside a combined error; with two copies, a catch of IPropertyError would be
// ambiguous and would not match.
class IParamError : public virtual IPropertyError {};
class IPropertyValueError : public virtual IPropertyError {};
class ITypeError : public virtual IPropertyError {};
class IRangeError : public virtual IPropertyError {};
class IIncompleteError : public virtual IPropertyError {};
class IAccessError : public virtual IPropertyError {};

// A text that is not of the wanted type.
class CTypeError : public ITypeError {
public:
    // The property name is empty because a bare text conversion does not know which property it
    // serves.
    explicit CTypeError(const std::string& message) { init("", message); }
};

class CParamTypeError : public IParamError, public ITypeError {
public:
    // For property "Rate" and parameter "channel" the message reads "Rate: parameter channel:
    // missing parameter".
    CParamTypeError(const std::string& property, const std::string& param, const std::string& text) {
        init(property, property + ": parameter " + param + ": " + text);
    }
};

class CParamRangeError : public IParamError, public IRangeError {
public:
    // The conversions further down check types, not limits, so code that restricts a parameter's
    // range has to throw this itself.
    CParamRangeError(const std::string& property, const std::string& param) {
        init(property, property + ": parameter " + param + " out of range");
    }
};

class CValueTypeError : public IPropertyValueError, public ITypeError {
public:
    CValueTypeError(const std::string& property, const std::string& text) {
        init(property, property + ": " + text);
    }
};

class CValueMissingError : public IPropertyValueError, public IIncompleteError {
public:
    // GetValue throws this for an empty value list; a value that is present but empty text is not
    // missing.
    explicit CValueMissingError(const std::string& property) {
        init(property, property + ": no value given");
    }
};

class CAccessError : public IAccessError {
public:
    CAccessError(const std::string& property, const std::string& text) {
        init(property, property + ": " + text);
    }
};

namespace v1_0 {

class CParameter {
public:
    CParameter() = default;
    CParameter(const CString& name, const CString& value) : m_name(name), m_value(value) {}
    const CString& getName() const { return m_name; }
    const CString& getValue() const { return m_value; }
    bool operator<(const CParameter& o) const {
        // Compares names first and looks at the values only when the names are equal.
        return std::tie(m_name, m_value) < std::tie(o.m_name, o.m_value);
    }
    bool operator==(const CParameter& o) const { return m_name == o.m_name && m_value == o.m_value; }

private:
    CString m_name, m_value;
};

// A property request: a name and its parameters, in order. Ordered over the whole request,
// so requests that differ in a parameter are different cache keys.
class CProperty {
public:
    CProperty() = default;
    explicit CProperty(const CString& name) : m_name(name) {}
    CProperty(const CString& name, const CVector<CParameter>& params) : m_name(name), m_params(params) {}

    const CString& getName() const { return m_name; }
    const CVector<CParameter>& getParameters() const { return m_params; }
    // Appends without looking for the name, so duplicates are possible; findParameter then returns
    // the earliest.
    void addParameter(const CParameter& p) { m_params.push_back(p); }
    // The value of the first parameter of that name.
    boost::optional<CString> findParameter(const char* name) const {
        for (const CParameter& p : m_params)
            if (p.getName().str() == name)
                return p.getValue();
        // Keeps a missing parameter apart from one that is present with an empty value.
        return boost::none;
    }

    // CValueProperty inherits this and the equality test, and neither looks at its values: two
    // value properties with the same name and parameters compare equal whatever they hold.
    bool operator<(const CProperty& o) const {
        return std::tie(m_name, m_params) < std::tie(o.m_name, o.m_params);
    }
    bool operator==(const CProperty& o) const { return m_name == o.m_name && m_params == o.m_params; }

private:
    CString m_name;
    CVector<CParameter> m_params;
};

// A property with a list of value texts.
class CValueProperty : public CProperty {
public:
    CValueProperty() = default;
    // Takes over the name and parameters but starts with no values, so GetValue throws until one
    // is added.
    explicit CValueProperty(const CProperty& p) : CProperty(p) {}
    CValueProperty(const CProperty& p, const CVector<CString>& values) : CProperty(p), m_values(values) {}

    const CVector<CString>& getValues() const { return m_values; }
    void setValues(const CVector<CString>& values) { m_values = values; }
    void addValue(const CString& v) { m_values.push_back(v); }

private:
    CVector<CString> m_values;
};

// Carries no data; its type selects the setRange overload.
struct CEmptyRange {};

class CSteppedRange {
public:
    CSteppedRange() = default;
    // Leaves the step unset. The bounds are texts and are neither parsed nor compared here, so
    // their order is up to the caller.
    CSteppedRange(const CString& lower, const CString& upper) : m_lower(lower), m_upper(upper) {}
    CSteppedRange(const CString& lower, const CString& upper, const CString& step)
        : m_lower(lower), m_upper(upper), m_step(step) {}
    const CString& getLower() const { return m_lower; }
    const CString& getUpper() const { return m_upper; }
    const COptional<CString>& getStep() const { return m_step; }

private:
    CString m_lower, m_upper;
    COptional<CString> m_step;
};

// No range (default), an empty range, a stepped range or a list of allowed values.
class CRanged {
public:
    enum Kind { None, Empty, Stepped, List };

    CRanged() = default;
    // Each overload also resets the data of the other kinds, so a reused object keeps nothing of
    // its earlier range.
    void setRange(const CEmptyRange&) {
        m_kind = Empty;
        m_stepped = CSteppedRange();
        m_list.clear();
    }
    void setRange(const CSteppedRange& r) {
        m_kind = Stepped;
        m_stepped = r;
        m_list.clear();
    }
    // An empty list still gives the kind List, not Empty.
    void setRange(const CVector<CString>& list) {
        m_kind = List;
        m_stepped = CSteppedRange();
        m_list = list;
    }

    Kind getKind() const { return m_kind; }
    // Meaningful only when the kind is Stepped; otherwise it returns default bounds. The list
    // accessor likewise returns an empty list for the other kinds.
    const CSteppedRange& getStepped() const { return m_stepped; }
    const CVector<CString>& getList() const { return m_list; }

private:
    Kind m_kind = None;
    CSteppedRange m_stepped;
    CVector<CString> m_list;
};

class CPropertyResponse {
public:
    CPropertyResponse() = default;
    // With the defaults, a response built from a property alone means success and no range.
    CPropertyResponse(const CValueProperty& property, const CRanged& range = CRanged(),
                      const CError& error = CError::Success())
        : m_property(property), m_range(range), m_error(error) {}

    const CValueProperty& getProperty() const { return m_property; }
    CValueProperty& getProperty() { return m_property; }
    const CRanged& getRange() const { return m_range; }
    const CError& getError() const { return m_error; }
    void setError(const CError& e) { m_error = e; }
    void setRange(const CRanged& r) { m_range = r; }

private:
    CValueProperty m_property;
    CRanged m_range;
    CError m_error;
};

} // namespace v1_0

// ---- value conversions -------------------------------------------------------------------

// Value to text through its stream output (codecs write their tokens).
template <class T>
v1_0::CString MakePropValue(const T& value) {
    // Default stream formatting applies, so a double keeps six significant digits: 0.1234567
    // becomes "0.123457".
    std::ostringstream os;
    os << value;
    return v1_0::CString(os.str());
}
// Preferred over the template for a bool, which the stream would write as 1 or 0.
inline v1_0::CString MakePropValue(bool value) { return v1_0::CString(value ? "true" : "false"); }
inline v1_0::CString MakePropValue(const char* value) { return v1_0::CString(value); }
inline v1_0::CString MakePropValue(const v1_0::CString& value) { return value; }
inline v1_0::CString MakePropValue(const std::string& value) { return v1_0::CString(value); }

namespace detail {
// Whole-text conversion: the value's stream input must consume all of the text, no leading
// or trailing white space, nothing left over.
template <class T>
bool ParseWhole(const std::string& text, T& out) {
    std::istringstream is(text);
    // Without this, the stream would skip leading blanks and " 5" would pass as 5.
    is.unsetf(std::ios::skipws);
    T v{};
    is >> v;
    // Also catches empty text and numbers too large for the type, such as "99999999999" for a
    // 32-bit int. Merely reaching the end of the text does not count as failure.
    if (is.fail())
        return false;
    // Rejects leftovers: "12abc" stops at the 'a' and "5 " at the blank. After "5" the stream is
    // already at its end, so peek() returns eof.
    if (is.peek() != std::char_traits<char>::eof())
        return false;
    // Written only on success, so a failed conversion leaves the caller's value alone.
    out = v;
    return true;
}
inline bool ParseWhole(const std::string& text, bool& out) {
    // Matching is exact and case-sensitive, so "True" is rejected.
    if (text == "true" || text == "1") {
        out = true;
        return true;
    }
    if (text == "false" || text == "0") {
        out = false;
        return true;
    }
    return false;
}
inline bool ParseWhole(const std::string& text, std::string& out) {
    // Copies the text directly because stream input stops at white space: "front door" would fail
    // in the template, and so would an empty text.
    out = text;
    return true;
}
inline bool ParseWhole(const std::string& text, v1_0::CString& out) {
    out = v1_0::CString(text);
    return true;
}
} // namespace detail

// Text to value; throws CTypeError unless the whole text converts.
template <class T>
T ConvertPropValue(const v1_0::CString& text) {
    T v{};
    // The type of v selects the overload. Any other type needs a stream input operator that does
    // not count on blanks being skipped.
    if (!detail::ParseWhole(text.str(), v))
        throw CTypeError("cannot convert \"" + text.str() + "\"");
    return v;
}

// A request parameter by name. A missing or unconvertible parameter is a parameter type
// error.
template <class T>
T GetParamByName(const v1_0::CProperty& property, const char* name) {
    boost::optional<v1_0::CString> raw = property.findParameter(name);
    if (!raw)
        throw CParamTypeError(property.getName().str(), name, "missing parameter");
    T v{};
    // For example, "x" requested as an int ends here, with the property, the parameter and the
    // text in the message.
    if (!detail::ParseWhole(raw->str(), v))
        throw CParamTypeError(property.getName().str(), name, "cannot convert \"" + raw->str() + "\"");
    return v;
}

inline v1_0::CString GetParamByName_Raw(const v1_0::CProperty& property, const char* name) {
    // Conversion to CString accepts any text, so the only property error possible here is a
    // missing parameter.
    return GetParamByName<v1_0::CString>(property, name);
}

// The first written value. A property with no values is incomplete.
template <class T>
T GetValue(const v1_0::CValueProperty& property) {
    if (property.getValues().empty())
        throw CValueMissingError(property.getName().str());
    // Further values are ignored without an error: the values "5" and "7" read as an int give 5.
    const std::string& raw = property.getValues().front().str();
    T v{};
    // An empty first value fails here for an int, but is returned as it is for a string.
    if (!detail::ParseWhole(raw, v))
        throw CValueTypeError(property.getName().str(), "cannot convert \"" + raw + "\"");
    return v;
}

} // namespace device_handler
} // namespace orvane
