// Device identification, credential test and the generic IP-address requests: jobs on the
// host's executor.
#include "handler/tavixHandler.h"

#include "handlerLife.h"
#include "handlerLog.h"
#include "hostBoundary.h"

#include "handler/asyncCmdDetails.h"

#include <profiles/cgiLib.h>
#include <profiles/httpExecutor.h>

#include <chrono>
#include <list>
#include <system_error>
#include <thread>

namespace orvane {
namespace tavix_handler {
namespace v1_0 {

using tavix_http_utility::v1_0::CHttpExecutor;
using tavix_utility::v1_0::AnswerOnce;
using tavix_utility::v1_0::CTavixCgiLib;
using tavix_utility::v1_0::STavixAuth;
using tavix_utility::v1_0::STavixAuthProfile;

namespace {

const int kCgiTimeoutSeconds = 4;

// Returns a reference into auth, so the caller must keep that object alive while using the result.
// A family without its own profile gets the default one.
const STavixAuthProfile& FamilyProfile(const STavixAuth& auth, const std::string& family) {
    auto it = auth.familyProfiles.find(family);
    return it != auth.familyProfiles.end() ? it->second : auth.defaultProfile;
}

// Building a std::string from a null pointer is undefined, so null becomes empty text. The copy
// also frees the job from the lifetime of the caller's buffer.
std::string Text(const char* text) { return text ? text : ""; }

} // namespace

CAsyncOp CTavixHandler::queryDevice(const char* address, const CAuthentication& auth, COptional<CDeviceId>& id,
                                    const CCallback& cb) {
    const std::string where = Text(address);
    // The address is copied but the result is not: the job writes through this pointer, so the
    // caller's id must stay alive until the callback has been called.
    COptional<CDeviceId>* out = &id;
    const CCallback once = AnswerOnce(cb);
    postHandlerJob([where, auth, out, once](CTavixHandler& h) { h.queryDeviceAsync(where, auth, *out, once); }, once,
                   auth);
    return CAsyncOp::Noncancelable();
}

CAsyncOp CTavixHandler::testAuthentication(const char* address, const CAuthentication& auth, const CCallback& cb) {
    // Missing credentials are answered at once, without posting a job.
    if (!auth.isSet()) {
        Call(cb, CError(RTN_NOT_AUTHORIZED, ORIGIN_HANDLER, "No auth set!"));
        return CAsyncOp::Noncancelable();
    }
    const std::string where = Text(address);
    boost::shared_ptr<CTavixModelList> catalogue = m_catalogue;
    const CCallback once = AnswerOnce(cb);
    postHandlerJob(
        [where, auth, once, catalogue](CTavixHandler& h) { h.testAuthenticationAsync(where, auth, once, catalogue); },
        once, auth);
    return CAsyncOp::Noncancelable();
}

CAsyncOp CTavixHandler::setIpAddress(const char* address, bool dhcp, const char* newAddress, const char* netmask,
                                     const char* gateway, const char* dns, const CAuthentication& auth,
                                     const CIdString<CFamily>& family, const CCallback& cb) {
    // The password is left out of the logged values; keep it so when adding fields.
    TAVIX_HANDLER_LOG("***%s Parameters-Current_ip_addr=%s,New_ip_addr=%s,UserName=%s"
                      ",Security=%s,Port=%s***",
                      "setIpAddress", LogText(address), LogText(newAddress), LogText(auth.getUsername()),
                      LogText(auth.getSecure()), LogText(auth.getPort()));
    // One shared block holds copies of the arguments, so the job needs nothing from the caller's
    // stack and copying the job's function copies just a pointer.
    auto params = std::make_shared<CIpAddrParams>();
    params->address = Text(address);
    params->family = family.str();
    params->auth = auth;
    params->callback = AnswerOnce(cb);
    params->dhcp = dhcp;
    params->newAddress = Text(newAddress);
    params->netmask = Text(netmask);
    params->gateway = Text(gateway);
    params->dns = Text(dns);
    boost::shared_ptr<CTavixModelList> catalogue = m_catalogue;
    postHandlerJob([params, catalogue](CTavixHandler& h) { h.setIpAddressAsync(params, catalogue); }, params->callback,
                   auth);
    return CAsyncOp::Noncancelable();
}

CAsyncOp CTavixHandler::getIpAddress(const char* address, COptional<bool>& dhcp, COptional<CString>& ipAddress,
                                     COptional<CString>& netmask, COptional<CString>& gateway,
                                     COptional<CString>& dns, const CAuthentication& auth,
                                     const CIdString<CFamily>& family, const CCallback& cb) {
    auto params = std::make_shared<CIpAddrParams>();
    params->address = Text(address);
    params->family = family.str();
    params->auth = auth;
    params->callback = AnswerOnce(cb);
    // These five are pointers to the caller's own objects, unlike the copied inputs above, so they
    // are valid only as long as the caller keeps those objects.
    params->dhcpOut = &dhcp;
    params->addressOut = &ipAddress;
    params->netmaskOut = &netmask;
    params->gatewayOut = &gateway;
    params->dnsOut = &dns;
    boost::shared_ptr<CTavixModelList> catalogue = m_catalogue;
    postHandlerJob([params, catalogue](CTavixHandler& h) { h.getIpAddressAsync(params, catalogue); }, params->callback,
                   auth);
    return CAsyncOp::Noncancelable();
}

void CTavixHandler::setIpAddressAsync(std::shared_ptr<CIpAddrParams> params, boost::shared_ptr<CTavixModelList>) {
    Call(params->callback, CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "The feature is unsupported."));
}

void CTavixHandler::getIpAddressAsync(std::shared_ptr<CIpAddrParams> params, boost::shared_ptr<CTavixModelList>) {
    Call(params->callback, CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "The feature is unsupported."));
}

void CTavixHandler::testAuthenticationAsync(const std::string& address, const CAuthentication& auth,
                                            const CCallback& cb, boost::shared_ptr<CTavixModelList> catalogue) {
    const STavixUrl request = catalogue->getTestAuthentication();
    TAVIX_HANDLER_LOG("***%s-Authentication inormation:UserName=%s"
                      ",Security=%s,Port=%s***",
                      "testAuthenticationAsync", LogText(auth.getUsername()), LogText(auth.getSecure()),
                      LogText(auth.getPort()));
    const std::string url = request.ToString(address);
    CHandlerAuth settings(auth, catalogue->getDefaultAuthentication().defaultProfile);
    // Bounded, so that a silent device cannot hold one of the host's executor threads.
    auto executor = CHttpExecutor::CreateHttpExecutor(settings, "", kTestAuthTimeoutSeconds);
    if (!executor) {
        Call(cb, CError(RTN_FAILURE, ORIGIN_HANDLER, "Can't allocate Http interface resource."));
        return;
    }
    // The response text is needed just for the call and then dropped; the error returned by
    // HttpGet is the whole answer of the test.
    std::string body;
    Call(cb, executor->HttpGet(url, body));
}

void CTavixHandler::queryDeviceAsync(const std::string& address, const CAuthentication& auth,
                                     COptional<CDeviceId>& id, const CCallback& cb) {
    // Clears what an earlier query may have left, so that a failed query cannot appear to have
    // found a device.
    id.reset();
    int result = QUERY_NOT_FOUND;
    try {
        result = queryTavixDevice(address, id, auth);
    } catch (const std::system_error&) {
        // No thread or lock for the families: the host still gets its answer.
        Call(cb, CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, "Unable to start the device query"));
        // Families started before the failure run on detached. They write to their own QUERY_PARAM
        // and never to id, so answering here is possible while they still work. Other exceptions
        // pass on to the catch in postHandlerJob.
        return;
    }
    // Any other result answers Success, whether or not a device was found. The caller has to look
    // at id, which stays empty unless a family succeeded.
    if (result == RTN_AUTH_FAILED)
        Call(cb, CError(RTN_AUTH_FAILED, ORIGIN_HANDLER, "Bad Authentication"));
    else
        Call(cb, CError::Success());
}

