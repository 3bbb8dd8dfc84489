// Containers, identifiers and small records of the host interface.
#pragma once

#include "dhinterface/Enums.h"

#include <boost/optional.hpp>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace orvane {
namespace device_handler {
namespace v1_0 {

// Wraps a std::string so that a null pointer can be passed where text is expected: null becomes
// the empty string, and afterwards the two cannot be told apart. Where that difference matters, as
// in CAuthentication, null has to be kept separately.
class CString {
public:
    CString() = default;
    CString(const char* s) : m_s(s ? s : "") {}
    CString(const std::string& s) : m_s(s) {}

    const std::string& str() const { return m_s; }
    const char* c_str() const { return m_s.c_str(); }
    bool empty() const { return m_s.empty(); }
    size_t size() const { return m_s.size(); }

    bool operator==(const CString& o) const { return m_s == o.m_s; }
    bool operator!=(const CString& o) const { return m_s != o.m_s; }
    bool operator<(const CString& o) const { return m_s < o.m_s; }

private:
    std::string m_s;
};

inline std::ostream& operator<<(std::ostream& os, const CString& s) { return os << s.str(); }

// Everything here is built with one compiler, so the vector is a plain std::vector.
template <class T>
class CVector : public std::vector<T> {
public:
    using std::vector<T>::vector;
    CVector() = default;
};

// An optional value; "has a value" is a named test because COptional<bool> and
// COptional<CError> would make a conversion to bool ambiguous to read.
template <class T>
class COptional {
public:
    COptional() = default;
    COptional(const T& v) : m_v(v) {}

    COptional& operator=(const T& v) {
        m_v = v;
        return *this;
    }

    bool hasValue() const { return static_cast<bool>(m_v); }
    void reset() { m_v = boost::none; }

    // Needs a value: check hasValue() first, since dereferencing an empty boost::optional breaks
    // its precondition. The arrow operators differ, as get_ptr() gives null when there is no
    // value.
    const T& get() const { return *m_v; }
    T& get() { return *m_v; }
    const T& operator*() const { return *m_v; }
    T& operator*() { return *m_v; }
    const T* operator->() const { return m_v.get_ptr(); }
    T* operator->() { return m_v.get_ptr(); }

    // Two empty optionals are equal, and an empty one differs from one that holds a value,
    // whatever that value is.
    bool operator==(const COptional& o) const { return m_v == o.m_v; }
    bool operator!=(const COptional& o) const { return !(*this == o); }

private:
    boost::optional<T> m_v;
};

// A tag for CIdString gives the capacity in characters and makes a distinct type, so a family
// cannot be passed where CDeviceId expects a serial.
struct CFamily {
    enum { Size = 16 };
};
struct CSerial {
    enum { Size = 32 };
};

// A length and a fixed array of characters; the text is the characters up to the length.
template <class Tag>
class CIdString {
public:
    enum { Size = Tag::Size };

    CIdString() { std::memset(m_data, 0, sizeof m_data); }
    // Text longer than Size is cut without an error: 20 characters given to a CIdString<CFamily>
    // leave m_len at 16. A null pointer gives an empty id whatever n says.
    CIdString(const char* p, size_t n) {
        std::memset(m_data, 0, sizeof m_data);
        m_len = static_cast<uint32_t>(std::min<size_t>(n, Size));
        if (p)
            std::memcpy(m_data, p, m_len);
        else
            m_len = 0;
    }
    explicit CIdString(const std::string& s) : CIdString(s.data(), s.size()) {}

    uint32_t getLength() const { return m_len; }
    // Not a C string: when all Size characters are used no terminating zero follows, so read only
    // getLength() characters or call str().
    const char* getData() const { return m_data; }
    std::string str() const { return std::string(m_data, m_len); }

    bool operator==(const CIdString& o) const {
        // The lengths are compared first, so memcmp reads only characters that both ids hold; two
        // empty ids are equal.
        return m_len == o.m_len && std::memcmp(m_data, o.m_data, m_len) == 0;
    }
    bool operator!=(const CIdString& o) const { return !(*this == o); }
    bool operator<(const CIdString& o) const { return str() < o.str(); }

private:
    uint32_t m_len = 0;
    char m_data[Size];
};

// A span of time in nanoseconds.
class CTimeDiff {
public:
    CTimeDiff() = default;
    static CTimeDiff FromNanoseconds(int64_t ns) { return CTimeDiff(ns); }
    // The product has to fit in int64_t, so the input is limited to about 9.2e12 milliseconds
    // either way, and to about 9.2e9 seconds in FromSeconds().
    static CTimeDiff FromMilliseconds(int64_t ms) { return CTimeDiff(ms * 1000000); }
    static CTimeDiff FromSeconds(int64_t s) { return CTimeDiff(s * 1000000000); }

