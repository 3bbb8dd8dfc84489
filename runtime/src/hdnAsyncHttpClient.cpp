/*
 * Runs HTTP GET, PUT and POST transfers through libcurl, one at a time per client, and reports
 * each result through a callback. A request becomes an SHttpXfer object; queueXfer() configures
 * the shared curl handle from it and posts the activation, and the curl result comes back through
 * callback_curl() to callback(), which restores the handle and then calls the user. m_mutex guards
 * m_current and the connection pointers, while the gate keeps queued work, which holds a bare
 * pointer to the client, from running once destruction has begun. Destruction closes the gate
 * first, then stops the driver, then ends whatever transfer is left.
 */
#include "halden/hdnAsyncHttpClient.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstring>
#include <ostream>

namespace orvane {
namespace handler_impl {

namespace {

boost::system::error_code AhcCode(int value) { return boost::system::error_code(value, CAsyncHttpCategory::instance); }

std::string Escape(const std::string& text) { return UriEncode(text.data(), text.data() + text.size()); }

// Picks the argument type for curl from the type held in the option's variant. curl_easy_setopt is
// variadic and reads its argument by option, so a long long has to go in as curl_off_t and a
// string as a C pointer.
struct SetoptVisitor : boost::static_visitor<void> {
    SetoptVisitor(CCurlClient* client, CURLoption option) : client(client), option(option) {}
    void operator()(long value) const { client->setopt_throw(option, value); }
    void operator()(long long value) const { client->setopt_throw(option, static_cast<curl_off_t>(value)); }
    void operator()(const std::string& value) const { client->setopt_throw(option, value.c_str()); }
    void operator()(void* value) const { client->setopt_throw(option, value); }