// Asks for all families in parallel, one detached thread each, and returns with the first that
// identifies the device. It ends early when every family has failed, and otherwise gives up at the
// deadline without joining the threads.
int CTavixHandler::queryTavixDevice(const std::string& address, COptional<CDeviceId>& id,
                                    const CAuthentication& auth) {
    if (m_families.empty())
        return QUERY_NO_FAMILIES;

    // The lock, condition and stop flag are shared by all families and held through shared_ptr,
    // because threads may still use them after this function has returned at the deadline or with
    // another family's answer.
    auto lock = std::make_shared<std::mutex>();
    auto condition = std::make_shared<std::condition_variable>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Kept in a local for the whole loop, since FamilyProfile returns references into it.
    const STavixAuth profiles = m_catalogue->getDefaultAuthentication();
    std::shared_ptr<CHandlerLife> life = m_life;

    std::list<std::shared_ptr<QUERY_PARAM>> running;
    for (const auto& family : m_families) {
        auto param = std::make_shared<QUERY_PARAM>();
        auto queries = m_catalogue->getQueryDevice(family.str());
        param->stop = stop;
        param->modelQuery = queries.first;
        param->serialQuery = queries.second;
        param->catalogue = m_catalogue;
        param->family = std::make_shared<CIdString<CFamily>>(family);
        param->address = address;
        param->settings = CHandlerAuth(auth, FamilyProfile(profiles, family.str()));
        param->lock = lock;
        param->condition = condition;
        running.push_back(param);
        // The thread captures life and param, not this: it is detached and may outlast both this
        // call and the handler.
        std::thread([life, param] {
            if (life->run([&](CTavixHandler& h) { h.queryDeviceThread(param); }))
                return;
            // The handler went before this thread began: count the family as failed.
            {
                std::lock_guard<std::mutex> guard(*param->lock);
                param->status = 2;
                param->result = RTN_CANCELED;
            }
            param->condition->notify_all();
        }).detach();
    }

    // Held from here on except inside wait_until. The threads change status under the same lock,
    // so a change cannot slip in between the check and the wait.
    std::unique_lock<std::mutex> guard(*lock);
    // Computed once, so wake-ups for failed families do not extend the total time. The steady
    // clock keeps it independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kQueryDeadlineSeconds);
    // Results are looked at before every wait and once more at the deadline: a family that
    // answered before the first wait is not missed.
    while (!running.empty()) {
        // One sweep returns on the first success and drops the failed families. With three
        // families, two failures shrink the list from 3 to 1 and the loop waits for the last; a
        // third failure empties it and ends the query.
        for (auto it = running.begin(); it != running.end();) {
            const QUERY_PARAM& rec = **it;
            if (rec.status == 1) {
                CIdString<CSerial> serial(rec.serial.data(), rec.serial.size());
                // id is written here, on the job's thread, and not by the family threads, so a
                // late family cannot change it after the caller has been answered.
                id = CDeviceId(*rec.family, serial);
                return rec.result;
            }
            // Erasing invalidates the iterator, so the loop continues from the one that erase
            // returns.
            it = rec.status == 2 ? running.erase(it) : std::next(it);
        }
        // Without this check the wait below would last until the deadline although no family is
        // left to report.
        if (running.empty())
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            TAVIX_HANDLER_LOG("The query device process exceeds 5 seconds.");
            break;
        }
        condition->wait_until(guard, deadline);
    }
    return QUERY_NOT_FOUND;
}

