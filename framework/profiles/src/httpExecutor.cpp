/*
 * Sends HTTP requests over one curl handle per executor and turns the outcome into a CError
 * instead of an exception. A request takes the executor's mutex, rebuilds the handle's options
 * from the settings, lets an optional hook adjust them, performs the transfer and moves the
 * collected body to the caller. During the transfer libcurl calls back into the static reader,
 * seeker and writer, which get the executor as their context pointer. The answer limit and the CA
 * bundle are shared by the whole process and read as a request is set up, so a change applies from
 * the next request on.
 */
#include "profiles/httpExecutor.h"

#include "httpLog.h"

#include <boost/format.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

namespace orvane {
namespace tavix_http_utility {
namespace v1_0 {

using device_handler::ORIGIN_HANDLER;
using device_handler::RTN_ACCESS_DENIED;
using device_handler::RTN_INTERNAL_ERROR;
using handler_impl::Curl_Throw;
using handler_impl::Curl_ThrowOnError;
using handler_impl::Http_ThrowOnError;
using handler_impl::TranslateError;

// Number of live executors, guarded by g_objectCountMutex. The step from 0 to 1 sets libcurl up
// for the process and the step back to 0 tears it down.
int CHttpExecutor::cs_obj_cnt = 0;

namespace {

// Constant-initialised, so it exists before any executor can be made.
std::mutex g_objectCountMutex;

// Guards g_caBundle, which is copied out under the lock so that a request works on its own string.
std::mutex g_caBundleMutex;
std::string g_caBundle;

const char kUnknownError[] = "Uknown http interface error.";

// Lets a unique_ptr own a header list, so the list is also freed when setting an option throws.
struct SSlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
typedef std::unique_ptr<curl_slist, SSlistFree> SlistPtr;

unsigned long nowMs() {
    return static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// Atomic because it can be changed while requests run on other threads. A request copies it into
// m_answerLimit once and keeps to that value until it ends.
std::atomic<std::size_t> g_answerLimit{CHttpExecutor::kDefaultAnswerLimit};

// Where the host of a URL's authority begins and the authority ends. The authority runs from
// authorityStart up to the first "/", "?" or "#"; the host follows its last "@", if any.
void authorityBounds(const std::string& url, std::string::size_type authorityStart,
                     std::string::size_type& hostStart, std::string::size_type& authorityEnd) {
    authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string::npos)
        authorityEnd = url.size();
    hostStart = authorityStart;
    // Searching backwards finds the last "@", so a password that holds one stays out of the host:
    // in "u:p@q@cam/x" the host starts at "cam".
    for (std::string::size_type i = authorityEnd; i > authorityStart; --i) {
        if (url[i - 1] == '@') {
            hostStart = i;
            break;
        }
    }
}

} // namespace

std::string RewriteUrlPort(const std::string& url, std::string::size_type authorityStart, unsigned short port) {
    const std::string portText = (boost::format(":%d") % port).str();
    std::string::size_type hostStart = 0;
    std::string::size_type authorityEnd = 0;
    authorityBounds(url, authorityStart, hostStart, authorityEnd);

    // The colons inside a bracketed IPv6 address are not port separators, so for "[fe80::1]:80"
    // the search starts behind the "]".
    std::string::size_type portSearch = hostStart;
    if (hostStart < authorityEnd && url[hostStart] == '[') {
        const std::string::size_type close = url.find(']', hostStart);
        if (close != std::string::npos && close < authorityEnd)
            portSearch = close + 1;
    }

    const std::string::size_type colon = url.find(':', portSearch);
    std::string result = url;
    if (colon != std::string::npos && colon < authorityEnd)
        result.replace(colon, authorityEnd - colon, portText);
    else
        result.insert(authorityEnd, portText);
    return result;
}

std::string LoggableUrl(const std::string& url) {
    // Without a scheme the whole front is the authority, as curl would read it.
    const std::string::size_type schemeEnd = url.find("://");
    const std::string::size_type authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    std::string::size_type hostStart = 0;
    std::string::size_type authorityEnd = 0;
    authorityBounds(url, authorityStart, hostStart, authorityEnd);
    return url.substr(0, authorityStart) + url.substr(hostStart);
}

// The result is null when no curl handle can be made, so callers must test it. The settings are
// stored on the executor and take effect when a request sets its options.
boost::shared_ptr<CHttpExecutor> CHttpExecutor::CreateHttpExecutor(const CHandlerAuth& settings,
                                                                   const std::string& host, int timeout) {
    boost::shared_ptr<CHttpExecutor> executor(new CHttpExecutor());
    if (executor->Initialize() != CURLE_OK)
        return boost::shared_ptr<CHttpExecutor>();
    executor->m_timeout = timeout;
    executor->m_host = host;
    executor->m_settings = settings;
    return executor;
}

// The count changes under the same lock as the global setup, so a second executor made at the same
// moment cannot use libcurl before it is ready.
CHttpExecutor::CHttpExecutor() {
    std::lock_guard<std::mutex> lock(g_objectCountMutex);
    if (cs_obj_cnt == 0)
        curl_global_init(CURL_GLOBAL_ALL);
    ++cs_obj_cnt;
}

CHttpExecutor::~CHttpExecutor() {
    // The handle has to go before the global cleanup, which must not run while a handle still
    // exists.
    if (m_curl)
        curl_easy_cleanup(m_curl);
    std::lock_guard<std::mutex> lock(g_objectCountMutex);
    if (--cs_obj_cnt == 0)
        curl_global_cleanup();
}

// Makes the handle on the first call and keeps it afterwards, so a repeated call does not leak
// one.
CURLcode CHttpExecutor::Initialize() {
    boost::mutex::scoped_lock lock(m_requestMutex);
    if (!m_curl)
        m_curl = curl_easy_init();
    if (!m_curl)
        return CURLE_FAILED_INIT;
    // Without this libcurl may use signals for name lookup timeouts, which does not work in a
    // program with several threads.
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_TCP_NODELAY, 1L);
    return CURLE_OK;
}

// Prepares the handle for one request. The caller must hold m_requestMutex, since this resets the
// handle and the answer state that the writer fills. Errors come back as a code or are thrown by
// setopt_throw; callers handle both by wrapping the call in Curl_ThrowOnError inside a try block.
CURLcode CHttpExecutor::SetCommonOption(const std::string& url) {
    if (!m_curl)
        return CURLE_FAILED_INIT;
    m_response.clear();
    m_answerTruncated = false;
    m_answerLimit = GetAnswerLimit();
    // The reset drops what an earlier request left behind, such as a custom method, upload mode or
    // a pointer to a freed header list. It also drops the two options from Initialize, so they are
    // set again here.
    curl_easy_reset(m_curl);
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_TCP_NODELAY, 1L);

