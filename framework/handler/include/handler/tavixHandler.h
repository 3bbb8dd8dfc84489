// The device handler: the catalogue's families, OEMs and models, default credentials, one
// device controller per device, and the credential test, identification and IP-address
// requests as jobs on the host's executor. A vendor handler derives from it.
#pragma once

#include <halden/hdnBaseInterfaces.h>
#include <profiles/handlerAuth.h>
#include <profiles/modelList.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvane {
namespace tavix_handler {
namespace v1_0 {

using namespace device_handler;
using namespace device_handler::v1_0;
using tavix_camera_base::v1_0::STavixUrl;
using tavix_http_utility::v1_0::CHandlerAuth;
using tavix_utility::v1_0::CTavixModelList;

class CHandlerLife;

// One family's attempt of one identification, shared by the waiting job and the family thread.
struct QUERY_PARAM {
    std::shared_ptr<std::atomic<bool>> stop;
    STavixUrl modelQuery;
    STavixUrl serialQuery;
    boost::shared_ptr<CTavixModelList> catalogue;
    std::shared_ptr<CIdString<CFamily>> family;
    std::string address;
    CHandlerAuth settings;
    int status = 0; // 0 running, 1 succeeded, 2 failed
    int result = 0;
    std::string model;
    std::string serial;
    std::shared_ptr<std::mutex> lock;
    std::shared_ptr<std::condition_variable> condition;
};

struct CIpAddrParams {
    std::string address;
    std::string family;
    CAuthentication auth;
    CCallback callback;
    bool dhcp = false;
    std::string newAddress, netmask, gateway, dns;
    COptional<bool>* dhcpOut = nullptr;
    COptional<CString>* addressOut = nullptr;
    COptional<CString>* netmaskOut = nullptr;
    COptional<CString>* gatewayOut = nullptr;
    COptional<CString>* dnsOut = nullptr;
};

class CTavixHandler : public CBaseHandler {
public:
    // Result codes of queryTavixDevice.
    enum { QUERY_FOUND = 1, QUERY_NOT_FOUND = 5, QUERY_NO_FAMILIES = 16 };
    // The identification's limit, and the credential test's request limit in seconds.
    static constexpr int kQueryDeadlineSeconds = 5;
    static constexpr int kTestAuthTimeoutSeconds = 10;

    // Takes ownership of the context.
    explicit CTavixHandler(IHandlerContext* context);
    // Waits for the handler's jobs and family threads that are running; those not yet started
    // answer "Operation Canceled due to object destroy".
    ~CTavixHandler() override;

    CAsyncOp queryFeature(HdlrFunc func, bool& supported, const CCallback& cb) override;
    CAsyncOp setIpAddress(const char* address, bool dhcp, const char* newAddress, const char* netmask,
                          const char* gateway, const char* dns, const CAuthentication& auth,
                          const CIdString<CFamily>& family, const CCallback& cb) override;
    CAsyncOp getIpAddress(const char* address, COptional<bool>& dhcp, COptional<CString>& ipAddress,
                          COptional<CString>& netmask, COptional<CString>& gateway, COptional<CString>& dns,
                          const CAuthentication& auth, const CIdString<CFamily>& family,
                          const CCallback& cb) override;
    CVector<CIdString<CFamily>> getSupportedFamilies() const override;
    CVector<CString> getSupportedOemIds() const override;
    const COemInfo* getOemInfo(const CString& oemId) const override;
    CVector<CString> getSupportedModelNums() const override;
    const CModelInfo* getModelInfo(const CString& modelNum) const override;
    CAuthentication getDefaultAuthentication(const char* family) const override;
    CAsyncOp testAuthentication(const char* address, const CAuthentication& auth, const CCallback& cb) override;
    CAsyncOp queryDevice(const char* address, const CAuthentication& auth, COptional<CDeviceId>& id,
                         const CCallback& cb) override;
    CAsyncOp findDevices(const CTime& timeout, const CAuthentication& auth, CVector<CDiscovered>& found,
                         const CCallback& cb) override;
    void shutdownHandler() override;
    IDeviceController* createDeviceController(IDeviceContext* context, const char* address,
                                              COptional<CError>& error) override;

    virtual void findDevicesAsync(const CTime& timeout, const CAuthentication& auth, CVector<CDiscovered>& found,
                                  const CCallback& cb);
    virtual void testAuthenticationAsync(const std::string& address, const CAuthentication& auth,
                                         const CCallback& cb, boost::shared_ptr<CTavixModelList> catalogue);
    virtual void queryDeviceAsync(const std::string& address, const CAuthentication& auth,
                                  COptional<CDeviceId>& id, const CCallback& cb);
    virtual int queryTavixDevice(const std::string& address, COptional<CDeviceId>& id, const CAuthentication& auth);
    virtual void queryDeviceThread(std::shared_ptr<QUERY_PARAM> param);
    virtual void setIpAddressAsync(std::shared_ptr<CIpAddrParams> params, boost::shared_ptr<CTavixModelList> catalogue);
    virtual void getIpAddressAsync(std::shared_ptr<CIpAddrParams> params, boost::shared_ptr<CTavixModelList> catalogue);

protected:
    // A vendor handler calls this first in its own destructor, so that no job runs one of its
    // operations while its members go; the base destructor calls it again (it is idempotent).
    void closeJobs();

    // Posts body(handler) to the host's executor; when the handler is gone by the time it runs,
    // cb is answered "Operation Canceled due to object destroy" instead.
    // Runs body on the host's executor while the handler lives; cb must answer once (AnswerOnce):
    // what the body throws is answered RTN_INTERNAL_ERROR, masked with the credentials' password,
    // unless the body has answered already.
    void postHandlerJob(const std::function<void(CTavixHandler&)>& body, const CCallback& cb,
                        const CAuthentication& credentials);

    boost::shared_ptr<CTavixModelList> m_catalogue;
    CVector<CIdString<CFamily>> m_families;
    CVector<CString> m_oemIds;
    std::map<CString, COemInfo> m_oems;
    CVector<CString> m_modelNums;
    std::map<CString, CModelInfo> m_models;
    std::shared_ptr<IHandlerContext> m_context;

private:
    std::shared_ptr<CHandlerLife> m_life;
};

} // namespace v1_0
} // namespace tavix_handler
} // namespace orvane