void CTavixHandler::queryDeviceThread(std::shared_ptr<QUERY_PARAM> param) {
    QUERY_PARAM& rec = *param;
    const std::string familyName = rec.family->str();
    // Each way out of the attempt becomes a CError, so failures are recorded in one place below.
    // The model is read first, because it decides whether this family needs the serial number at
    // all.
    auto attempt = [&]() -> CError {
        std::vector<std::string> values;
        CError error = CTavixCgiLib::tavixCgiGetQueryResult(rec.modelQuery, rec.address, rec.settings, values,
                                                            kCgiTimeoutSeconds);
        if (error)
            return error;
        const std::string model = values.empty() ? std::string() : values.front();
        if (model.empty())
            return CError(RTN_FAILURE, ORIGIN_HANDLER, "Model number is empty.");
        // Another family may have won during the request; stopping here spares the device further
        // requests.
        if (*rec.stop)
            return CError(RTN_FAILURE, ORIGIN_HANDLER, "Querying is stopped by other thread.");
        std::string family = rec.catalogue->getModelFamiyName(model);
        // A model the catalogue does not know is treated as "--Generic". If that entry belongs to
        // family G, the thread for G goes on to read the serial number and the threads for other
        // families end with "Family not matched."
        if (family.empty())
            family = rec.catalogue->getModelFamiyName("--Generic");
        if (family != familyName)
            return CError(RTN_FAILURE, ORIGIN_HANDLER, "Family not matched.");
        if (*rec.stop)
            return CError(RTN_FAILURE, ORIGIN_HANDLER, "Querying is stopped by other thread.");
        values.clear();
        error = CTavixCgiLib::tavixCgiGetQueryResult(rec.serialQuery, rec.address, rec.settings, values,
                                                     kCgiTimeoutSeconds);
        if (error)
            return error;
        const std::string serial = values.empty() ? std::string() : values.front();
        if (serial.empty())
            return CError(RTN_FAILURE, ORIGIN_HANDLER, "Serial number is empty.");
        std::lock_guard<std::mutex> guard(*rec.lock);
        // exchange returns the old value, so the first thread sees false and records its result,
        // while a later one sees true and leaves its record alone. The waiting loop then finds the
        // winner's status 1. All fields are set under the lock, because the loop reads serial as
        // soon as it sees that status.
        if (!rec.stop->exchange(true)) {
            rec.status = 1;
            rec.result = 1;
            rec.model = model;
            rec.serial = serial;
        }
        return CError::Success();
    };

    CError error = CError::Success();
    try {
        error = attempt();
    } catch (...) {
        // A detached thread: what escapes here would end the host's process.
        error = CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, tavix_utility::v1_0::ThrownText(rec.settings.getPassword()));
    }
    if (error) {
        // The guard inside attempt was released when the lambda ended, so this lock of the same
        // non-recursive mutex does not deadlock.
        std::lock_guard<std::mutex> guard(*rec.lock);
        rec.status = 2;
        rec.result = error.getCode();
        TAVIX_HANDLER_LOG("%s:: device IP: %s, Query %s Error: %s", "queryDeviceThread", rec.address.c_str(),
                          rec.modelQuery.ToString(rec.address).c_str(), error.getDetails().c_str());
    }
    // Sent after success and failure alike, once the lock is free, so that the waiting loop sweeps
    // again. param keeps the condition alive even if nobody waits any more.
    rec.condition->notify_all();
}

} // namespace v1_0
} // namespace tavix_handler
} // namespace orvane
