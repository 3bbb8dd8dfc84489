// Blocking HTTP client of the framework: one libcurl easy handle, one request at a time on the
// caller's thread, with one camera's credentials and connection settings applied to every
// request. Requests answer with the host's CError and never throw.
#pragma once

#include "profiles/handlerAuth.h"
#include "profiles/tavixUrl.h"

#include <dhinterface/Error.h>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <halden/hdnErrors.h>

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace orvane {
namespace tavix_http_utility {
namespace v1_0 {

using device_handler::v1_0::CError;
using tavix_camera_base::v1_0::STavixUrl;

// Puts ":port" into the URL's authority, replacing a port written there. Only the authority is
// searched (from authorityStart up to the first "/", "?" or "#"), after any user information,
// and past the brackets of an IPv6 literal.
std::string RewriteUrlPort(const std::string& url, std::string::size_type authorityStart, unsigned short port);
// The URL without the user information of its authority (a password may be there), for logs.
std::string LoggableUrl(const std::string& url);

class CHttpExecutor {
public:
    // What the option function is told about the request.
    enum HTTP_METHOD { HTTP_METHOD_GET = 0, HTTP_METHOD_POST = 1, HTTP_METHOD_PUT = 4 };
    // Called with the easy handle just before each transfer; a non-zero result cancels it.
    typedef boost::function<CURLcode(void*, HTTP_METHOD)> HttpOptFunc;

    // A ready executor, or an empty pointer when libcurl gives no handle.
    static boost::shared_ptr<CHttpExecutor> CreateHttpExecutor(const CHandlerAuth& settings, const std::string& host,
                                                               int timeout);

    CHttpExecutor();
    virtual ~CHttpExecutor();
    CHttpExecutor(const CHttpExecutor&) = delete;
    CHttpExecutor& operator=(const CHttpExecutor&) = delete;

    CURLcode Initialize();
    // Prepares the handle for one request; the caller holds the request mutex.
    CURLcode SetCommonOption(const std::string& url);

    // The body and content type are filled also when the device answers with an error status.
    CError HttpGet(const std::string& url, std::string& response, std::string& contentType);
    CError HttpGet(const std::string& url, std::string& response);
    // Renders the request on the executor's host.
    CError HttpGet(const STavixUrl& url, std::string& response, std::string& contentType);
    // The body must stay unchanged until the call returns (it is not copied).
    CError HttpPost(const std::string& url, const std::string& body, std::string& response);
    CError HttpPut(const std::string& url, const std::string& body, std::string& response);
    // The body is kept but not sent.
    CError HttpDelete(const std::string& url, const std::string& body, std::string& response);

    // Not under the request mutex: never while a request runs.
    void setAuthentication(const CHandlerAuth& settings);
    void SetTimeout(int seconds);
    void SetHttpOptFunc(const HttpOptFunc& function);

    // The methods the server offered in its last challenge (the settings' mask after a GET
    // without challenge); -1 before any completed transfer.
    long getLastSecussedAuthType() const;

    static const char* GetLastError(int code);

    // Certificate authorities that HTTPS devices are verified against, for the whole process:
    // a PEM bundle file; empty (the default) means libcurl's configured system store.
    static void SetCaBundle(const std::string& path);
    static std::string GetCaBundle();

    // The most bytes one answer body may hold, for the whole process (8 MiB unless set): a
    // larger or endless answer ends the transfer with RTN_LIMIT_EXCEEDED.
    static const std::size_t kDefaultAnswerLimit = 8u << 20;
    static void SetAnswerLimit(std::size_t bytes);
    static std::size_t GetAnswerLimit();

    static size_t HttpReader(char* destination, size_t size, size_t count, void* executor);
    // Lets libcurl send the body again after an authentication challenge.
    static int HttpSeeker(void* executor, curl_off_t offset, int origin);
    static size_t HttpWriter(char* data, size_t size, size_t count, void* executor);

    // curl_easy_setopt on the executor's handle; a failure is thrown as a curl error.
    template <class T>
    void setopt_throw(CURLoption option, T value) {
        handler_impl::Curl_ThrowOnError(curl_easy_setopt(m_curl, option, value));
    }

    // Live executors; the first initialises libcurl's global state, the last cleans it up.
    static int cs_obj_cnt;

private:
    enum EUpload { UPLOAD_POST, UPLOAD_PUT, UPLOAD_DELETE };
    CError sendBody(EUpload kind, const std::string& url, const std::string& body, std::string& response);
    bool answerTooLarge(CURLcode result) const;
    CError answerTooLargeError() const;

    CURL* m_curl = nullptr;
    mutable boost::mutex m_requestMutex;
    int m_timeout = 0;
    std::string m_response;
    std::size_t m_answerLimit = kDefaultAnswerLimit; // taken from the process setting per request
    bool m_answerTruncated = false;
    std::string m_requestBody;
    std::string::size_type m_requestSent = 0; // bytes of the body handed to libcurl so far
    HttpOptFunc m_optFunc;
    CHandlerAuth m_settings;
    std::string m_host;
    // Read without the request mutex, which a running request holds.
    std::atomic<long> m_lastAuthType{-1};
};

} // namespace v1_0
} // namespace tavix_http_utility
} // namespace orvane