    int64_t getNanoseconds() const { return m_ns; }
    // Integer division drops the fraction towards zero: 1999999 ns gives 1 ms and -1999999 ns
    // gives -1 ms.
    int64_t getMilliseconds() const { return m_ns / 1000000; }
    int64_t getSeconds() const { return m_ns / 1000000000; }

    bool operator<(const CTimeDiff& o) const { return m_ns < o.m_ns; }
    bool operator>(const CTimeDiff& o) const { return m_ns > o.m_ns; }
    bool operator<=(const CTimeDiff& o) const { return m_ns <= o.m_ns; }
    bool operator>=(const CTimeDiff& o) const { return m_ns >= o.m_ns; }
    bool operator==(const CTimeDiff& o) const { return m_ns == o.m_ns; }
    bool operator!=(const CTimeDiff& o) const { return m_ns != o.m_ns; }

private:
    explicit CTimeDiff(int64_t ns) : m_ns(ns) {}
    int64_t m_ns = 0;
};

// A wall-clock time in nanoseconds since 1970 UTC.
class CTime {
public:
    CTime() = default;
    static CTime FromNanoseconds(int64_t ns) {
        CTime t;
        t.m_ns = ns;
        return t;
    }
    // Reads the system's real-time clock, which can be set back, so a later call may return a
    // smaller value.
    static CTime Now();
    int64_t getNanoseconds() const { return m_ns; }

private:
    int64_t m_ns = 0;
};

// The host's credentials for one device: each value may be absent.
class CAuthentication {
public:
    CAuthentication() = default;
    // Marks the object as set even when all four pointers are null, so isSet() tells whether
    // credentials were given at all and not whether there is a user name.
    CAuthentication(const char* user, const char* password, const char* port, const char* secure)
        : m_set(true), m_user(opt(user)), m_password(opt(password)), m_port(opt(port)),
          m_secure(opt(secure)) {}

    bool isSet() const { return m_set; }
    // Returns null for an absent value and a pointer to an empty string for one given as empty.
    // The pointer is into this object and ends with it.
    const char* getUsername() const { return ptr(m_user); }
    const char* getPassword() const { return ptr(m_password); }
    const char* getPort() const { return ptr(m_port); }
    const char* getSecure() const { return ptr(m_secure); }

private:
    static boost::optional<std::string> opt(const char* s) {
        return s ? boost::optional<std::string>(std::string(s)) : boost::none;
    }
    static const char* ptr(const boost::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

    bool m_set = false;
    boost::optional<std::string> m_user, m_password, m_port, m_secure;
};

class CDeviceId {
public:
    CDeviceId() = default;
    CDeviceId(const CIdString<CFamily>& family, const CIdString<CSerial>& serial)
        : m_family(family), m_serial(serial) {}
    const CIdString<CFamily>& getFamily() const { return m_family; }
    const CIdString<CSerial>& getSerial() const { return m_serial; }

private:
    CIdString<CFamily> m_family;
    CIdString<CSerial> m_serial;
};

class COemInfo {
public:
    COemInfo() = default;
    COemInfo(const CString& shortName, const CString& fullName)
        : m_short(shortName), m_full(fullName) {}
    const CString& getShortName() const { return m_short; }
    const CString& getFullName() const { return m_full; }

private:
    CString m_short, m_full;
};

class CModelInfo {
public:
    CModelInfo() = default;
    CModelInfo(const COemInfo& oem, const CString& modelNum, DeviceClass deviceClass)
        : m_oem(oem), m_model(modelNum), m_class(deviceClass) {}
    const COemInfo& getOemInfo() const { return m_oem; }
    const CString& getModelNum() const { return m_model; }
    DeviceClass getDeviceClass() const { return m_class; }

private:
    COemInfo m_oem;
    CString m_model;
    // A default-constructed model already reports DEVICE_CAMERA, so the class alone does not show
    // that the model was filled in.
    DeviceClass m_class = DEVICE_CAMERA;
};

struct CDiscovered {
    CString address;
    CDeviceId id;
};

// Plain text throughout, so unlike the serial in CDeviceId the one here is not cut to 32
// characters.
struct SDiscoveryInfo {
    CString mac, ipAddress, model, serial, firmware;
};

} // namespace v1_0
} // namespace device_handler
} // namespace orvane
