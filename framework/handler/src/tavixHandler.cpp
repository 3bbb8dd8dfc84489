/*
 * Loads the model catalogue once in the constructor and copies it into lists and maps, from which
 * the getters answer without asking a device. Longer work goes through postHandlerJob, which wraps
 * a body in a job for the host context. The job reaches the handler through the shared m_life and
 * not through this, because it may start after the handler is gone. The destructor closes m_life,
 * and a job that then finds the handler closed answers kDestroyed instead of running its body.
 */
#include "handler/tavixHandler.h"

#include "handler/objectFactory.h"
#include "handlerLife.h"
#include "handlerLog.h"
#include "hostBoundary.h"

#include "handler/asyncCmdDetails.h"

#include <cstring>

namespace orvane {
namespace tavix_handler {
namespace v1_0 {

using tavix_obj_factory::v1_0::CObjectFactory;
using tavix_utility::v1_0::AnswerQuietly;
using tavix_utility::v1_0::InternalError;

namespace {

const CError kDestroyed(RTN_CANCELED, ORIGIN_HANDLER, "Operation Canceled due to object destroy");

std::shared_ptr<IHandlerContext> TakeContext(IHandlerContext* context) {
    try {
        return std::shared_ptr<IHandlerContext>(context);
    } catch (...) {
        delete context;
        throw;
    }
}

} // namespace

CTavixHandler::CTavixHandler(IHandlerContext* context)
    : m_context(TakeContext(context)), m_life(std::make_shared<CHandlerLife>(this)) {
    m_catalogue = boost::make_shared<CTavixModelList>(m_context->getConfigDirectory().str());
    m_catalogue->initialize();

    for (const auto& record : m_catalogue->getSupportedFamilies()) {
        // A family record may be padded with NUL bytes, so the name ends at the first one: an
        // 8-byte record holding "abc" and five NULs gives length 3. A record without a NUL is used
        // whole.
        const void* nul = std::memchr(record.data(), '\0', record.size());
        size_t length = nul ? static_cast<const char*>(nul) - record.data() : record.size();
        m_families.push_back(CIdString<CFamily>(record.data(), length));
    }

    const auto oems = m_catalogue->getSupportedOems();
    for (const auto& oem : oems) {
        m_oemIds.push_back(CString(oem.first));
        m_oems.emplace(CString(oem.first), oem.second);
    }

    for (const auto& entry : m_catalogue->getTavixModelList()) {
        const std::string& oemName = entry.first;
        const std::string& model = entry.second.first;
        m_modelNums.push_back(CString(model));
        // The match is exact and case-sensitive; any other text, an empty one included, makes the
        // model a camera.
        DeviceClass deviceClass = entry.second.second == "encoder" ? DEVICE_ENCODER : DEVICE_CAMERA;
        // A model whose OEM the catalogue does not describe keeps an empty description.
        auto oem = oems.find(oemName);
        COemInfo info = oem != oems.end() ? oem->second : COemInfo();
        m_models.emplace(CString(model), CModelInfo(info, CString(model), deviceClass));
    }
}

// Closing comes first, while the members that a job body uses still exist; they are destroyed
// after this body ends.
CTavixHandler::~CTavixHandler() { closeJobs(); }

void CTavixHandler::closeJobs() { m_life->close(); }

void CTavixHandler::postHandlerJob(const std::function<void(CTavixHandler&)>& body, const CCallback& cb,
                                   const CAuthentication& credentials) {
    // The job captures this local copy, so m_life's object outlives the handler for as long as a
    // job still holds it.
    std::shared_ptr<CHandlerLife> life = m_life;
    try {
        m_context->postJob(CFunction([life, body, cb, credentials] {
            try {
                if (!life->run(body))
                    cb(kDestroyed);
            } catch (...) {
                // Also reached when the body has already answered and then throws, which would
                // call cb a second time. The callers therefore pass a callback wrapped by
                // AnswerOnce.
                AnswerQuietly(cb, InternalError(credentials), "postHandlerJob");
            }
        }));
    } catch (...) {
        // Posting itself failed, so the caller is answered from here instead of from the job.
        AnswerQuietly(cb, InternalError(credentials), "postHandlerJob");
    }
}

// An unknown feature number is not an error: supported stays false and the callback still gets
// Success.
CAsyncOp CTavixHandler::queryFeature(HdlrFunc func, bool& supported, const CCallback& cb) {
    supported = false;
    switch (static_cast<int>(func)) {
    case 0:
        supported = m_catalogue->isSupportGetIp();
        break;
    case 1:
        supported = m_catalogue->isSupportSetIp();
        break;
    case 2:
        supported = m_catalogue->isOemHandler();
        break;
    default:
        break;
    }
    Call(cb, CError::Success());
    return CAsyncOp::Noncancelable();
}

CVector<CIdString<CFamily>> CTavixHandler::getSupportedFamilies() const { return m_families; }

CVector<CString> CTavixHandler::getSupportedOemIds() const { return m_oemIds; }

const COemInfo* CTavixHandler::getOemInfo(const CString& oemId) const {
    auto it = m_oems.find(oemId);
    return it != m_oems.end() ? &it->second : nullptr;
}

CVector<CString> CTavixHandler::getSupportedModelNums() const { return m_modelNums; }

// Tries the exact name, then the first listed name that contains the requested text, then the
// "--Generic" entry. Asking for "M10" when just "AM10" is listed gives "AM10". The result points
// into m_models and must not be used after the handler is destroyed.
const CModelInfo* CTavixHandler::getModelInfo(const CString& modelNum) const {
    // An exact name first: the walk below would give "AM10" for "M10" when both are listed.
    auto exact = m_models.find(modelNum);
    if (exact != m_models.end())
        return &exact->second;
    for (const auto& entry : m_models)
        if (entry.first.str().find(modelNum.str()) != std::string::npos)
            return &entry.second;
    auto generic = m_models.find(CString("--Generic"));
    return generic != m_models.end() ? &generic->second : nullptr;
}

CAuthentication CTavixHandler::getDefaultAuthentication(const char*) const {
    // A copy, so that the c_str() pointers below stay valid after the temporary returned by the
    // catalogue is gone.
    const auto profile = m_catalogue->getDefaultAuthentication().defaultProfile;
    return CAuthentication(profile.userName.c_str(), profile.password.c_str(), "0", "0");
}

CAsyncOp CTavixHandler::findDevices(const CTime&, const CAuthentication&, CVector<CDiscovered>&,
                                    const CCallback& cb) {
    Call(cb, CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Feature not supported yet"));
    return CAsyncOp::Noncancelable();
}

void CTavixHandler::findDevicesAsync(const CTime&, const CAuthentication&, CVector<CDiscovered>&, const CCallback&) {}

void CTavixHandler::shutdownHandler() {}

IDeviceController* CTavixHandler::createDeviceController(IDeviceContext* context, const char* address,
                                                         COptional<CError>& error) {
    // Copied before the construction, because the catch block needs the credentials when the
    // context no longer exists.
    const CAuthentication credentials = context->getAuthentication();
    if (!credentials.isSet())
        return nullptr;
    try {
        const std::string directory = m_context->getConfigDirectory().str();
        return CObjectFactory::createControllerObject(context, address, directory.c_str(), m_catalogue);
    } catch (...) {
        // The failed construction has deleted the context.
        error = InternalError(credentials);
        return nullptr;
    }
}

} // namespace v1_0
} // namespace tavix_handler
} // namespace orvane
