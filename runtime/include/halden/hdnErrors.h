// Error categories of the runtime library: curl easy and multi results, HTTP statuses and the
// asynchronous HTTP client. Failures travel inside as boost error codes in these categories and
// become the host's CError through TranslateError at every boundary the host sees.
#pragma once

#include <dhinterface/Error.h>

#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
#include <curl/curl.h>

#include <string>

namespace orvane {
namespace handler_impl {

using device_handler::Origin;
using device_handler::RtnCode;
using device_handler::v1_0::CError;

typedef int HttpStatus;

// A category of this library: it knows which of its values are errors and how each value
// reads as a CError.
class IHandlerErrorCategory : public boost::system::error_category {
public:
    virtual ~IHandlerErrorCategory() {}
    virtual bool isError(int value) const = 0;
    virtual CError translate(int value) const = 0;
};

class CCurlCategory : public IHandlerErrorCategory {
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
    bool isError(int value) const override;
    CError translate(int value) const override;
    static const CCurlCategory instance;
};

class CCurlMCategory : public IHandlerErrorCategory {
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
    bool isError(int value) const override;
    CError translate(int value) const override;
    static const CCurlMCategory instance;
};

class CHttpCategory : public IHandlerErrorCategory {
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
    bool isError(int value) const override;
    CError translate(int value) const override;
    static const CHttpCategory instance;
};

// Values: 0 success, 1 cancelled, 2 queued while busy, 3 queued while shutting down.
class CAsyncHttpCategory : public IHandlerErrorCategory {
public:
    enum { AHC_OK = 0, AHC_CANCELED = 1, AHC_BUSY = 2, AHC_SHUTDOWN = 3 };
    const char* name() const noexcept override;
    std::string message(int value) const override;
    bool isError(int value) const override;
    CError translate(int value) const override;
    static const CAsyncHttpCategory instance;
};

struct SCurlEMapVal {
    RtnCode code;
    Origin origin;
};

struct SStatusMapVal {
    RtnCode code;
    Origin origin;
    std::string reason;
};

const boost::system::error_category& Curl_GetCategory();
const boost::system::error_category& CurlMulti_GetCategory();
const boost::system::error_category& Http_GetCategory();

boost::system::error_code Curl_MakeErrorCode(CURLcode value);
boost::system::error_code CurlMulti_MakeErrorCode(CURLMcode value);
boost::system::error_code Http_MakeErrorCode(HttpStatus status);

[[noreturn]] void Curl_Throw(CURLcode value);
[[noreturn]] void CurlMulti_Throw(CURLMcode value);
[[noreturn]] void Http_Throw(HttpStatus status);
// Throws an errno value in boost's generic category (the curl engine's epoll set).
[[noreturn]] void Errno_Throw(int err);

void Curl_ThrowOnError(CURLcode value);
void CurlMulti_ThrowOnError(CURLMcode value);
void Http_ThrowOnError(HttpStatus status);

bool IsError(const boost::system::error_code& code);
CError TranslateError(const boost::system::error_code& code);

} // namespace handler_impl
} // namespace orvane
