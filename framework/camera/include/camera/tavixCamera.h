// The generic camera: one per device controller, shared with its PTZ controllers and the event
// handlers. It identifies the device, loads its capability profile and answers from the
// profile, the host's configuration databases and the device; it builds the media and event
// pipelines. Every operation but the constructor and initialize() is virtual, in a fixed
// order that vendor camera classes are built against: do not reorder them.
#pragma once

#include "camera/capabilityLookup.h"
#include "camera/videoStreamConfig.h"

#include <dhinterface/Error.h>
#include <dhinterface/GstBridge.h>
#include <dhinterface/Host.h>
#include <dhinterface/Interfaces.h>
#include <dhinterface/Property.h>
#include <dhinterface/Types.h>
#include <events/tavixEventTypes.h>
#include <halden/hdnStreamId.h>
#include <ovgst/gptr.h>
#include <profiles/handlerAuth.h>
#include <profiles/modelList.h>
#include <profiles/propertyIds.h>
#include <profiles/resourceCapability.h>
#include <profiles/simpleCapability.h>
#include <profiles/tavixUrl.h>

#include <gst/gst.h>

#include <boost/enable_shared_from_this.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

using device_handler::BlurDetectState;
using device_handler::FaceDetectState;
using device_handler::InputClass;
using device_handler::MotionDetectState;
using device_handler::v1_0::Box;
using device_handler::v1_0::CError;
using device_handler::v1_0::CRanged;
using device_handler::v1_0::CString;
using device_handler::v1_0::CVector;
using device_handler::v1_0::IDeviceContext;
using device_handler::v1_0::IEventStreamController;
using device_handler::v1_0::IStreamController;
using device_handler::v1_0::SDiscoveryInfo;
using handler_impl::AudioCodec;
using handler_impl::SAudioStreamId;
using handler_impl::SVideoStreamId;
using handler_impl::VideoCodec;
using tavix_capability::CSimpleCapability;
using tavix_capability::TavixVideoStreamCapabilities;
using tavix_handler_base::EP_PROPERTY_ID;
using tavix_http_utility::v1_0::CHandlerAuth;
using tavix_utility::v1_0::CMatrix;
using tavix_utility::v1_0::CTavixEventHandlerBlur;
using tavix_utility::v1_0::CTavixEventHandlerDc;
using tavix_utility::v1_0::CTavixEventHandlerFace;
using tavix_utility::v1_0::CTavixEventHandlerMotion;
using tavix_utility::v1_0::CTavixMetaHandlerFace;
using tavix_utility::v1_0::CTavixMetaHandlerMotion;
using tavix_utility::v1_0::CTavixModelList;
using tavix_utility::v1_0::DCState;
using tavix_utility::v1_0::SEventStreamId;
using tavix_utility::v1_0::STavixEventConnectionOption;
using tavix_utility::v1_0::STavixEventDcProperties;
using tavix_utility::v1_0::TavixEventType;

// The analytics stream types.
extern const char* const MOTION_METASTREAM; // "Motion_MetaStream"
// Compare stream types as text. These are bare pointers, so == against another const char*
// compares addresses, whereas == against a std::string compares characters, which suits the
// methods below that take the type as a std::string.
extern const char* const FACE_METASTREAM;   // "Face_MetaStream"

// The picture description that GetAnalyticsStreamProperties fills for one analytics stream type.
// The frame rate is kept as a fraction, as GStreamer caps carry it, so that rates such as 15/2,
// which is 7.5 frames a second, stay exact.
struct STavixAnalyticsProperties {
    int width = 0;
    int height = 0;
    int frameRateNumerator = 0;
    // Starts at 1 rather than 0 so that an unfilled structure still holds a valid fraction, 0/1. A
    // zero denominator would be rejected by GStreamer and would break any division by it.
    int frameRateDenominator = 1;
    std::string format;
};

// While one lives on a thread, the no-longer-valid messages that event-stream invalidations on
// that thread post are held and posted when it goes. A caller that invalidates under a lock of
// its own declares one before taking the lock, so that a host's synchronous bus handler, which
// may call straight back in, runs only after the lock is released. Nested ones hold for the
// outermost.
class CHeldInvalidations {
public:
    // Declaration order matters because C++ destroys locals in reverse. With "CHeldInvalidations
    // held;" followed by a lock_guard, the guard goes first and releases the lock, then the holder
    // goes and posts. Written the other way round, the messages would be posted with the lock
    // still held, and a handler calling back in for the same std::mutex would deadlock.
    CHeldInvalidations();
    // Posting can run a host's synchronous handler on this thread, so whatever scope this object
    // closes must be ready for calls back into the camera at that point.
    ~CHeldInvalidations();
    // Not copyable: the destructor posts what was held, so a copy would post the same messages a
    // second time, and holders are linked by address through m_outer.
    CHeldInvalidations(const CHeldInvalidations&) = delete;
    CHeldInvalidations& operator=(const CHeldInvalidations&) = delete;

    // Posts the message on the source now, or holds it for the thread's outermost holder.
    static void Post(const gst::ref_gptr<GstElement>& source, uint64_t time);

private:
    // The holder that was already in force on this thread when this one was made, or null for the
    // outermost. It is a plain pointer, so holders must end in the reverse order of their
    // creation; use them as local variables, not as heap objects or members.
    CHeldInvalidations* m_outer;
    // Each entry holds a strong reference, unlike the weak ones in the camera's source maps, so an
    // element whose stream is torn down while the message waits still exists when it is posted.
    // The time is stored beside it because posting happens later than the invalidation.
    std::vector<std::pair<gst::ref_gptr<GstElement>, uint64_t>> m_held;
};