    // Credentials travel only through these options, never in the URL; a user name may hold ":".
    const std::string userName = m_settings.getUserName();
    const std::string password = m_settings.getPassword();
    // libcurl copies string options, so these local strings need not outlive this method.
    setopt_throw(CURLOPT_USERNAME, userName.c_str());
    setopt_throw(CURLOPT_PASSWORD, password.c_str());

    const std::string::size_type schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return CURLE_URL_MALFORMAT;

    setopt_throw(CURLOPT_HTTPAUTH, m_settings.getAuthType());
    // A URL from a file or a device must never reach local files or other protocols.
    setopt_throw(CURLOPT_PROTOCOLS_STR, "http,https");

    // The port from the settings replaces whatever port the URL carries; the 3 skips "://".
    std::string target = RewriteUrlPort(url, schemeEnd + 3, m_settings.getPort());

    // The highest level forces https whatever scheme the URL names. The scheme is replaced after
    // the port because the port step relies on offsets into the original URL, while schemeEnd
    // still fits as the text before it is unchanged.
    if (m_settings.getSecure() == CHandlerAuth::HIGH) {
        target.replace(0, schemeEnd, "https");
        setopt_throw(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        setopt_throw(CURLOPT_SSL_VERIFYPEER, 1L);
        // With 2 the certificate must also carry the host name that was asked for.
        setopt_throw(CURLOPT_SSL_VERIFYHOST, 2L);
        const std::string caBundle = GetCaBundle();
        if (!caBundle.empty())
            setopt_throw(CURLOPT_CAINFO, caBundle.c_str());
        // Without a list of the profile's the TLS library's own defaults apply.
        const std::string cipher = m_settings.getHttpsCipher();
        if (!cipher.empty())
            setopt_throw(CURLOPT_SSL_CIPHER_LIST, cipher.c_str());
    }

    setopt_throw(CURLOPT_URL, target.c_str());
    setopt_throw(CURLOPT_WRITEFUNCTION, &CHttpExecutor::HttpWriter);
    setopt_throw(CURLOPT_WRITEDATA, static_cast<void*>(this));
    // Refused up front when the answer announces its length; HttpWriter stops the others.
    setopt_throw(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_answerLimit));
    // The timeout is in seconds and covers the whole transfer, not just the connection; libcurl
    // takes 0 as no limit.
    setopt_throw(CURLOPT_TIMEOUT, static_cast<long>(m_timeout));
    return CURLE_OK;
}

CError CHttpExecutor::HttpGet(const std::string& url, std::string& response, std::string& contentType) {
    try {
        boost::mutex::scoped_lock lock(m_requestMutex);
        Curl_ThrowOnError(SetCommonOption(url));
        // The hook runs after the common options, so it can override them. An error it returns
        // ends the request before anything is sent.
        if (m_optFunc)
            Curl_ThrowOnError(m_optFunc(m_curl, HTTP_METHOD_GET));
        const CURLcode performed = curl_easy_perform(m_curl);
        // This test must come before the general error check. An answer that HttpWriter cut off
        // arrives as CURLE_WRITE_ERROR and would otherwise be reported as a plain write failure.
        if (answerTooLarge(performed)) {
            response.clear();
            return answerTooLargeError();
        }
        Curl_ThrowOnError(performed);

        long offered = 0;
        curl_easy_getinfo(m_curl, CURLINFO_HTTPAUTH_AVAIL, &offered);
        // A mask of 0 means the server sent no challenge, so the configured methods are noted
        // instead.
        m_lastAuthType = offered != 0 ? offered : m_settings.getAuthType();

        long status = 0;
        Curl_ThrowOnError(curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status));
        // The text belongs to the handle and is valid until its next use, so it is copied below.
        // It stays null when the answer has no Content-Type.
        const char* type = nullptr;
        Curl_ThrowOnError(curl_easy_getinfo(m_curl, CURLINFO_CONTENT_TYPE, &type));
        try {
            contentType = type ? type : "";
            response = std::move(m_response);
            // A moved-from string has an unspecified value; clearing makes it empty for certain.
            m_response.clear();
        } catch (...) {
            response = "Unexpected binary data";
            Curl_Throw(CURLE_WRITE_ERROR);
        }
        // The status is judged after the body was handed over, so the caller also gets the text of
        // an error answer.
        Http_ThrowOnError(static_cast<handler_impl::HttpStatus>(status));
        return CError::Success();
    } catch (const boost::system::system_error& e) {
        return TranslateError(e.code());
    } catch (...) {
        return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, kUnknownError);
    }
}

