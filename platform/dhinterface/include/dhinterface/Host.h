// Objects the host hands to a device handler.
#pragma once

#include "dhinterface/Error.h"
#include "dhinterface/Types.h"

#include <cstddef>
#include <string>

namespace orvane {
namespace device_handler {
namespace v1_0 {

// A view on one configuration database of the host. Reading a key that holds no value
// succeeds and leaves the output untouched; hasKey() tells the two apart.
class IConfigDbProxy {
public:
    virtual ~IConfigDbProxy() {}

    virtual CError getString(const char* key, CString& value) = 0;
    virtual CError setString(const char* key, const CString& value) = 0;
    virtual CError getRaw(const char* key, void* data, size_t size) = 0;
    virtual CError setRaw(const char* key, const void* data, size_t size) = 0;
    virtual bool hasKey(const char* key) = 0;
    virtual bool isWritable(const char* key) = 0;

    CError getString(const std::string& key, CString& value) { return getString(key.c_str(), value); }
    CError setString(const std::string& key, const CString& value) { return setString(key.c_str(), value); }
    bool hasKey(const std::string& key) { return hasKey(key.c_str()); }
    bool isWritable(const std::string& key) { return isWritable(key.c_str()); }

    template <class T>
    CError getScalar(const char* key, T& value) {
        return getRaw(key, &value, sizeof(T));
    }
    template <class T>
    CError setScalar(const char* key, const T& value) {
        return setRaw(key, &value, sizeof(T));
    }
    template <class T>
    CError getScalar(const std::string& key, T& value) {
        return getScalar(key.c_str(), value);
    }
    template <class T>
    CError setScalar(const std::string& key, const T& value) {
        return setScalar(key.c_str(), value);
    }
};

class IHandlerContext {
public:
    virtual ~IHandlerContext() {}
    virtual CString getConfigDirectory() const = 0;
    // Runs the job later on one of the host's threads.
    virtual void postJob(const CFunction& job) = 0;
};

class IDeviceContext {
public:
    // Levels 0 debug, 1 info, 2 warning, 3 error.
    enum { LOG_DEBUG_LEVEL = 0, LOG_INFO_LEVEL = 1, LOG_WARNING_LEVEL = 2, LOG_ERROR_LEVEL = 3 };

    virtual ~IDeviceContext() {}
    virtual CAuthentication getAuthentication() const = 0;
    virtual CIdString<CFamily> getFamily() const = 0;
    virtual void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4))) = 0;
    // A new proxy that the caller deletes, or none.
    virtual IConfigDbProxy* getDeviceDb() = 0;
    virtual IConfigDbProxy* getInputDb(InputClass inputClass, int input) = 0;
};

} // namespace v1_0
} // namespace device_handler
} // namespace orvane