// Must be owned by a boost::shared_ptr before anything asks it for shared_from_this(), which rules
// that call out in constructors. Setup that relies on vendor overrides belongs in initialize() for
// a similar reason: a virtual call made from this constructor would reach the base version,
// because the vendor part does not exist yet.
class CTavixCamera : public boost::enable_shared_from_this<CTavixCamera> {
public:
    // Weak references, so being listed does not keep a stream's element alive. Lock an entry to a
    // strong reference before using it and expect that to yield nothing once the element has gone.
    // It is a list because one stream id can have several sources at the same time.
    typedef std::list<gst::weak_gptr<GstElement>> SourceList;

    // The address and the directory are kept as std::string, which cannot be built from a null
    // pointer, so pass an empty string where there is nothing to give. Construction alone does not
    // make the camera ready: call initialize() once a shared_ptr owns it.
    CTavixCamera(const boost::shared_ptr<IDeviceContext>& deviceContext, const char* deviceAddress,
                 const boost::shared_ptr<CTavixModelList>& modelList, const char* profileDirectory);

    // The most one part of an HTTP multipart video or audio stream may hold, for the whole
    // process (16 MiB unless set), taken when a stream is created: a larger part, or one that
    // declares a larger length, stops its stream with an error on the stream's bus.
    static const std::size_t kDefaultMediaPartLimit = 16u << 20;
    // How long the camera waits on the device: each CGI request, and an HTTP media feed that
    // stops sending.
    static constexpr int kRequestTimeoutSeconds = 4;
    // Affects the streams that any camera in the process creates afterwards; a running stream
    // keeps the limit it took. The default works out at 16 x 1,048,576 = 16,777,216 bytes, and
    // SetMediaPartLimit(4u << 20) would lower it to 4,194,304.
    static void SetMediaPartLimit(std::size_t bytes);
    static std::size_t GetMediaPartLimit();

    // The first call attempts on the calling thread; a later call that finds the camera not
    // initialised starts the one retry thread. Answers whether the camera is initialised.
    bool initialize();

