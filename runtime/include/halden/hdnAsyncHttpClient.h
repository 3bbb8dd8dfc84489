// An asynchronous HTTP client for one server: GET, PUT and POST by path, one transfer at a time,
// each result delivered to the transfer's callback as a boost error code ("HTTP" with the status
// when the server answered, "curl_handle" for a transport failure, "AsyncHttpClient" for a
// cancelled or refused transfer). Tell success from failure with IsError.
#pragma once

#include "halden/hdnAsio.h"
#include "halden/hdnCurl.h"

#include <boost/cstdint.hpp>
#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/variant.hpp>
#include <curl/curl.h>

#include <condition_variable>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane {
namespace handler_impl {

// Fixed underlying type: a value other than the two is representable (and named "<invalid>").
enum HttpConnectType : int { HTTP_CONNECT_HTTP = 0, HTTP_CONNECT_HTTPS = 1 };

struct SHttpConnectParams {
    SHttpConnectParams(HttpConnectType type, const char* host);

    // "http", "https", or "<invalid>".
    std::string getUriScheme() const;
    // The server's URI with user name and password (percent-encoded) in its authority: a
    // secret, for curl only. Log the stream form, which leaves the password out.
    std::string getUri() const;

    HttpConnectType type;
    std::string host;
    boost::optional<boost::uint16_t> port;
    std::string username;
    std::string password;
};

std::ostream& operator<<(std::ostream& os, const SHttpConnectParams& params);

struct SCurlOption {
    typedef boost::variant<long, long long, std::string, void*> Value;

    SCurlOption(CURLoption option, const Value& value) : option(option), value(value) {}

    CURLoption option;
    Value value;
};

class CHttpOptions {
public:
    CHttpOptions() {}
    CHttpOptions(const SCurlOption& option) : m_options(1, option) {}
    CHttpOptions(const SCurlOption* begin, const SCurlOption* end) : m_options(begin, end) {}
    CHttpOptions(const std::vector<SCurlOption>& options) : m_options(options) {}

    void append(const CHttpOptions& other) {
        m_options.insert(m_options.end(), other.m_options.begin(), other.m_options.end());
    }
    bool empty() const { return m_options.empty(); }
    std::vector<SCurlOption> getCurlOpts() const { return m_options; }

private:
    std::vector<SCurlOption> m_options;
};

// A static upload body, sent in place: the caller's bytes must outlive the transfer.
struct SHttpUploadData {
    SHttpUploadData(const char* begin, const char* end) : cursor(begin), end(end) {}

    static size_t Curl_Consume(void* buffer, size_t size, size_t count, void* record);

    const char* cursor;
    const char* end;
};

typedef boost::function<void(const boost::system::error_code&)> HttpCallback;
typedef boost::function<size_t(char*, unsigned long)> HttpFillFunction;

struct SHttpXfer {
    SHttpXfer(const std::string& path, const CHttpOptions& options, const HttpCallback& callback);
    virtual ~SHttpXfer() {}
    virtual void setup(CCurlClient* client) = 0;
    virtual void cleanup() {}
    virtual std::string* getOutputBuffer() { return nullptr; }
    void callback(const boost::system::error_code& code) { m_callback(code); }

    std::string path;
    CHttpOptions options;
    HttpCallback m_callback;
    CCurlClient* client;
    unsigned long number;
    // The options as handed to curl, kept for the transfer's life: curl keeps some pointers.
    std::vector<SCurlOption> appliedOptions;
};

struct SHttpGet : SHttpXfer {
    SHttpGet(const std::string& path, std::string& output, const HttpCallback& callback, const CHttpOptions& options);
    void setup(CCurlClient* client) override;
    std::string* getOutputBuffer() override { return output; }

    std::string* output;
};

struct SHttpPost : SHttpXfer {
    SHttpPost(const std::string& path, const char* begin, const char* end, std::string& output,
              const HttpCallback& callback, const CHttpOptions& options);
    void setup(CCurlClient* client) override;
    void cleanup() override;
    std::string* getOutputBuffer() override { return output; }

    SHttpUploadData body;
    std::string* output;
};

struct SStaticHttpPut : SHttpXfer {
    SStaticHttpPut(const std::string& path, const char* begin, const char* end, const HttpCallback& callback,
                   const CHttpOptions& options);
    void setup(CCurlClient* client) override;
    void cleanup() override;

    SHttpUploadData body;
};

struct SFuncHttpPut : SHttpXfer {
    SFuncHttpPut(const std::string& path, unsigned long size, const HttpFillFunction& fill,
                 const HttpCallback& callback, const CHttpOptions& options);
    void setup(CCurlClient* client) override;
    void cleanup() override;

    static size_t FillWrapper(void* buffer, size_t size, size_t count, void* fill);

