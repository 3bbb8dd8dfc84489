// A device controller made the host's way (entry point, handler, createDeviceController) over
// the simulated device, with a camera that behaves as the generic one unless a test steers it.
//   ControllerKit kit;                       // catalogue "Fam": VX-100 camera, EN-4 encoder
//   DevSim dev(kit.scenario());
//   IDeviceController* c = kit.controller(dev.port("http"));
//   CError e = Await([&](const CCallback& cb) { return c->initializeDevice(cb); });
#pragma once

#include <camera/tavixCamera.h>
#include <dhinterface/DeviceHandler.h>

#include <support/CallbackProbe.h>
#include <support/ConfigDir.h>
#include <support/FakeDeviceContext.h>
#include <support/FakeHandlerContext.h>

#include "TestObjectFactory.h"

#include <boost/optional.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace controllertest {

using namespace orvane::device_handler;
using namespace orvane::device_handler::v1_0;
using orvane::tavix_camera_base::v1_0::CTavixCamera;

// The generic camera with hooks; an empty hook leaves the generic behaviour.
class TestCamera : public CTavixCamera {
public:
    using CTavixCamera::CTavixCamera;
    ~TestCamera() override { StopInitializeThread(); }

    std::function<bool()> initializeEx;
    boost::optional<bool> online;
    boost::optional<int> deviceClass;
    boost::optional<bool> ptzCamera;
    // GetVpaHue and SetVpaHue run it first (to throw a chosen error).
    std::function<void()> hue;
    std::function<CError(CString&)> unitSerial;
    std::function<CError(CString&)> patternCount;
    std::function<CError(int, const CString&)> activeState;
    std::atomic<int> brightnessReads{0};
    std::atomic<int> contrastReads{0};

    bool InitializeEx() override { return initializeEx ? initializeEx() : CTavixCamera::InitializeEx(); }
    bool IsDeviceOnline(int itf) override { return online ? *online : CTavixCamera::IsDeviceOnline(itf); }
    int GetDeviceClass() const override { return deviceClass ? *deviceClass : CTavixCamera::GetDeviceClass(); }
    bool IsPtzCamera() override { return ptzCamera ? *ptzCamera : CTavixCamera::IsPtzCamera(); }
    CError GetVpaBrightness(int camera, CString& value, CRanged& range) override {
        ++brightnessReads;
        return CTavixCamera::GetVpaBrightness(camera, value, range);
    }
    CError GetVpaContrast(int camera, CString& value, CRanged& range) override {
        ++contrastReads;
        return CTavixCamera::GetVpaContrast(camera, value, range);
    }
    CError GetVpaHue(int camera, CString& value, CRanged& range) override {
        if (hue)
            hue();
        return CTavixCamera::GetVpaHue(camera, value, range);
    }
    CError SetVpaHue(int camera, const CString& value) override {
        if (hue)
            hue();
        return CTavixCamera::SetVpaHue(camera, value);
    }
    CError GetUnitSerial(CString& value) override {
        return unitSerial ? unitSerial(value) : CTavixCamera::GetUnitSerial(value);
    }
    CError SetDryContactInputActiveState(int input, const CString& value) override {
        return activeState ? activeState(input, value) : CTavixCamera::SetDryContactInputActiveState(input, value);
    }
    CError GetPtzPatternCount(int camera, CString& value) override {
        return patternCount ? patternCount(value) : CTavixCamera::GetPtzPatternCount(camera, value);
    }
};

// The profile of VX-100 and EN-4: brightness 50, contrast without a default, hue.
extern const char kProfile[];

struct ControllerKit {
    ControllerKit();
    ~ControllerKit();

    // The device answering the catalogue's model ("VX-100" unless given) and serial queries.
    static std::string scenario(const std::string& model = "VX-100");
    // A new controller for the device on that port; the test deletes it. camera() is its camera.
    IDeviceController* controller(unsigned short port);
    TestCamera& camera() { return *m_camera; }

    orvane::fakehost::ConfigDir dir;
    std::shared_ptr<orvane::fakehost::FakeDevice> device = std::make_shared<orvane::fakehost::FakeDevice>();
    std::unique_ptr<IDeviceHandler> handler;
    orvane::testfactory::ScopedMakers makers;
    // Steers the camera before the controller gets it.
    std::function<void(TestCamera&)> setUpCamera;

private:
    TestCamera* m_camera = nullptr;
};

// Runs the operation with a probe and waits for its one answer.
CError Await(const std::function<CAsyncOp(const CCallback&)>& operation);

CProperty Prop(const char* name, std::initializer_list<std::pair<const char*, const char*>> params = {{"camera", "0"}});
CValueProperty Write(const char* name, const char* value,
                     std::initializer_list<std::pair<const char*, const char*>> params = {{"camera", "0"}});

} // namespace controllertest