    // run 1
    virtual int GetTimeStampType(std::string scheme);
    virtual int GetHttpPort(int interface);
    virtual void ThreadInitialize();
    virtual bool InitializeEx();
    // Virtual so that deleting through a base pointer runs the vendor destructor, and it holds its
    // own place in the slot order. The vendor destructor runs before this one. If the retry thread
    // were stopped only here, an attempt still running could call operations of a vendor part
    // already destroyed, which is why such a class calls StopInitializeThread() first.
    virtual ~CTavixCamera();
    virtual bool CustomInitialize();
    // Const and called from controllers while an attempt may be storing the class, hence the
    // atomic behind it.
    virtual int GetDeviceClass() const;
    // Returns a copy rather than a reference: the retry thread may assign the string at any time,
    // and a reference would outlive the lock that guards it.
    virtual std::string GetEqModel();
    virtual CHandlerAuth GetHandlerAuth();
    // The request helpers report success through the CError and the answer through the last
    // argument. GetCamSingleValue and this one hand back values picked out of the response, while
    // GetCamRawResponse hands back the body for callers that parse it themselves. Each may take up
    // to the request timeout, so do not call them with a source-map mutex held.
    virtual CError GetCamMultiValues(const STavixUrl& request, std::vector<std::string>& values);
    virtual CError GetCamRawResponse(const STavixUrl& request, std::string& body);
    virtual CError GetCamSingleValue(const STavixUrl& request, std::string& value);
    // run 2
    virtual bool IsAudioSupported();
    // The support questions answer with a bare bool, so a caller cannot tell "not supported" from
    // "could not find out". Where that difference matters, use a capability lookup, which returns
    // a CError.
    virtual bool IsPtzSupported();
    virtual bool IsDryContactSupported();
    // run 3
    virtual bool IsFactoryDefaultsSupported();
    virtual bool IsRebootSupported();
    virtual bool IsPowerOffSupported();
    // run 4
    virtual CError InitializeVideoInput(int input);
    virtual CError InitializeAudioInput(int input);
    virtual CError InitializeEventInput(int input);
    // run 5
    virtual CError RebootDevice();
    virtual CError ResetToFactoryDefaults();
    virtual CError PowerOffDevice();
    // run 6
    virtual CError GetLog();
    // run 7
    virtual int ReIndex(int index, EP_PROPERTY_ID id);
    virtual int InputBase(EP_PROPERTY_ID id);
    // run 8
    virtual CError GetDiscoveryInfoBrief(SDiscoveryInfo& info);
    // run 9
    virtual CError CheckTcpConnection(int interface, CString& state);
    // m_online starts as true, so before the first call the flag says online without the device
    // having been asked. m_lastProbe being 0 is what marks that state.
    virtual bool IsDeviceOnline(int interface);
    // run 10
    virtual CError GetVideoResourceCodecs(int camera, const CNvrResourceId& resource, const CCameraProfileId& profile,
                                          std::vector<VideoCodec>& codecs);
    // run 11
    virtual bool IsPtzCamera();
    // The three movement styles are asked about one by one because a camera may offer some and not
    // others. Ask the question that matches the call: this one goes with SetAbsolutePtz, the next
    // two with SetRelativePtz and SetContinuousPtz.
    virtual bool IsAbsolutePtzSupported();
    virtual bool IsRelativePtzSupported();
    virtual bool IsContinuousPtzSupported();
    // run 12
    virtual bool IsPtzFlipSupported();
    // run 13
    virtual bool IsPtzPatternSupported();
    virtual bool IsPtzPresetSupported();
    // run 14
    virtual CError GetPtzPosition(int input, std::string& pan, std::string& tilt, std::string& zoom,
                                  std::string& iris, std::string& focus);
    // run 15
    virtual CError SetLensRefocus(int input);
    // run 16
    virtual CError SyncVideoCodecProperties(TavixVideoCfgInDb& config, int input, VideoCodec codec,
                                            const CNvrResourceId& resource, const CCameraProfileId& profile);
    // The configuration comes by non-const reference, here and in SyncVideoCodecProperties, so an
    // implementation may adjust it. A caller that still needs the values it asked for should keep
    // its own copy.
    virtual CError SetVideoConfigToCamera(TavixVideoCfgInDb& config, int input, VideoCodec codec,
                                          const CNvrResourceId& resource, const CCameraProfileId& profile);
    // run 17
    virtual int StreamIdResourceToProfile(int input, int index);
    // Maps in the opposite direction to StreamIdResourceToProfile. A vendor class that replaces
    // one needs the other to agree, or an index converted there and back names a different stream.
    virtual int StreamIdProfileToResource(int input, int index);
    // run 18
    virtual gst::ref_gptr<GstElement> GetVideoCapsSetter(const SVideoStreamId& id);
    // The stream id is optional, so a pipeline can be built from a URL alone. Test the id before
    // using it: without one there is no key under which the source could be listed in
    // m_videoSources, and invalidating by id would not reach it.
    virtual CError CreateHTTPVideoStreamPipeline(IStreamController*& controller,
                                                 const boost::optional<SVideoStreamId>& id, const std::string& url);
    virtual CError CreateRTSPVideoStreamPipeline(IStreamController*& controller,
                                                 const boost::optional<SVideoStreamId>& id, const std::string& url);
    // run 19
    virtual CError CreateVideoStreamPipeline(IStreamController*& controller, const boost::optional<SVideoStreamId>& id,
                                             const std::string& url);
    // The entry point takes the stream id as text, while the pipeline builders above take an
    // SVideoStreamId and a URL. A vendor class can therefore replace just the URL lookup or just
    // one transport's builder and leave the rest as it is.
    virtual CError CreateVideoStream(IStreamController*& controller, const CString& streamId);
    // Works by id, not by element, so it concerns each source listed under that id in
    // m_videoSources, which may be more than one. That map has its own mutex, which callers should
    // not already hold.
    virtual void InvalidateVideoStream(SVideoStreamId id);
    virtual void CleanInvalidVideoStream(SVideoStreamId id);
    virtual bool IsActiveVideoStream(SVideoStreamId id);
    // Audio has its own source map and mutex, so invalidating audio does not contend with video.
    // This class declares no audio counterparts to CleanInvalidVideoStream and
    // IsActiveVideoStream.
    virtual void InvalidateAudioStream(SAudioStreamId id);
    // run 20
    virtual CError CreateRTSPAudioStreamPipeline(IStreamController*& controller,
                                                 const boost::optional<SAudioStreamId>& id, const std::string& url,
                                                 const STavixAudValsInDb& values);
    virtual CError CreateHTTPAudioStreamPipeline(IStreamController*& controller,
                                                 const boost::optional<SAudioStreamId>& id, const std::string& url,
                                                 const STavixAudValsInDb& values);
    // run 21
    virtual CError CreateAudioStreamPipeline(IStreamController*& controller, const boost::optional<SAudioStreamId>& id,
                                             const std::string& url, const STavixAudValsInDb& values);
    virtual CError CreateAudioStream(IStreamController*& controller, const CString& streamId);
    // run 22
    virtual CError GetEventStreamProperties(int input, STavixEventDcProperties& properties);
    // May post a no-longer-valid message through CHeldInvalidations::Post. When the caller owns a
    // lock, it has to declare a holder before taking it.
    virtual void InvalidateEventStream(int input);
    // An event stream is identified by its input number alone, and m_eventSources has room for one
    // source per input. A second stream on the same input therefore takes the place of the first.
    virtual CError CreateEventStream(IStreamController*& controller, int input);
    // The parsers turn one message body from the device into a state or picture. They are virtual
    // so that a vendor camera with another wording can replace the parsing and keep the connection
    // handling. The bool is separate from the parsed state: check it before reading the output
    // arguments.
    virtual bool ParseEventDc(CTavixEventHandlerDc* handler, const std::string& body, DCState& state);
    virtual bool ParseEventBlur(CTavixEventHandlerBlur* handler, const std::string& body, BlurDetectState& state);
    // The box is optional because a state can be reported without a position. Test it before use,
    // even when the face state itself has been filled in.
    virtual bool ParseEventFace(CTavixEventHandlerFace* handler, const std::string& body, FaceDetectState& state,
                                boost::optional<Box>& box);
    virtual bool ParseEventMotion(CTavixEventHandlerMotion* handler, const std::string& body,
                                  MotionDetectState& state, boost::optional<Box>& box);
    // Hands back two things that belong together: the caps describing the picture and the matrix
    // holding its bytes. Use them as a pair from the same call, since a matrix read with another
    // call's caps would have the wrong width or height.
    virtual bool ParseMetaMotion(CTavixMetaHandlerMotion* handler, const std::string& body,
                                 gst::ref_gptr<GstCaps>& caps, boost::shared_ptr<CMatrix<unsigned char>>& matrix);
    virtual bool ParseMetaFace(CTavixMetaHandlerFace* handler, const std::string& body, gst::ref_gptr<GstCaps>& caps,
                               boost::shared_ptr<CMatrix<unsigned char>>& matrix);
    // Fills in the URL, port and account for one registration. The result is what m_eventUrls
    // remembers; removal has to use that remembered option rather than ask again, because a
    // changed port or account would select another connection and leave the first registration in
    // place.
    virtual CError GetEventConnectionOptions(int input, TavixEventType type, STavixEventConnectionOption& option);
    // The source is passed weakly, so registering for events does not prolong the life of the
    // stream. A handler must lock it first and drop the event if the element has gone.
    virtual CError AddEventDc(const gst::weak_gptr<GstElement>& source, int input);
    // Removes by input alone, without asking which stream made the registration. A stream
    // controller that is closing uses the overload that also takes its source, so that it does not
    // remove its successor's registration.
    virtual CError RemoveEventDc(int input);
    virtual CError AddMultiEventType(const gst::weak_gptr<GstElement>& source, int camera, const std::string& type,
                                     boost::optional<int> index);
    // Camera, type and index together identify the registration, so pass the same three that were
    // given to AddMultiEventType. An index left empty is a different value from index 0.
    virtual CError RemoveMultiEventType(int camera, const std::string& type, boost::optional<int> index);
    virtual CError AddVideoAnalyticsStream(const gst::weak_gptr<GstElement>& source, int camera,
                                           const std::string& type);
    virtual CError RemoveVideoAnalyticsStream(int camera, const std::string& type);
    // Returns an IEventStreamController, unlike the other stream creators, because event types are
    // added to and removed from this stream after it exists, through AddMultiEventType and
    // RemoveMultiEventType.
    virtual CError CreateMultiEventStream(IEventStreamController*& controller);
    virtual CError GetAnalyticsStreamProperties(const std::string& type, STavixAnalyticsProperties& properties);
    virtual CError CreateVideoAnalyticsStream(IStreamController*& controller, const CString& type);
    // run 23
    virtual CError GetVideoStreamDefaults(SVideoStreamId id, STavixVideoStreamConfig& defaults);
    // Writes the stored settings of one stream, which GetVideoStreamDBValues reads back. Storing
    // is a separate step from SetVideoConfigToCamera, so changing the database does not by itself
    // tell the device; pushCfgAtStreamStart is the switch for cameras that push the stored
    // settings at each start.
    virtual CError SetVideoStreamDBValues(const SVideoStreamId& id, const STavixVideoStreamConfig& config);
    virtual CError GetVideoStreamDBValues(SVideoStreamId id, STavixVideoStreamConfig& config);
    virtual CError GetAudioStreamDefaults(SAudioStreamId id, STavixAudValsInDb& values);
    // run 24
    virtual CError SetRelayOutputPulse(int output, int duration, bool state, int* result);
    virtual CError SetAbsolutePtz(int input, int pan, int tilt, int zoom);
    // Focus and iris are arguments here, next to the movement axes. For continuous movement they
    // have calls of their own, so that each can be run without disturbing pan, tilt and zoom.
    virtual CError SetRelativePtz(int input, int pan, int tilt, int zoom, int focus, int iris);
    virtual CError SetContinuousPtz(int input, int pan, int tilt, int zoom);
    virtual CError SetContinuousPtzFocus(int input, int speed);
    virtual CError SetContinuousPtzIris(int input, int speed);
    // run 25
    virtual CError SetPtzFlipped(int input);
    // run 26
    virtual CError AddPtzPresetPos(int input, int preset);
    // run 27
    virtual CError SetPtzPresetPos(int input, int preset);
    virtual CError CallPtzPresetPos(int input, int preset);
    virtual CError ClearPtzPresetPos(int input, int preset);
    virtual CError SelectPtzPattern(int input, int pattern);
    virtual CError StartPtzPatternRecord(int input, int pattern);
    virtual CError StopPtzPatternRecord(int input, int pattern);
    virtual CError CancelPtzPatternRecord(int input, int pattern);
    virtual CError ClearPtzPatternRecord(int input, int pattern);
    // run 28
    virtual CError GetAudioCodecBitRateDefault(int input, SAudioStreamId id, CString& bitRate);
    virtual CError GetAudioCodecQualityDefault(int input, SAudioStreamId id, CString& quality);
    // run 29
    virtual CError GetVideoResourceCodecs(int camera, int profile, std::vector<VideoCodec>& codecs);
    // run 30
    virtual CError SyncVideoCodecProperties(TavixVideoCfgInDb& config, const SVideoStreamId& id, int profile);
    // Shares its name with the resource and profile form in run 16. A vendor class that overrides
    // one form hides the other from callers using the vendor type, so it needs a using-declaration
    // for the base name. Each form has its own slot, and replacing one does not replace the other.
    virtual CError SetVideoConfigToCamera(TavixVideoCfgInDb& config, const SVideoStreamId& id, int profile);
    // run 31: property getters
    virtual CError GetUnitProperties(CVector<CString>& list);
    // The getters share one shape: the CError tells whether the call worked and the value comes
    // back as text. Those with a CRanged argument also hand back the permitted range, so a caller
    // can show the limits without a second lookup.
    virtual CError GetUnitOemName(CString& value);
    virtual CError GetUnitModelName(CString& value);
    virtual CError GetUnitSerial(CString& value);
    virtual CError GetUnitFirmwareVersion(CString& value);
    virtual CError GetInterfaceProperties(CVector<CString>& list);
    virtual CError GetInterfaceCount(CString& value);
    virtual CError GetInterfaceMac(int interface, CString& value);
    virtual CError GetInterfaceConnection(int interface, CString& state);
    virtual CError GetInterfaceBandwidthCap(int interface, CString& value, CRanged& range);
    virtual CError GetCameraProperties(int camera, CVector<CString>& list);
    virtual CError GetCameraCount(CString& value);
    virtual CError GetCameraName(int camera, CString& value, CRanged& range);
    virtual CError GetCameraMaxStreams(int camera, CString& value);
    virtual CError GetLensProperties(int camera, CVector<CString>& list);
    virtual CError GetLensFocus(int camera, CString& value, CRanged& range);
    virtual CError GetLensAutoFocus(int camera, CString& value);
    virtual CError GetLensIris(int camera, CString& value, CRanged& range);
    virtual CError GetLensAutoIris(int camera, CString& value);
    virtual CError GetLensDayNightMode(int camera, CString& value, CRanged& range);
    virtual CError GetLensWdr(int camera, CString& value, CRanged& range);
    virtual CError GetLensFocusWindow(int camera, const CString& gridRegion, CString& value);
    virtual CError GetLensFocusMethods(int camera, CVector<CString>& list);
    virtual CError GetVpaProperties(int camera, CVector<CString>& list);
    virtual CError GetVpaVideoStandard(int camera, CString& value, CRanged& range);
    virtual CError GetVpaRotateImage(int camera, CString& value, CRanged& range);
    virtual CError GetVpaBrightness(int camera, CString& value, CRanged& range);
    virtual CError GetVpaContrast(int camera, CString& value, CRanged& range);
    virtual CError GetVpaHue(int camera, CString& value, CRanged& range);
    virtual CError GetVpaPanoramicDewarp(int camera, CString& value);
    virtual CError GetVpaPanoramicMount(int camera, CString& value, CRanged& range);
    virtual CError GetVpaSharpness(int camera, CString& value, CRanged& range);
    virtual CError GetVpaWhiteBalance(int camera, CString& value, CRanged& range);
    virtual CError GetVpaBackLightComp(int camera, CString& value, CRanged& range);
    virtual CError GetVpaInterlaced(int camera, CString& value, CRanged& range);
    virtual CError GetVpaSaturation(int camera, CString& value, CRanged& range);
    virtual CError GetVideoCodecProperties(int camera, CVector<CString>& list);
    virtual CError GetVideoCodecCount(int camera, CString& value);
    // Codecs are found in two steps. GetVideoCodecCount tells how many there are and this turns a
    // position into an id; the calls that follow take a VideoCodec instead of a position. Do not
    // pass an index where a codec is expected.
    virtual CError GetVideoCodecId(int camera, int index, CString& value);
    virtual CError GetVideoCodecName(int camera, VideoCodec codec, CString& value);
    virtual CError GetVideoCodecMime(int camera, VideoCodec codec, CString& value);
    virtual CError GetVideoCodecResolutionList(int camera, VideoCodec codec, CVector<CString>& list);
    virtual CError GetVideoCodecMaxStreams(int camera, VideoCodec codec, CString& value);
    virtual CError GetVideoCodecStreams(int camera, VideoCodec codec, CVector<CString>& list);
    virtual CError GetVideoResourceProperties(CVector<CString>& list);
    virtual CError GetVideoResourceCount(int camera, CString& value);
    // The form for property access: plain numbers in, text out. The overload in run 32 takes
    // resource and profile ids and fills a STavixVideoStreamConfig, which suits code that needs
    // the separate fields.
    virtual CError GetVideoResourceConfig(int camera, int resource, CString& value);
    virtual CError GetVideoResourceCapabilities(int camera, int resource, CString& value);
    virtual CError GetVideoEventProperties(int camera, CVector<CString>& list);
    virtual CError GetVideoEventTypes(int camera, CVector<CString>& list);
    virtual CError GetVideoEventCount(int camera, const CString& type, CString& value);
    virtual CError GetVideoEventName(int camera, const CString& type, int index, CString& value);
    // Takes no camera number, unlike the event name and count getters, so the type and index must
    // be enough to pick the event.
    virtual CError GetVideoEventGetConfig(const CString& type, int index, CString& value);
    virtual CError GetVideoAnalyticsProperties(int camera, CVector<CString>& list);
    virtual CError GetVideoAnalyticsStreamCount(int camera, CString& value);
    virtual CError GetVideoAnalyticsStreams(int camera, int input, CString& value);
    virtual CError GetVideoAnalyticsStreamType(int camera, const CString& name, CString& value);
    virtual CError GetAudioInputProperties(int input, CVector<CString>& list);
    virtual CError GetAudioInputCount(CString& value);
    virtual CError GetAudioInputVolume(int input, CString& value, CRanged& range);
    virtual CError GetAudioInputCodecCount(int input, CString& value);
    virtual CError GetAudioInputCodecId(int input, int index, CString& value);
    virtual CError GetAudioInputCodecBitRate(int input, AudioCodec codec, CString& value, CRanged& range);
    virtual CError GetAudioInputCodecQuality(int input, AudioCodec codec, CString& value, CRanged& range);
    virtual CError GetPtzProperties(int camera, CVector<CString>& list);
    virtual CError GetPtzMethods(int camera, CVector<CString>& list);
    virtual CError GetPtzEnabled(int input, CString& value);
    // Gives the position as a single text value with its range. The overload in run 14 splits it
    // into pan, tilt, zoom, iris and focus strings; the argument list decides which one is called.
    virtual CError GetPtzPosition(int camera, CString& value, CRanged& range);
    virtual CError GetPtzNorthPos(int camera, CString& value, CRanged& range);
    virtual CError GetPtzInvert(int camera, CString& value);
    virtual CError GetPtzPanPos(int camera, CString& value, CRanged& range);
    virtual CError GetPtzTiltPos(int camera, CString& value, CRanged& range);
    virtual CError GetPtzZoomPos(int camera, CString& value, CRanged& range);
    virtual CError GetPtzPresetCount(int camera, CString& value);
    virtual CError GetPtzPresetList(int camera, CVector<CString>& list);
    virtual CError GetPtzPresetName(int camera, int preset, CString& value);
    virtual CError GetPtzPatternCount(int camera, CString& value);
    virtual CError GetPtzPatternName(int camera, int pattern, CString& value);
    virtual CError GetPtzPatternList(int camera, CVector<CString>& list);
    virtual CError GetPtzPort(int camera, CString& value);
    virtual CError GetPtzBusAddress(int camera, CString& value);
    virtual CError GetDryContactInputProperties(CVector<CString>& list);
    virtual CError GetDryContactInputCount(CString& value);
    virtual CError GetDryContactInputState(int input, CString& value);
    virtual CError GetDryContactInputDeBounce(int input, CString& value, CRanged& range);
    virtual CError GetDryContactInputActiveState(int input, CString& value, CRanged& range);
    virtual CError GetRelayOutputProperties(CVector<CString>& list);
    // Relay outputs are counted per camera, while GetDryContactInputCount counts for the whole
    // unit. An output number therefore means something only together with its camera.
    virtual CError GetRelayOutputCount(int camera, CString& value);
    virtual CError GetRelayOutputState(int camera, int output, CString& value);
    // run 31: property setters
    virtual CError SetCameraName(int camera, const CString& name);
    // Setters take the new value as text and have no range argument. The limits come from the
    // matching getter, so a caller that wants to check a value beforehand has to read that first.
    virtual CError SetLensFocus(int camera, const CString& value);
    virtual CError SetLensAutoFocus(int camera, const CString& value);
    virtual CError SetLensIris(int camera, const CString& value);
    virtual CError SetLensAutoIris(int camera, const CString& value);
    virtual CError SetLensDayNightMode(int camera, const CString& value);
    virtual CError SetLensWdr(int camera, const CString& value);
    virtual CError SetLensFocusWindow(int camera, const CString& value);
    virtual CError SetVpaVideoStandard(int camera, const CString& value);
    virtual CError SetVpaRotateImage(int camera, const CString& value);
    virtual CError SetVpaBrightness(int camera, const CString& value);
    virtual CError SetVpaContrast(int camera, const CString& value);
    virtual CError SetVpaHue(int camera, const CString& value);
    virtual CError SetVpaPanoramicMount(int camera, const CString& value);
    virtual CError SetVpaSharpness(int camera, const CString& value);
    virtual CError SetVpaWhiteBalance(int camera, const CString& value);
    virtual CError SetVpaBackLightComp(int camera, const CString& value);
    virtual CError SetVpaSaturation(int camera, const CString& value);
    // The ids are passed by value here but by const reference in the getter. An override must
    // repeat this signature exactly; with a const reference it would declare a new function and
    // the base version would go on being called. Writing override on it makes the compiler catch
    // that.
    virtual CError SetVideoResourceConfig(int camera, CNvrResourceId resource, CCameraProfileId profile,
                                          const STavixVideoStreamConfig& config);
    virtual CError SetAudioInputVolume(int input, const CString& value);
    virtual CError SetAudioInputCodecBitRate(int input, AudioCodec codec, const CString& value);
    virtual CError SetAudioInputCodecQuality(int input, AudioCodec codec, const CString& value);
    virtual CError SetPtzEnabled(int input, const CString& value);
    virtual CError SetPtzPosition(int camera, const CString& value);
    virtual CError SetPtzNorthPos(int camera, const CString& value);
    virtual CError SetPtzInvert(int camera, const CString& value);
    virtual CError SetPtzPanPos(int camera, const CString& value);
    virtual CError SetPtzTiltPos(int camera, const CString& value);
    virtual CError SetPtzZoomPos(int camera, const CString& value);
    virtual CError SetPtzPresetName(int camera, int preset, const CString& value);
    virtual CError SetPtzPatternName(int camera, int pattern, const CString& value);
    virtual CError SetPtzPort(int camera, const CString& value);
    virtual CError SetDryContactInputDeBounce(int input, const CString& value);
    virtual CError SetDryContactInputActiveState(int input, const CString& value);
    virtual CError SetRelayOutputState(int camera, int output, const CString& value);
    // run 32
    virtual CError GetVideoResourceConfig(int camera, const CNvrResourceId& resource, const CCameraProfileId& profile,
                                          STavixVideoStreamConfig& config);
    // Fills a capability structure for one resource and profile, where the overload with plain
    // numbers gives text.
    virtual CError GetVideoResourceCapabilities(int camera, const CNvrResourceId& resource,
                                                const CCameraProfileId& profile,
                                                TavixVideoStreamCapabilities& capabilities);
    // run 33
    virtual CError GetVideoCodecResolution(const SVideoStreamId& id, CString& value, CRanged& range);
    // These properties belong to a stream id, not to a camera, so two streams of one camera can
    // differ in bit rate or resolution. Changing one stream's value through the matching setter is
    // addressed to that stream alone.
    virtual CError GetVideoCodecBitRate(const SVideoStreamId& id, CString& value, CRanged& range);
    virtual CError GetVideoCodecQuality(const SVideoStreamId& id, CString& value, CRanged& range);
    virtual CError GetVideoCodecFrameRate(const SVideoStreamId& id, CString& value, CRanged& range);
    virtual CError GetVideoCodecKeyFrameInterval(const SVideoStreamId& id, CString& value, CRanged& range);
    virtual CError GetVideoCodecMaxBitRate(const SVideoStreamId& id, CString& value, CRanged& range);
    virtual CError GetVideoCodecBitRateControl(const SVideoStreamId& id, CString& value, CRanged& range);
    virtual CError GetVideoCodecProfile(const SVideoStreamId& id, CString& value, CRanged& range);
    virtual CError SetVideoCodecResolution(const SVideoStreamId& id, const CString& value);
    virtual CError SetVideoCodecBitRate(const SVideoStreamId& id, const CString& value);
    virtual CError SetVideoCodecQuality(const SVideoStreamId& id, const CString& value);
    virtual CError SetVideoCodecFrameRate(const SVideoStreamId& id, const CString& value);
    virtual CError SetVideoCodecKeyFrameInterval(const SVideoStreamId& id, const CString& value);
    virtual CError SetVideoCodecMaxBitRate(const SVideoStreamId& id, const CString& value);
    virtual CError SetVideoCodecBitRateControl(const SVideoStreamId& id, const CString& value);
    virtual CError SetVideoCodecProfile(const SVideoStreamId& id, const CString& value);
    // run 34
    virtual CError GetVideoStreamUrl(const STavixVideoStreamConfig& config, int input, VideoCodec codec,
                                     const CNvrResourceId& resource, const CCameraProfileId& profile, std::string& url);
    // The audio values come by non-const reference and may be changed while the URL is worked out.
    // Hand the same object on to CreateAudioStreamPipeline afterwards, so that the pipeline
    // matches what the URL asks for.
    virtual CError GetAudioStreamUrl(STavixAudValsInDb& values, SAudioStreamId id, std::string& url);
    // run 35: capability lookups; lists are appended to
    virtual CError GetValueListRangeFromCapability(EP_PROPERTY_ID id, CVector<CString>& list, CRanged& range,
                                                   const std::string& conditions);
    // Because results are added at the end, a list that already holds 2 entries and a lookup that
    // finds 3 leave 5. Clear a list before reusing it, or values from another property will appear
    // to be permitted here.
    virtual CError GetValueListFromCapability(EP_PROPERTY_ID id, CVector<CString>& list,
                                              const std::string& conditions);
    virtual CError GetValueFromCapability(EP_PROPERTY_ID id, CString& value, const std::string& conditions);
    // For callers that need just the limits. The conditions text narrows the lookup, so limits
    // obtained under one set of conditions should not be reused for another, such as a different
    // codec.
    virtual CError GetRangeFromCapability(EP_PROPERTY_ID id, CRanged& range, const std::string& conditions);
    virtual CError GetValueRangeFromCapability(EP_PROPERTY_ID id, CString& value, CRanged& range,
                                               const std::string& conditions);
    // run 36: configuration databases; a reader with a default stores it when the key is absent
    virtual CError ReadFromDeviceDb(const char* key, CString& value);
    // This read can write. If the key is absent and the default is "10", the caller gets "10" and
    // "10" is stored, so later reads find it. Changing the default in code afterwards has no
    // effect on a device whose database already holds the old one.
    virtual CError ReadFromDeviceDb(const char* key, CString& value, const CString& defaultValue);
    virtual CError WriteToDeviceDb(const char* key, const CString& value);
    // As for the device database, but the key is looked up within one input of one input class.
    // The same key under video input 1 and audio input 1 is two separate entries, so the class
    // must match between reading and writing.
    virtual CError ReadFromInputDb(InputClass inputClass, int input, const char* key, CString& value,
                                   const CString& defaultValue);
    virtual CError ReadFromInputDb(InputClass inputClass, int input, const char* key, CString& value);
    virtual CError WriteToInputDb(InputClass inputClass, int input, const char* key, const CString& value);
    // run 37
    virtual CError PreInitGetUnitModelName(std::string& model);
    // Belongs to identification, before a profile has been chosen. An override must ask the device
    // itself and not the capability lookups, since Capability() may still be empty at that point.
    virtual CError PreInitGetUnitSerial(std::string& serial);