    CCurlClient* client;
    CURLoption option;
};

} // namespace

SHttpConnectParams::SHttpConnectParams(HttpConnectType type, const char* host) : type(type), host(host ? host : "") {}

// An unknown type gives a text rather than an exception, and the constructor of IAsyncHttpImpl
// puts that text into its base URI as it stands.
std::string SHttpConnectParams::getUriScheme() const {
    switch (type) {
    case HTTP_CONNECT_HTTP: return "http";
    case HTTP_CONNECT_HTTPS: return "https";
    default: return "<invalid>";
    }
}

std::string SHttpConnectParams::getUri() const {
    std::string uri = getUriScheme() + "://";
    if (!username.empty())
        uri += Escape(username) + ":" + Escape(password) + "@";
    uri += host;
    if (port)
        uri += ":" + std::to_string(*port);
    return uri;
}

std::ostream& operator<<(std::ostream& os, const SHttpConnectParams& params) {
    os << params.getUriScheme() << "://";
    if (!params.username.empty())
        os << Escape(params.username) << "@";
    os << params.host;
    if (params.port)
        os << ":" << *params.port;
    return os;
}

// Read callback for bodies held in memory; record must point to an SHttpUploadData. With 10 bytes
// left and room for 4, successive calls return 4, 4, 2 and then 0, which curl takes as the end of
// the body.
size_t SHttpUploadData::Curl_Consume(void* buffer, size_t size, size_t count, void* record) {
    SHttpUploadData* data = static_cast<SHttpUploadData*>(record);
    if (!data)
        return CURL_READFUNC_ABORT;
    size_t n = std::min(static_cast<size_t>(data->end - data->cursor), size * count);
    if (n)
        std::memcpy(buffer, data->cursor, n);
    data->cursor += n;
    return n;
}

// Read callback for bodies produced on demand. The function's return value goes to curl unchanged,
// so 0 ends the body; a missing or empty function aborts the transfer instead of sending an empty
// body.
size_t SFuncHttpPut::FillWrapper(void* buffer, size_t size, size_t count, void* fill) {
    HttpFillFunction* f = static_cast<HttpFillFunction*>(fill);
    if (!f || f->empty())
        return CURL_READFUNC_ABORT;
    return (*f)(static_cast<char*>(buffer), size * count);
}

// Without a target the data is dropped, yet the full size is still returned, because curl fails a
// transfer whose write callback reports fewer bytes than it was given.
size_t Curl_String_Append(void* data, size_t size, size_t count, void* target) {
    if (target)
        static_cast<std::string*>(target)->append(static_cast<const char*>(data), size * count);
    return size * count;
}

void CurlClient_Setopt_throw(CCurlClient* client, const SCurlOption& option) {
    boost::apply_visitor(SetoptVisitor(client, option.option), option.value);
}

void CurlClient_Setopts_throw(CCurlClient* client, const std::vector<SCurlOption>& options) {
    for (const SCurlOption& option : options)
        CurlClient_Setopt_throw(client, option);
}

// The client pointer stays null until setup() has reached its last line.
// CSingleHttpImpl::callback() relies on that to tell a finished setup from one that broke off
// half-way.
SHttpXfer::SHttpXfer(const std::string& path, const CHttpOptions& options, const HttpCallback& callback)
    : path(path), options(options), m_callback(callback), client(nullptr), number(CCurlClient::GetBadXferNum()) {}

// Keeps the address of the caller's string, so the string must outlive the transfer.
SHttpGet::SHttpGet(const std::string& path, std::string& output, const HttpCallback& callback,
                   const CHttpOptions& options)
    : SHttpXfer(path, options, callback), output(&output) {}

// CURLOPT_HTTPGET also switches off upload mode. That matters after a put, whose cleanup() leaves
// CURLOPT_UPLOAD set on the shared handle.
void SHttpGet::setup(CCurlClient* c) {
    c->setopt_throw(CURLOPT_HTTPGET, 1L);
    client = c;
}

SHttpPost::SHttpPost(const std::string& path, const char* begin, const char* end, std::string& output,
                     const HttpCallback& callback, const CHttpOptions& options)
    : SHttpXfer(path, options, callback), body(begin, end), output(&output) {}

// HTTPGET goes first to clear an upload mode left by an earlier put, then POST selects the method.
// No CURLOPT_POSTFIELDS is set here, so curl fetches the body through the read callback, from the
// record given as READDATA.
void SHttpPost::setup(CCurlClient* c) {
    c->setopt_throw(CURLOPT_HTTPGET, 1L);
    c->setopt_throw(CURLOPT_POST, 1L);
    c->setopt_throw(CURLOPT_READDATA, static_cast<void*>(&body));
    c->setopt_throw(CURLOPT_POSTFIELDSIZE, static_cast<long>(body.end - body.cursor));
    client = c;
}

// Takes the pointer to this transfer's body off the handle, which outlives the transfer, and puts
// the size back to -1, curl's value for unknown.
void SHttpPost::cleanup() {
    client->setopt_throw(CURLOPT_READDATA, static_cast<void*>(nullptr));
    client->setopt_throw(CURLOPT_POSTFIELDSIZE, -1L);
}

SStaticHttpPut::SStaticHttpPut(const std::string& path, const char* begin, const char* end,
                               const HttpCallback& callback, const CHttpOptions& options)
    : SHttpXfer(path, options, callback), body(begin, end) {}

// Sets no read function: it depends on Curl_Consume being installed by curl_reset() and put back
// by SFuncHttpPut::cleanup().
void SStaticHttpPut::setup(CCurlClient* c) {
    c->setopt_throw(CURLOPT_UPLOAD, 1L);
    c->setopt_throw(CURLOPT_READDATA, static_cast<void*>(&body));
    c->setopt_throw(CURLOPT_INFILESIZE, static_cast<long>(body.end - body.cursor));
    client = c;
}

void SStaticHttpPut::cleanup() {
    client->setopt_throw(CURLOPT_READDATA, static_cast<void*>(nullptr));
    client->setopt_throw(CURLOPT_INFILESIZE, -1L);
}

SFuncHttpPut::SFuncHttpPut(const std::string& path, unsigned long size, const HttpFillFunction& fill,
                           const HttpCallback& callback, const CHttpOptions& options)
    : SHttpXfer(path, options, callback), size(size), fill(fill) {}

// Function and data are changed as a pair, as FillWrapper casts READDATA to HttpFillFunction while
// the default Curl_Consume casts it to SHttpUploadData.
void SFuncHttpPut::setup(CCurlClient* c) {
    c->setopt_throw(CURLOPT_UPLOAD, 1L);
    c->setopt_throw(CURLOPT_READFUNCTION, &SFuncHttpPut::FillWrapper);
    c->setopt_throw(CURLOPT_READDATA, static_cast<void*>(&fill));
    c->setopt_throw(CURLOPT_INFILESIZE, static_cast<long>(size));
    client = c;
}

// The default read function must come back here, since the next post or static put replaces only
// READDATA and would otherwise have its body record called as a fill function.
void SFuncHttpPut::cleanup() {
    client->setopt_throw(CURLOPT_READFUNCTION, &SHttpUploadData::Curl_Consume);
    client->setopt_throw(CURLOPT_READDATA, static_cast<void*>(nullptr));
    client->setopt_throw(CURLOPT_INFILESIZE, -1L);
}

// The base URI leaves the port out; curl_reset() passes it on separately. The credentials are
// joined unescaped, as CURLOPT_USERPWD takes plain text and not a part of a URI.
IAsyncHttpImpl::IAsyncHttpImpl(const boost::shared_ptr<CAsioService>& service, const SHttpConnectParams& params,
                               const CHttpOptions& defaults)
    : m_defaults(defaults),
      m_defaultOpts(defaults.getCurlOpts()),
      m_baseUri(params.getUriScheme() + "://" + params.host),
      m_port(params.port),
      m_credentials(params.username + ":" + params.password),
      m_service(service),
      m_shuttingDown(false) {}

// Only sets options and clears none, so a caller that wants a clean handle calls curl_easy_reset()
// first. The defaults go in before the port, credentials and callbacks, which therefore win over a
// default for the same option. NOSIGNAL keeps curl from using signals, which do not suit a process
// with several threads.
void IAsyncHttpImpl::curl_reset(CCurlClient* client) {
    CurlClient_Setopts_throw(client, m_defaultOpts);
    if (m_port)
        client->setopt_throw(CURLOPT_PORT, static_cast<long>(*m_port));
    client->setopt_throw(CURLOPT_USERPWD, m_credentials.c_str());
    client->setopt_throw(CURLOPT_READFUNCTION, &SHttpUploadData::Curl_Consume);
    client->setopt_throw(CURLOPT_WRITEFUNCTION, &Curl_String_Append);
    client->setopt_throw(CURLOPT_NOSIGNAL, 1L);
}

void IAsyncHttpImpl::curl_setUri(CCurlClient* client, const std::string& path) {
    client->setopt_throw(CURLOPT_URL, (m_baseUri + path).c_str());
}

void IAsyncHttpImpl::curl_setOutputBuffer(CCurlClient* client, std::string* target) {
    client->setopt_throw(CURLOPT_WRITEDATA, static_cast<void*>(target));
}

// The client is built on the multi of curl, so curl has to be declared before client in the class.
SHttpConnection::SHttpConnection(const boost::shared_ptr<CAsioService>& service)
    : curl(new CAsioCurl(service)), client(new CCurlClient(GetCurlGlobals(), curl->getMulti())) {}

// Admits one piece of queued work while the gate is open; the destructor waits for it to leave.
class CSingleHttpImpl::CGateEntry {
public:
    // The check and the count happen under one lock, so work is either refused or already counted
    // when the destructor starts to wait. The outcome is remembered in m_entered so that only
    // counted work is subtracted again.
    explicit CGateEntry(const boost::shared_ptr<SGate>& gate) : m_gate(gate) {
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        m_entered = !m_gate->closed;
        if (m_entered)
            ++m_gate->inside;
    }
    ~CGateEntry() {
        if (!m_entered)
            return;
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        if (--m_gate->inside == 0)
            m_gate->left.notify_all();
    }
    CGateEntry(const CGateEntry&) = delete;
    CGateEntry& operator=(const CGateEntry&) = delete;
    explicit operator bool() const { return m_entered; }

private:
    // Held for the work's whole run: the client (and its own hold) may go inside it.
    boost::shared_ptr<SGate> m_gate;
    bool m_entered;
};

CSingleHttpImpl::CSingleHttpImpl(const boost::shared_ptr<CAsioService>& service, const SHttpConnectParams& params,
                                 const CHttpOptions& defaults)
    : IAsyncHttpImpl(service, params, defaults),
      m_connection(service),
      m_nextXfer(0),
      m_gate(boost::make_shared<SGate>()) {
    curl_reset(m_connection.client.get());
}

CSingleHttpImpl::~CSingleHttpImpl() {
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        m_shuttingDown = true;
    }
    // The teardown runs here, on the deleting thread, never queued: a queued one could wait for
    // ever for a worker (the deleting thread may be the only one, or none is left). What must
    // not run beside it is kept out instead: queued work by the gate, curl's own work by the
    // driver's shutdown, each after the piece running now has ended. On the strand itself (a
    // callback deleting its client) nothing else of the client can be running.
    const bool onStrand = m_connection.curl->runningInThisThread();
    {
        // On the strand, the count may include the very work whose callback is deleting the
        // client, and waiting for 0 would then never end. Work that reaches the gate later finds
        // it closed and is dropped.
        std::unique_lock<std::mutex> lock(m_gate->mutex);
        m_gate->closed = true;
        if (!onStrand)
            m_gate->left.wait(lock, [this] { return m_gate->inside == 0; });
    }
    teardown();
}

// Queued work captures a bare client pointer, so the lambda holds the gate itself and touches the
// work only after it has been let in.
void CSingleHttpImpl::postGated(const boost::function<void()>& work) {
    boost::shared_ptr<SGate> gate = m_gate;
    m_connection.curl->post([gate, work] {
        CGateEntry entry(gate);
        if (entry)
            work();
    });
}

void CSingleHttpImpl::teardown() {
    // Stopping the driver first waits for curl work running on a worker (a transfer's callbacks
    // included, which may queue again) and keeps later work out; only then may the handle leave
    // the multi.
    std::unique_ptr<CAsioCurl> driver;
    {
        // The driver is moved out under the mutex but destroyed after its release, because the
        // callbacks it waits for may lock the mutex themselves. From here on queueXfer(), cancel()
        // and cancelAll() see a null driver.
        boost::lock_guard<boost::mutex> lock(m_mutex);
        driver.swap(m_connection.curl);
    }
    driver.reset();
    boost::shared_ptr<CCurlClient> client = m_connection.client;
    // The running transfer ends as cancelled; its completion runs here, through callback().
    client->cancelAll();
    boost::shared_ptr<SHttpXfer> left;
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        // A transfer whose activation or error call was still queued.
        left.swap(m_current);
    }
    if (left)
        left->callback(AhcCode(CAsyncHttpCategory::AHC_CANCELED));
    client.reset();
    boost::lock_guard<boost::mutex> lock(m_mutex);
    m_connection.client.reset();
}

