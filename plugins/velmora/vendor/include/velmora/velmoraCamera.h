// The Velmora camera: the generic camera with the Velmora device protocol for PTZ, event
// parsing, the stream ports and the device resources it reads (cached for 30 seconds).
// The constructor is inline: the plug-in that creates the camera builds it.
#pragma once

#include <camera/tavixCamera.h>
#include <handler/timedCache.h>
#include <profiles/xmlParser.h>

#include <boost/bind/bind.hpp>
#include <boost/format.hpp>

#include <string>
#include <vector>

namespace orvane {
namespace velmora_camera {

using device_handler::v1_0::CError;
using device_handler::v1_0::CString;
using device_handler::v1_0::IDeviceContext;
using tavix_camera_base::v1_0::CCameraProfileId;
using tavix_camera_base::v1_0::CNvrResourceId;
using tavix_camera_base::v1_0::CTavixCamera;
using tavix_camera_base::v1_0::STavixVideoStreamConfig;
using tavix_utility::v1_0::CTavixModelList;

class CVelmoraCamera : public CTavixCamera {
public:
    CVelmoraCamera(const boost::shared_ptr<IDeviceContext>& deviceContext, const char* deviceAddress,
                   const boost::shared_ptr<CTavixModelList>& modelList, const char* configDirectory);
    ~CVelmoraCamera() override;

    CError GetUnitFirmwareVersion(CString& value) override;

    CError GetPtzPosition(int input, std::string& pan, std::string& tilt, std::string& zoom, std::string& iris,
                          std::string& focus) override;
    CError SetAbsolutePtz(int input, int pan, int tilt, int zoom) override;
    CError SetRelativePtz(int input, int pan, int tilt, int zoom, int focus, int iris) override;
    CError SetContinuousPtz(int input, int pan, int tilt, int zoom) override;
    CError SetContinuousPtzFocus(int input, int speed) override;
    CError SetContinuousPtzIris(int input, int speed) override;
    CError SetPtzPresetPos(int input, int preset) override;
    CError CallPtzPresetPos(int input, int preset) override;
    CError ClearPtzPresetPos(int input, int preset) override;
    CError SelectPtzPattern(int input, int pattern) override;
    CError StartPtzPatternRecord(int input, int pattern) override;
    CError StopPtzPatternRecord(int input, int pattern) override;
    CError CancelPtzPatternRecord(int input, int pattern) override;
    CError ClearPtzPatternRecord(int input, int pattern) override;

    bool ParseEventDc(tavix_utility::v1_0::CTavixEventHandlerDc* handler, const std::string& body,
                      tavix_utility::v1_0::DCState& state) override;
    bool ParseEventMotion(tavix_utility::v1_0::CTavixEventHandlerMotion* handler, const std::string& body,
                          device_handler::MotionDetectState& state,
                          boost::optional<device_handler::v1_0::Box>& box) override;

    CError GetVideoStreamUrl(const STavixVideoStreamConfig& config, int input,
                             tavix_camera_base::v1_0::VideoCodec codec, const CNvrResourceId& resource,
                             const CCameraProfileId& profile, std::string& url) override;

    // The value of a device resource ("firmware", ...), asked of the device; throws the request's
    // CError when the device does not answer it. The resource cache's fetch function.
    std::string velGetResourceCallback(const std::string& key);

private:
    CError SendPtz(const char* action, int input, const char* name, int number);
    CError SendPtz(const std::vector<std::pair<std::string, std::string>>& params);

    // Members in this order: the plug-in's inline constructor lays them out.
    handler_impl::CTimedCache<std::string, std::string, int> m_resourceCache;
    // Reserved by the vendor class's layout: a text and seven lists the camera keeps for its
    // protocol; this camera leaves them empty.
    std::string m_reservedText;
    std::vector<std::string> m_reserved1;
    std::vector<std::string> m_reserved2;
    std::vector<std::string> m_reserved3;
    std::vector<int> m_reserved4;
    std::vector<int> m_reserved5;
    std::vector<int> m_reserved6;
    std::vector<int> m_reserved7;
    // The model catalogue as a document, read when the camera is made: a camera without a
    // readable catalogue is not made.
    xml_parser::CXMLParser m_catalogueDocument;
};

inline CVelmoraCamera::CVelmoraCamera(const boost::shared_ptr<IDeviceContext>& deviceContext,
                                      const char* deviceAddress, const boost::shared_ptr<CTavixModelList>& modelList,
                                      const char* configDirectory)
    : CTavixCamera(deviceContext, deviceAddress, modelList, configDirectory),
      m_resourceCache(boost::bind(&CVelmoraCamera::velGetResourceCallback, this, boost::placeholders::_1)) {
    // Formed exactly so: a directory given with a trailing slash keeps both slashes.
    const std::string path = boost::str(boost::format("%s/%s") % configDirectory % "tavix_model_list.xml");
    m_catalogueDocument.reset(path.c_str());
}

} // namespace velmora_camera
} // namespace orvane