    // A stream controller's removal of its own registration (not virtual: the slot order stays),
    // through the virtual removal a vendor camera may replace. A stream that a newer stream of
    // its input or analytics type has replaced removes nothing.
    CError RemoveEventDc(int input, GstElement* source);
    // The source is there to show whose registration it is. If stream A registers the face type on
    // camera 1 and stream B then replaces it, A's closing call passes A while m_analyticsSources
    // holds B, so nothing is removed and B goes on receiving.
    CError RemoveVideoAnalyticsStream(int camera, const std::string& type, GstElement* source);

protected:
    // Stops the retry thread and waits for it. A vendor camera whose replaced operations run
    // during an attempt calls it first thing in its destructor; the base calls it too.
    void StopInitializeThread();
    // The loaded profile or none; an attempt on the retry thread may be storing it.
    boost::shared_ptr<CSimpleCapability> Capability() const;

    // Members, in this order.
    boost::shared_ptr<IDeviceContext> m_deviceContext;
    // The order of the members is part of what vendor classes are compiled against, as they reach
    // these fields directly. Inserting or moving one shifts the offsets of those after it and also
    // changes the order of construction and destruction.
    std::string m_deviceAddress;
    boost::shared_ptr<CTavixModelList> m_modelList;
    std::string m_profileDirectory;
    // Written by the retry thread while controllers read it: guarded.
    std::string m_eqModel;
    // Mutable so that const operations can lock it as well.
    mutable std::mutex m_eqModelMutex;
    std::atomic<int> m_deviceClass{0};
    // Starts as true, so a camera that has not been checked yet is treated as reachable and gets
    // its first requests.
    std::atomic<bool> m_online{true};
    // Atomic because the retry thread may set it while other threads are asking. It is separate
    // from the stage flags below, which record how far an attempt has come.
    std::atomic<bool> m_initialized{false};
    // Set by a vendor camera that pushes the stored configuration at every stream start.
    bool pushCfgAtStreamStart = false;
    // Empty means nothing has been learned yet, which is different from a learned value of 0. Read
    // and write it under m_learnedAuthMutex, since an optional is not updated in one step.
    boost::optional<long> m_learnedAuthType;
    std::mutex m_learnedAuthMutex;
    // input -> stream index -> codec
    std::map<int, std::map<int, VideoCodec>> m_codecMap;
    // Guards m_videoSources. Copy out strong references under the lock and release it before
    // acting on the elements, because a state change or a posted message can call back into the
    // camera and ask for the same mutex.
    std::mutex m_videoSourcesMutex;
    std::map<SVideoStreamId, SourceList> m_videoSources;
    std::mutex m_audioSourcesMutex;
    std::map<SAudioStreamId, SourceList> m_audioSources;
    std::mutex m_eventSourcesMutex;
    // One source per input, so assigning a new stream overwrites the earlier one. The earlier
    // stream's own removal must then compare sources before it takes anything away.
    std::map<int, gst::weak_gptr<GstElement>> m_eventSources;
    // Guards the two maps below together, so that an analytics stream's option and its source can
    // be changed as one step. EventOption and SetEventOption take it themselves; it is not
    // recursive, so calling either with it held would deadlock.
    std::mutex m_eventUrlsMutex;
    // The connection option of each registration: its URL with the port and account that pick
    // its connection, so that its removal reaches the same connection.
    std::map<SEventStreamId, STavixEventConnectionOption> m_eventUrls;
    // The application source of each analytics stream (under m_eventUrlsMutex).
    std::map<SEventStreamId, gst::weak_gptr<GstElement>> m_analyticsSources;
    // Read it through Capability() rather than directly. That returns its own shared_ptr, which
    // keeps the profile alive for the caller even if an attempt stores another one meanwhile.
    boost::shared_ptr<CSimpleCapability> m_capability;
    std::string m_profileVersion;
    std::mutex m_initMutex;
    // Null until a later initialize() call starts the thread. A std::thread that is destroyed
    // while still joinable ends the process, so it has to be joined before this pointer is reset
    // or the camera goes.
    std::unique_ptr<std::thread> m_retryThread;
    // Set it with m_stopMutex held and then notify. Although it is atomic, setting it without the
    // mutex could fall between the waiter's check and its sleep, and the wake-up would be lost
    // until the wait timed out.
    std::atomic<bool> m_stopRequested{false};
    std::mutex m_stopMutex;
    // Lets the pause between attempts be cut short, so that destroying the camera need not sit
    // through it. A request already under way is not interrupted by this. Waiters must test
    // m_stopRequested again on waking, since a condition variable may wake without being notified.
    std::condition_variable m_stopCondition;
    // Tells the first initialize() call, which attempts on the caller's thread, from later ones,
    // which leave the work to the retry thread. It is a plain bool like the two after it, so
    // threads that share them need a common lock.
    bool m_attempted = false;
    bool m_profileLoaded = false;
    bool m_customInitialized = false;
    // 0 until the first IsDeviceOnline call.
    std::atomic<std::time_t> m_lastProbe{0};

private:
    // The registration map under its mutex; reading an absent entry adds it with an empty URL.
    STavixEventConnectionOption EventOption(const SEventStreamId& id);
    // Stores or overwrites the option for one registration. EventOption returns a copy and adds an
    // empty entry for an unknown id, so test the URL for being empty to learn whether something
    // was stored; the presence of a key proves nothing.
    void SetEventOption(const SEventStreamId& id, const STavixEventConnectionOption& option);

    // Not copyable: the mutexes and the retry thread belong to one object, and a second camera
    // listing the same sources and registrations could remove them while the first still relies on
    // them.
    CTavixCamera(const CTavixCamera&) = delete;
    CTavixCamera& operator=(const CTavixCamera&) = delete;
};

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