CError CHttpExecutor::HttpGet(const std::string& url, std::string& response) {
    std::string contentType;
    return HttpGet(url, response, contentType);
}

CError CHttpExecutor::HttpGet(const STavixUrl& url, std::string& response, std::string& contentType) {
    if (url.base.empty())
        return CError(RTN_ACCESS_DENIED, ORIGIN_HANDLER, "invalid NULL request !");
    // Building the text of the URL can throw too, so it happens inside the try block.
    try {
        return HttpGet(url.ToString(m_host), response, contentType);
    } catch (...) {
        return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, kUnknownError);
    }
}

CError CHttpExecutor::HttpPost(const std::string& url, const std::string& body, std::string& response) {
    return sendBody(UPLOAD_POST, url, body, response);
}

CError CHttpExecutor::HttpPut(const std::string& url, const std::string& body, std::string& response) {
    return sendBody(UPLOAD_PUT, url, body, response);
}

CError CHttpExecutor::HttpDelete(const std::string& url, const std::string& body, std::string& response) {
    return sendBody(UPLOAD_DELETE, url, body, response);
}

// Common path of POST, PUT and DELETE; the kind selects the curl options and whether the fixed
// headers are sent. The outcome is logged along with the time taken, except when an exception
// other than a system_error ends the request.
CError CHttpExecutor::sendBody(EUpload kind, const std::string& url, const std::string& body,
                               std::string& response) {
    const unsigned long start = nowMs();
    try {
        // The handle stores just a pointer to this list, so the list has to live until the
        // transfer is over.
        SlistPtr headers;
        boost::mutex::scoped_lock lock(m_requestMutex);
        Curl_ThrowOnError(SetCommonOption(url));

        HTTP_METHOD method = HTTP_METHOD_GET;
        switch (kind) {
        case UPLOAD_POST:
            method = HTTP_METHOD_POST;
            setopt_throw(CURLOPT_POST, 1L);
            // libcurl does not copy this body, which is fine because the caller's string outlives
            // the transfer. The explicit size below lets the body contain zero bytes.
            setopt_throw(CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 0L);
            setopt_throw(CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
            break;
        case UPLOAD_PUT:
            method = HTTP_METHOD_PUT;
            // CURLOPT_UPLOAD is the same PUT on the wire as the deprecated CURLOPT_PUT.
            setopt_throw(CURLOPT_UPLOAD, 1L);
            // HttpReader sees nothing but the executor, so the body is kept in a member, with
            // m_requestSent as the offset of the next byte to send.
            m_requestBody = body;
            m_requestSent = 0;
            setopt_throw(CURLOPT_READDATA, static_cast<void*>(this));
            setopt_throw(CURLOPT_READFUNCTION, &CHttpExecutor::HttpReader);
            // A challenged PUT (Digest, or any method before the first challenge) is sent twice.
            setopt_throw(CURLOPT_SEEKDATA, static_cast<void*>(this));
            setopt_throw(CURLOPT_SEEKFUNCTION, &CHttpExecutor::HttpSeeker);
            curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 0L);
            // A known size lets libcurl announce the length instead of sending the body in chunks.
            setopt_throw(CURLOPT_INFILESIZE, static_cast<long>(body.size()));
            break;
        case UPLOAD_DELETE:
            setopt_throw(CURLOPT_CUSTOMREQUEST, "DELETE");
            m_requestBody = body;
            m_requestSent = 0;
            setopt_throw(CURLOPT_READDATA, static_cast<void*>(this));
            setopt_throw(CURLOPT_READFUNCTION, &CHttpExecutor::HttpReader);
            break;
        }

        if (kind != UPLOAD_DELETE) {
            static const char* const kHeaders[] = {
                "Content-Type: application/xml", "Connection: keep-alive", "Cache-Control: no-cache",
                "Pragma: no-cache", "User-Agent: Mozilla/4.0 (Windows XP 5.1) Java/1.6.0_16",
            };
            for (const char* header : kHeaders) {
                // Once the list has an entry, append returns the same head again. The pointer must
                // be released before the reset, or the reset would free the very list it is to
                // keep. On failure append returns null and the old list still belongs to headers.
                curl_slist* grown = curl_slist_append(headers.get(), header);
                if (!grown)
                    throw std::bad_alloc();
                headers.release();
                headers.reset(grown);
            }
            setopt_throw(CURLOPT_HTTPHEADER, headers.get());
        }

        if (m_optFunc)
            Curl_ThrowOnError(m_optFunc(m_curl, method));

        const CURLcode result = curl_easy_perform(m_curl);
        if (answerTooLarge(result)) {
            response.clear();
            const CError error = answerTooLargeError();
            TAVIX_HTTP_LOG("[URL, cost-time=%lums]%s, Error:%s", nowMs() - start, LoggableUrl(url).c_str(),
                           error.getDetails().c_str());
            return error;
        }
        // A failed transfer leaves the mask of the last completed one in place.
        if (result == CURLE_OK) {
            long offered = 0;
            curl_easy_getinfo(m_curl, CURLINFO_HTTPAUTH_AVAIL, &offered);
            m_lastAuthType = offered;
        }
        Curl_ThrowOnError(result);

        long status = 0;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
        // As in HttpGet, the body reaches the caller before an error status is thrown.
        response = std::move(m_response);
        m_response.clear();
        headers.reset();
        Http_ThrowOnError(static_cast<handler_impl::HttpStatus>(status));

        TAVIX_HTTP_LOG("[URL, cost-time=%lums]%s, return:%.*s", nowMs() - start, LoggableUrl(url).c_str(),
                       kLoggedBodyLimit, response.c_str());
        return CError::Success();
    } catch (const boost::system::system_error& e) {
        TAVIX_HTTP_LOG("[URL, cost-time=%lums]%s, Error:%s", nowMs() - start, LoggableUrl(url).c_str(),
                       e.code().message().c_str());
        return TranslateError(e.code());
    } catch (...) {
        return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, kUnknownError);
    }
}