// Returns the number to pass to cancel(). A refused transfer, or one whose setup curl rejected,
// keeps the number from GetBadXferNum() and still gets its error through the callback.
unsigned long CSingleHttpImpl::queueXfer(const boost::shared_ptr<SHttpXfer>& xfer) {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    int refusal = CAsyncHttpCategory::AHC_OK;
    if (m_shuttingDown)
        refusal = CAsyncHttpCategory::AHC_SHUTDOWN;
    else if (m_current)
        refusal = CAsyncHttpCategory::AHC_BUSY;
    if (refusal != CAsyncHttpCategory::AHC_OK) {
        // Always answered later, never inside this call.
        boost::function<void()> answer = boost::bind(&SHttpXfer::callback, xfer, AhcCode(refusal));
        // The answer holds the transfer by shared pointer and never touches the client, so it
        // needs no gate and may run after the client is gone. Once teardown() has taken the
        // driver, it goes straight to the io_service.
        if (m_connection.curl)
            m_connection.curl->post(answer);
        else
            m_service->ioService->post(answer);
        return xfer->number;
    }

    // Occupies the single slot before the handle is touched; from now on other requests are
    // refused as busy until callback() empties it.
    m_current = xfer;
    try {
        CCurlClient* client = m_connection.client.get();
        xfer->setup(client);
        // The transfer's own options follow setup() and can override it, while the URL and output
        // buffer are set after them and cannot be overridden.
        if (!xfer->options.empty()) {
            // Applied from a copy that lives as long as the transfer: curl keeps some pointers.
            xfer->appliedOptions = xfer->options.getCurlOpts();
            CurlClient_Setopts_throw(client, xfer->appliedOptions);
        }
        curl_setUri(client, xfer->path);
        curl_setOutputBuffer(client, xfer->getOutputBuffer());
        xfer->number = m_nextXfer;
        postGated(boost::bind(&CSingleHttpImpl::activate, this));
    } catch (const boost::system::system_error& e) {
        postGated(boost::bind(&CSingleHttpImpl::callback, this, e.code(), false));
    } catch (...) {
        // Anything else goes to the caller; the client stays usable, from a clean handle.
        m_current.reset();
        try {
            curl_easy_reset(m_connection.client->get());
            curl_reset(m_connection.client.get());
        } catch (...) {
        }
        throw;
    }
    return xfer->number;
}