    unsigned long size;
    HttpFillFunction fill;
};

size_t Curl_String_Append(void* data, size_t size, size_t count, void* target);
void CurlClient_Setopt_throw(CCurlClient* client, const SCurlOption& option);
void CurlClient_Setopts_throw(CCurlClient* client, const std::vector<SCurlOption>& options);

class IAsyncHttpImpl {
public:
    IAsyncHttpImpl(const boost::shared_ptr<CAsioService>& service, const SHttpConnectParams& params,
                   const CHttpOptions& defaults);
    virtual ~IAsyncHttpImpl() {}
    virtual void cancel(unsigned int number) = 0;
    virtual void cancelAll() = 0;
    virtual unsigned long queueXfer(const boost::shared_ptr<SHttpXfer>& xfer) = 0;

protected:
    void curl_reset(CCurlClient* client);
    void curl_setUri(CCurlClient* client, const std::string& path);
    void curl_setOutputBuffer(CCurlClient* client, std::string* target);

    CHttpOptions m_defaults;
    std::vector<SCurlOption> m_defaultOpts;
    std::string m_baseUri;
    boost::optional<boost::uint16_t> m_port;
    std::string m_credentials;
    boost::shared_ptr<CAsioService> m_service;
    boost::mutex m_mutex;
    bool m_shuttingDown;
};

struct SHttpConnection {
    explicit SHttpConnection(const boost::shared_ptr<CAsioService>& service);

    std::unique_ptr<CAsioCurl> curl;
    boost::shared_ptr<CCurlClient> client;
};

class CSingleHttpImpl : public IAsyncHttpImpl {
public:
    CSingleHttpImpl(const boost::shared_ptr<CAsioService>& service, const SHttpConnectParams& params,
                    const CHttpOptions& defaults);
    ~CSingleHttpImpl() override;

    void cancel(unsigned int number) override;
    void cancelAll() override;
    unsigned long queueXfer(const boost::shared_ptr<SHttpXfer>& xfer) override;

private:
    // Work queued on the curl strand enters through the gate; the destructor closes it and waits
    // for work inside, so that nothing queued touches the client once it is torn down. The gate
    // outlives the client for work still queued.
    struct SGate {
        std::mutex mutex;
        std::condition_variable left;
        bool closed = false;
        int inside = 0;
    };
    class CGateEntry;

    void postGated(const boost::function<void()>& work);
    void activate();
    void callback_curl(boost::optional<CURLcode> result);
    void callback(const boost::system::error_code& code, bool ranToEnd);
    void teardown();

    SHttpConnection m_connection;
    boost::shared_ptr<SHttpXfer> m_current;
    // The number the next transfer gets, kept here under the mutex so that the number handed to
    // the caller is the one its transfer runs and cancels under.
    unsigned long m_nextXfer;
    boost::shared_ptr<SGate> m_gate;
    // Why the multi refused the current transfer; reported in place of "cancelled".
    boost::optional<boost::system::error_code> m_activateError;
};

class IAsyncHttpClient {
public:
    typedef boost::optional<boost::function<void(char*, unsigned long)>> Unused;

    virtual ~IAsyncHttpClient() {}
    virtual void cancel(unsigned int number) = 0;
    virtual void cancelAll() = 0;
    virtual unsigned int get(const std::string& path, std::string& output, const HttpCallback& callback,
                             const CHttpOptions& options = CHttpOptions()) = 0;
    virtual unsigned int put(const std::string& path, const char* begin, const char* end,
                             const HttpCallback& callback, const CHttpOptions& options = CHttpOptions()) = 0;
    virtual unsigned int put(const std::string& path, unsigned long size, const HttpFillFunction& fill,
                             const HttpCallback& callback, const CHttpOptions& options = CHttpOptions()) = 0;
    virtual unsigned int post(const std::string& path, const char* begin, const char* end, std::string& output,
                              const HttpCallback& callback, const CHttpOptions& options = CHttpOptions()) = 0;

    // The caller deletes the client; deleting it cancels a running or queued transfer (its
    // callback gets "Canceled by caller", on the deleting thread) and returns once nothing of the
    // client runs any more. It never waits for a worker to become free.
    static IAsyncHttpClient* Create(const boost::shared_ptr<CAsioService>& service, const SHttpConnectParams& params,
                                    const CHttpOptions& defaults = CHttpOptions(), const Unused& unused = Unused());
};

class CAsyncHttpClient : public IAsyncHttpClient {
public:
    explicit CAsyncHttpClient(std::unique_ptr<IAsyncHttpImpl> impl) : m_impl(std::move(impl)) {}
    ~CAsyncHttpClient() override {}

    void cancel(unsigned int number) override;
    void cancelAll() override;
    unsigned int get(const std::string& path, std::string& output, const HttpCallback& callback,
                     const CHttpOptions& options = CHttpOptions()) override;
    unsigned int put(const std::string& path, const char* begin, const char* end, const HttpCallback& callback,
                     const CHttpOptions& options = CHttpOptions()) override;
    unsigned int put(const std::string& path, unsigned long size, const HttpFillFunction& fill,
                     const HttpCallback& callback, const CHttpOptions& options = CHttpOptions()) override;
    unsigned int post(const std::string& path, const char* begin, const char* end, std::string& output,
                      const HttpCallback& callback, const CHttpOptions& options = CHttpOptions()) override;

private:
    std::unique_ptr<IAsyncHttpImpl> m_impl;
};

} // namespace handler_impl
} // namespace orvane