// An answer can be too large in two ways: HttpWriter stopped it on the way, or libcurl refused it
// because of its announced length.
bool CHttpExecutor::answerTooLarge(CURLcode result) const {
    return m_answerTruncated || result == CURLE_FILESIZE_EXCEEDED;
}

// Quotes the limit this request ran under, not the shared one, which may have changed since.
CError CHttpExecutor::answerTooLargeError() const {
    return CError(device_handler::RTN_LIMIT_EXCEEDED, device_handler::ORIGIN_DEVICE,
                  (boost::format("The device's answer exceeds the limit of %u bytes.") % m_answerLimit).str());
}

void CHttpExecutor::setAuthentication(const CHandlerAuth& settings) { m_settings = settings; }

// Waits for a running request to finish; the new value counts from the next one.
void CHttpExecutor::SetTimeout(int seconds) {
    boost::mutex::scoped_lock lock(m_requestMutex);
    m_timeout = seconds;
}

void CHttpExecutor::SetHttpOptFunc(const HttpOptFunc& function) {
    boost::mutex::scoped_lock lock(m_requestMutex);
    m_optFunc = function;
}

long CHttpExecutor::getLastSecussedAuthType() const { return m_lastAuthType; }

const char* CHttpExecutor::GetLastError(int code) { return curl_easy_strerror(static_cast<CURLcode>(code)); }