// Runs as gated work without holding m_mutex, since cancelAll() can complete the transfer on the
// spot and callback() then locks that mutex.
void CSingleHttpImpl::activate() {
    try {
        m_connection.client->activate(boost::bind(&CSingleHttpImpl::callback_curl, this, boost::placeholders::_1));
    } catch (const boost::system::system_error& e) {
        // The multi refused the handle: take it back out and report why, rather than leave
        // the client busy for ever.
        m_activateError = e.code();
        m_connection.client->cancelAll();
    }
}

void CSingleHttpImpl::cancel(unsigned int number) {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    if (!m_connection.curl)
        return;
    // The number is compared when the work runs, not when cancel() is called, as the transfer may
    // have ended in between. The lock is dropped before cancelAll(), whose completion locks the
    // same non-recursive mutex in callback().
    postGated([this, number] {
        bool match;
        {
            boost::lock_guard<boost::mutex> lock(m_mutex);
            match = m_current && static_cast<unsigned int>(m_current->number) == number;
        }
        if (match)
            m_connection.client->cancelAll();
    });
}

void CSingleHttpImpl::cancelAll() {
    boost::lock_guard<boost::mutex> lock(m_mutex);
    if (!m_connection.curl)
        return;
    postGated([this] { m_connection.client->cancelAll(); });
}

// A stored activation error comes first, because the cancelAll() that follows it would otherwise
// be reported as a plain cancellation. CURLE_HTTP_RETURNED_ERROR is handled like success so that
// the caller gets the HTTP status, such as 404, instead of a general curl error.
void CSingleHttpImpl::callback_curl(boost::optional<CURLcode> result) {
    boost::system::error_code code;
    bool ranToEnd = false;
    if (m_activateError) {
        code = *m_activateError;
        m_activateError.reset();
    } else if (!result) {
        code = AhcCode(CAsyncHttpCategory::AHC_CANCELED);
    } else if (*result != CURLE_OK && *result != CURLE_HTTP_RETURNED_ERROR) {
        code = Curl_MakeErrorCode(*result);
        ranToEnd = true;
    } else {
        long status = 0;
        CURLcode rc = curl_easy_getinfo(m_connection.client->get(), CURLINFO_RESPONSE_CODE, &status);
        code = rc != CURLE_OK ? Curl_MakeErrorCode(rc) : Http_MakeErrorCode(static_cast<HttpStatus>(status));
        ranToEnd = true;
    }
    callback(code, ranToEnd);
}

// Swapping m_current out frees the slot and makes a second completion of the same transfer do
// nothing for the user. The handle is restored before the user is called, so a transfer queued
// from the callback starts from the defaults.
void CSingleHttpImpl::callback(const boost::system::error_code& code, bool ranToEnd) {
    boost::shared_ptr<SHttpXfer> xfer;
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        xfer.swap(m_current);
        CCurlClient* client = m_connection.client.get();
        if (xfer && client) {
            // The cheap way back needs a transfer without options of its own and a completed
            // setup(), as cleanup() uses the client pointer stored there.
            if (xfer->options.empty() && xfer->client) {
                xfer->cleanup();
                curl_setOutputBuffer(client, nullptr);
            } else {
                // Options of the transfer's own that the defaults do not set would stay in force
                // (a freed header list, a custom method), as would those of a setup that curl
                // refused half-way: start again from a clean handle.
                curl_easy_reset(client->get());
                curl_reset(client);
            }
        }
        // Failed transfers count as run to the end too, but cancelled ones do not: if transfer 0
        // is cancelled, the next one is numbered 0 again.
        if (ranToEnd)
            ++m_nextXfer;
    }
    // Without the mutex: the callback may queue the next transfer, or delete the client.
    if (xfer)
        xfer->callback(code);
}