// Read for requests at the highest security level. An empty path leaves libcurl's own choice of
// certificates in place.
void CHttpExecutor::SetCaBundle(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_caBundleMutex);
    g_caBundle = path;
}

std::string CHttpExecutor::GetCaBundle() {
    std::lock_guard<std::mutex> lock(g_caBundleMutex);
    return g_caBundle;
}

void CHttpExecutor::SetAnswerLimit(std::size_t bytes) { g_answerLimit = bytes; }

std::size_t CHttpExecutor::GetAnswerLimit() { return g_answerLimit; }

// Gives libcurl the next piece of the body, and 0 at the end, which tells it the body is complete.
// A body of 100 bytes with room for 64 goes out as 64, 36 and 0.
size_t CHttpExecutor::HttpReader(char* destination, size_t size, size_t count, void* executor) {
    CHttpExecutor* self = static_cast<CHttpExecutor*>(executor);
    const size_t n = std::min(self->m_requestBody.size() - self->m_requestSent, size * count);
    std::memcpy(destination, self->m_requestBody.data() + self->m_requestSent, n);
    self->m_requestSent += n;
    return n;
}

int CHttpExecutor::HttpSeeker(void* executor, curl_off_t offset, int origin) {
    CHttpExecutor* self = static_cast<CHttpExecutor*>(executor);
    // Positions count from the start of the body. An offset equal to its size is valid and leaves
    // nothing to read.
    if (origin != SEEK_SET || offset < 0 || static_cast<std::string::size_type>(offset) > self->m_requestBody.size())
        return CURL_SEEKFUNC_CANTSEEK;
    self->m_requestSent = static_cast<std::string::size_type>(offset);
    return CURL_SEEKFUNC_OK;
}

size_t CHttpExecutor::HttpWriter(char* data, size_t size, size_t count, void* executor) {
    const size_t n = size * count;
    CHttpExecutor* self = static_cast<CHttpExecutor*>(executor);
    // The test compares with the room left rather than adding sizes, which could overflow, and the
    // min keeps the subtraction from wrapping below zero. With a limit of 100 and 90 bytes held,
    // 10 more are taken and 11 are refused.
    if (n > self->m_answerLimit - std::min(self->m_answerLimit, self->m_response.size())) {
        // Anything but the offered count makes libcurl stop with CURLE_WRITE_ERROR.
        self->m_answerTruncated = true;
        self->m_response.clear();
        return 0;
    }
    // No exception may pass through libcurl's C code. A count that differs from n, here n - 1,
    // makes it stop the transfer instead.
    try {
        self->m_response.append(data, n);
        return n;
    } catch (...) {
        TAVIX_HTTP_LOG("[%s]CORE::Catch string assign issue, data size=%d", "HttpWriter", static_cast<int>(n));
        return n == 0 ? 0 : n - 1;
    }
}

} // namespace v1_0
} // namespace tavix_http_utility
} // namespace orvane