// The caller owns the returned object. The implementation sits in a unique_ptr until it is handed
// over, so it is freed if creating the outer client throws.
IAsyncHttpClient* IAsyncHttpClient::Create(const boost::shared_ptr<CAsioService>& service,
                                           const SHttpConnectParams& params, const CHttpOptions& defaults,
                                           const Unused&) {
    std::unique_ptr<IAsyncHttpImpl> impl(new CSingleHttpImpl(service, params, defaults));
    return new CAsyncHttpClient(std::move(impl));
}

void CAsyncHttpClient::cancel(unsigned int number) { m_impl->cancel(number); }
void CAsyncHttpClient::cancelAll() { m_impl->cancelAll(); }

unsigned int CAsyncHttpClient::get(const std::string& path, std::string& output, const HttpCallback& callback,
                                   const CHttpOptions& options) {
    // The number is narrowed to unsigned int, and cancel() narrows the stored one in the same way
    // before comparing. Where long has 64 bits, 4294967296 is returned as 0 and still matches.
    return static_cast<unsigned int>(m_impl->queueXfer(boost::make_shared<SHttpGet>(path, output, callback, options)));
}

unsigned int CAsyncHttpClient::put(const std::string& path, const char* begin, const char* end,
                                   const HttpCallback& callback, const CHttpOptions& options) {
    return static_cast<unsigned int>(
        m_impl->queueXfer(boost::make_shared<SStaticHttpPut>(path, begin, end, callback, options)));
}

// The size is announced to curl before the fill function is first called, so it has to be known up
// front.
unsigned int CAsyncHttpClient::put(const std::string& path, unsigned long size, const HttpFillFunction& fill,
                                   const HttpCallback& callback, const CHttpOptions& options) {
    return static_cast<unsigned int>(
        m_impl->queueXfer(boost::make_shared<SFuncHttpPut>(path, size, fill, callback, options)));
}

// The response is appended to output, not written over it, so text already in the string stays in
// front.
unsigned int CAsyncHttpClient::post(const std::string& path, const char* begin, const char* end, std::string& output,
                                    const HttpCallback& callback, const CHttpOptions& options) {
    return static_cast<unsigned int>(
        m_impl->queueXfer(boost::make_shared<SHttpPost>(path, begin, end, output, callback, options)));
}

} // namespace handler_impl
} // namespace orvane
