// Video and audio stream creation, their pipelines and the source registries.
#include "camera/tavixCamera.h"

#include "cameraLog.h"
#include "tavixAudioPipeline.h"
#include "tavixVideoPipeline.h"

#include <halden/hdnSimpleStreamController.h>

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include <strings.h>
#include <time.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

using device_handler::INPUT_AUDIO;
using device_handler::ORIGIN_HANDLER;
using device_handler::ORIGIN_UNSPECIFIED;
using device_handler::RTN_AUTH_FAILED;
using device_handler::RTN_BAD_PARAMETER;
using device_handler::RTN_FAILURE;
using device_handler::RTN_SUCCESS;
using device_handler::RTN_TYPE_ERROR;
using device_handler::MakePropValue;
using device_handler::TimestampSource;
using device_handler::v1_0::CAuthentication;
using device_handler::v1_0::CNoLongerValidMessage;
using handler_impl::CSimpleStreamController;
using media::SBuiltPipeline;
using media::SMediaLocation;

namespace {

typedef gst::ref_gptr<GstElement> ElementRef;
// Strong references, so a source found alive stays alive after the registry's mutex is released,
// until the caller drops the list.
typedef std::vector<ElementRef> LivingSources;

CError BadStreamId() { return CError(RTN_BAD_PARAMETER, ORIGIN_HANDLER, "Bad stream ID specified"); }

// Under the registry's mutex: the sources of the identifier still alive, the gone ones dropped.
template <class Id>
LivingSources TakeLiving(std::mutex& mutex, std::map<Id, CTavixCamera::SourceList>& registry, const Id& id) {
    // Several sources may be registered for one identifier. With entries gone, alive, gone, the
    // call returns the one living source and leaves a list of length one. Living sources stay
    // registered, so a later call finds them again.
    LivingSources living;
    std::lock_guard<std::mutex> lock(mutex);
    // An identifier not seen before gets an empty list here, so it yields an empty result rather
    // than an error.
    CTavixCamera::SourceList& list = registry[id];
    for (auto it = list.begin(); it != list.end();) {
        // The weak reference is turned into a strong one first and tested afterwards; testing
        // first would leave a gap in which the last owner could let the element go.
        ElementRef element = it->lock();
        if (!element) {
            // erase already returns the following entry, so the loop must not advance again; that
            // would skip an entry or step past the end.
            it = list.erase(it);
            continue;
        }
        living.push_back(element);
        ++it;
    }
    return living;
}

// The registry keeps only weak references: it never prolongs a source's life, and an entry whose
// element has gone stays until the next TakeLiving for the same identifier sweeps it out.
template <class Id>
void Register(std::mutex& mutex, std::map<Id, CTavixCamera::SourceList>& registry, const Id& id,
              const ElementRef& source) {
    std::lock_guard<std::mutex> lock(mutex);
    registry[id].push_back(gst::weak_gptr<GstElement>(source));
}

// Without any registry lock held: a host bus handler may call straight back into the camera.
void PostNoLongerValid(const LivingSources& sources) {
    // One wall-clock reading in nanoseconds is shared by the whole batch: 2 s and 5 ns become
    // 2000000005. The casts come before the arithmetic, so the multiplication is done in 64 bits.
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t time = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
    for (const ElementRef& source : sources) {
        CNoLongerValidMessage message(GST_OBJECT(source.get()), time);
        // gst_element_post_message takes over the reference it is given, so the message object
        // must hand out one for it through refMessage.
        gst_element_post_message(source.get(), message.refMessage());
    }
}

// The pipeline in the controller the host receives; none without a bus.
std::unique_ptr<CSimpleStreamController> Wrap(const SBuiltPipeline& built) {
    // gst_pipeline_get_bus returns a new reference. It is given back only after the controller has
    // been constructed, so the bus stays held throughout that construction.
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(built.pipeline.get()));
    if (!bus)
        return nullptr;
    std::unique_ptr<CSimpleStreamController> controller(
        new CSimpleStreamController(GST_PIPELINE(built.pipeline.get()), bus, built.ghost));
    gst_object_unref(bus);
    return controller;
}

// The device's credentials travel beside the URL, never inside it.
SMediaLocation Locate(const std::string& url, const CAuthentication& auth) {
    // Either pointer may be null, because no credentials are set or because the getter returned
    // null; both cases become an empty string, since a std::string must not be made from a null
    // pointer.
    const char* user = auth.isSet() ? auth.getUsername() : nullptr;
    const char* password = auth.isSet() ? auth.getPassword() : nullptr;
    return media::SplitMediaUrl(url, user ? user : "", password ? password : "");
}

std::string Scheme(const std::string& url) { return url.substr(0, url.find(':')); }

// The RTSP and HTTP builders share these signatures, which lets one function per medium do the
// registering, wrapping and error handling for both transports. Video takes a maker for the caps
// setter, audio the bit rate as text.
typedef SBuiltPipeline (*VideoBuilder)(VideoCodec, const SMediaLocation&, const media::CapsSetterMaker&);
typedef SBuiltPipeline (*AudioBuilder)(AudioCodec, const SMediaLocation&, const std::string&);

} // namespace

// The header states the default on its own, apart from the media code; changing only one of the
// two stops the build here.
static_assert(CTavixCamera::kDefaultMediaPartLimit == media::kDefaultPartLimit, "one default part limit");

// The limit is held by the media code and no camera is passed along, so it is not a per-camera
// setting.
void CTavixCamera::SetMediaPartLimit(std::size_t bytes) { media::SetPartLimit(bytes); }

std::size_t CTavixCamera::GetMediaPartLimit() { return media::GetPartLimit(); }

// A null result means that the dewarp setting could not be read, which is no error. A setter
// element that cannot be made throws CPipelineStepError instead, which BuildVideoStream catches
// when the maker runs inside its builder call.
gst::ref_gptr<GstElement> CTavixCamera::GetVideoCapsSetter(const SVideoStreamId& id) {
    CString dewarp;
    if (GetVpaPanoramicDewarp(id.input, dewarp).getCode() != RTN_SUCCESS)
        return gst::ref_gptr<GstElement>();
    // One structure that happens to be named "ANY" (not the ANY caps): the caps setter reads
    // only its fields.
    GstStructure* structure = gst_structure_new("ANY", "warp", G_TYPE_STRING, dewarp.c_str(), nullptr);
    CString mount;
    CRanged range;
    // The mount is optional: if it cannot be read, the setter carries the warp field alone. The
    // range is fetched only because the call fills it.
    if (GetVpaPanoramicMount(id.input, mount, range).getCode() == RTN_SUCCESS)
        gst_structure_set(structure, "mount", G_TYPE_STRING, mount.c_str(), nullptr);
    // The caps take ownership of the structure, so it must not be freed or used afterwards. take
    // adopts the new caps' reference without adding another, and the local one is released on
    // return.
    gst::ref_gptr<GstCaps> caps = gst::ref_gptr<GstCaps>::take(gst_caps_new_full(structure, nullptr));
    ElementRef setter = media::Require(gst_element_factory_make("ov_capssetter", "capssetter"),
                                       media::CPipelineStepError("capssetter element could not be created."));
    g_object_set(setter.get(), "defaults", caps.get(), nullptr);
    return setter;
}

namespace {

// Both video builders past their element chain: register, wrap, stamp. Step failures are
// logged and answered; other failures pass to the caller.
template <class Camera>
CError BuildVideoStream(Camera& camera, IDeviceContext& context, IStreamController*& controller,
                        const boost::optional<SVideoStreamId>& id, const std::string& url, VideoBuilder build,
                        std::mutex& mutex, std::map<SVideoStreamId, CTavixCamera::SourceList>& registry) {
    // This test must precede the dereference below. On any failure answered here the caller's
    // controller pointer is left untouched.
    if (!id)
        return BadStreamId();
    try {
        const SVideoStreamId stream = *id;
        // The lambda copies the stream identifier but refers to the camera, so the camera must
        // outlive any use of the maker.
        SBuiltPipeline built = build(stream.codec, Locate(url, context.getAuthentication()),
                                     [&camera, stream] { return camera.GetVideoCapsSetter(stream); });
        // Registering before wrapping does no harm if a later step fails: the entry is weak, and
        // once the pipeline is gone the next sweep for this identifier removes it.
        Register(mutex, registry, stream, built.source);
        std::unique_ptr<CSimpleStreamController> made = Wrap(built);
        if (!made)
            throw media::CPipelineStepError("bus could not be created.");
        // The timestamp source is chosen by the URL's scheme and is set before the host gets the
        // controller.
        made->setTimestampSource(TimestampSource(camera.GetTimeStampType(Scheme(url))));
        // Ownership passes to the caller only at this last step; until then the unique_ptr
        // destroys the controller if something throws.
        controller = made.release();
        return CError::Success();
    } catch (const media::CPipelineStepError& error) {
        context.log(IDeviceContext::LOG_ERROR_LEVEL, "%s", error.what());
        return CError(RTN_FAILURE, ORIGIN_HANDLER, error.what());
    } catch (const media::CUnknownVideoCodec&) {
        return CError(RTN_TYPE_ERROR, ORIGIN_HANDLER, "Unknown Codec Type");
    }
}

// The audio counterpart signals failure by throwing CError rather than a step error, and it sets
// no timestamp source. The origin argument is used only for the missing bus; a CError from the
// builder keeps its own origin.
CError BuildAudioStream(IDeviceContext& context, IStreamController*& controller,
                        const boost::optional<SAudioStreamId>& id, const std::string& url,
                        const STavixAudValsInDb& values, AudioBuilder build, device_handler::Origin origin,
                        std::mutex& mutex, std::map<SAudioStreamId, CTavixCamera::SourceList>& registry) {
    if (!id)
        return BadStreamId();
    try {
        SBuiltPipeline built = build(id->codec, Locate(url, context.getAuthentication()), values.bitRate.str());
        Register(mutex, registry, *id, built.source);
        std::unique_ptr<CSimpleStreamController> made = Wrap(built);
        if (!made)
            throw CError(RTN_FAILURE, origin, "bus could not be created.");
        controller = made.release();
        return CError::Success();
    } catch (const CError& error) {
        context.log(IDeviceContext::LOG_ERROR_LEVEL, "%s", error.getDetails().c_str());
        return error;
    }
}

} // namespace

CError CTavixCamera::CreateHTTPVideoStreamPipeline(IStreamController*& controller,
                                                   const boost::optional<SVideoStreamId>& id, const std::string& url) {
    return BuildVideoStream(*this, *m_deviceContext, controller, id, url, media::BuildHttpVideoPipeline,
                            m_videoSourcesMutex, m_videoSources);
}

CError CTavixCamera::CreateRTSPVideoStreamPipeline(IStreamController*& controller,
                                                   const boost::optional<SVideoStreamId>& id, const std::string& url) {
    return BuildVideoStream(*this, *m_deviceContext, controller, id, url, media::BuildRtspVideoPipeline,
                            m_videoSourcesMutex, m_videoSources);
}

CError CTavixCamera::CreateVideoStreamPipeline(IStreamController*& controller,
                                               const boost::optional<SVideoStreamId>& id, const std::string& url) {
    if (url.size() >= 5 && strncasecmp(url.c_str(), "rtsp:", 5) == 0)
        return CreateRTSPVideoStreamPipeline(controller, id, url);
    return CreateHTTPVideoStreamPipeline(controller, id, url);
}

CError CTavixCamera::CreateVideoStream(IStreamController*& controller, const CString& streamId) {
    CError result = CError::Success();
    const boost::optional<SVideoStreamId> id = SVideoStreamId::FromString(streamId.str());
    if (!id)
        return BadStreamId();
    // Earlier streams of this identifier are told they are no longer valid before anything else is
    // tried, so they are notified even if the creation below fails.
    InvalidateVideoStream(*id);

    // Fallback address, used when the camera cannot be reached or the stored values cannot be
    // read; a successful URL lookup replaces it.
    std::string url = boost::str(boost::format("rtsp://%s:5540/force_delay") % m_deviceAddress);
    if (!initialize()) {
        m_deviceContext->log(IDeviceContext::LOG_WARNING_LEVEL, "%s: unable to communicate with camera",
                             "CreateVideoStream");
    } else {
        const int profile = StreamIdResourceToProfile(id->input, id->stream);
        // A negative profile means that no profile matches the input and stream, and unlike an
        // unreachable camera this ends the call with an error.
        if (profile < 0)
            return CError(RTN_BAD_PARAMETER, ORIGIN_UNSPECIFIED, "Failed to find stream id.");
        TavixVideoCfgInDb stored;
        result = GetVideoStreamDBValues(*id, stored.config);
        // A CError tests true when it holds a failure, so this branch runs on success. If the read
        // fails, the URL stays at the fallback and creation goes on.
        if (!result) {
            result = SyncVideoCodecProperties(stored, id->input, id->codec, CNvrResourceId(id->stream),
                                              CCameraProfileId(profile));
            // The configuration is written back only when the synchronisation marked it as
            // changed.
            if (stored.changed)
                SetVideoStreamDBValues(*id, stored.config);
            result = GetVideoStreamUrl(stored.config, id->input, id->codec, CNvrResourceId(id->stream),
                                       CCameraProfileId(profile), url);
            if (result) {
                m_deviceContext->log(IDeviceContext::LOG_WARNING_LEVEL, "%s: get stream URL failed.",
                                     "CreateVideoStream");
                return result;
            }
        }
        // Not reached when the URL lookup fails or the camera is unreachable, so the map then
        // keeps its earlier codec for this stream.
        m_codecMap[id->input][id->stream] = id->codec;
        m_deviceContext->log(IDeviceContext::LOG_INFO_LEVEL, "%s (%s)", "CreateVideoStream", id->toString().c_str());
    }
    return CreateVideoStreamPipeline(controller, id, url);
}

void CTavixCamera::InvalidateVideoStream(SVideoStreamId id) {
    // TakeLiving has released the mutex before the messages go out, and its strong references keep
    // the sources alive while they are posted.
    PostNoLongerValid(TakeLiving(m_videoSourcesMutex, m_videoSources, id));
}

// The returned list is dropped on purpose; the call is made for its sweep of dead entries.
void CTavixCamera::CleanInvalidVideoStream(SVideoStreamId id) { TakeLiving(m_videoSourcesMutex, m_videoSources, id); }

// Active means that a registered source element still exists, not that data is flowing. Asking
// also sweeps dead entries.
bool CTavixCamera::IsActiveVideoStream(SVideoStreamId id) {
    return !TakeLiving(m_videoSourcesMutex, m_videoSources, id).empty();
}

void CTavixCamera::InvalidateAudioStream(SAudioStreamId id) {
    PostNoLongerValid(TakeLiving(m_audioSourcesMutex, m_audioSources, id));
}

CError CTavixCamera::CreateRTSPAudioStreamPipeline(IStreamController*& controller,
                                                   const boost::optional<SAudioStreamId>& id, const std::string& url,
                                                   const STavixAudValsInDb& values) {
    return BuildAudioStream(*m_deviceContext, controller, id, url, values, media::BuildRtspAudioPipeline,
                            ORIGIN_HANDLER, m_audioSourcesMutex, m_audioSources);
}

CError CTavixCamera::CreateHTTPAudioStreamPipeline(IStreamController*& controller,
                                                   const boost::optional<SAudioStreamId>& id, const std::string& url,
                                                   const STavixAudValsInDb& values) {
    return BuildAudioStream(*m_deviceContext, controller, id, url, values, media::BuildHttpAudioPipeline,
                            ORIGIN_UNSPECIFIED, m_audioSourcesMutex, m_audioSources);
}

CError CTavixCamera::CreateAudioStreamPipeline(IStreamController*& controller,
                                               const boost::optional<SAudioStreamId>& id, const std::string& url,
                                               const STavixAudValsInDb& values) {
    // Unlike video, only a scheme in lower case counts as RTSP.
    if (url.compare(0, 5, "rtsp:") == 0)
        return CreateRTSPAudioStreamPipeline(controller, id, url, values);
    return CreateHTTPAudioStreamPipeline(controller, id, url, values);
}

CError CTavixCamera::CreateAudioStream(IStreamController*& controller, const CString& streamId) {
    const boost::optional<SAudioStreamId> id = SAudioStreamId::FromString(streamId.str());
    if (!id)
        return BadStreamId();
    if (id->input < 0)
        return CError(RTN_BAD_PARAMETER, ORIGIN_HANDLER, "input parameter is out of range");
    InvalidateAudioStream(*id);

    // This URL names no host, but its scheme selects the RTSP builder. It remains in place unless
    // the lookup below succeeds.
    std::string url = "rtsp:///";
    STavixAudValsInDb values, defaults;
    values.quality = values.bitRate = defaults.quality = defaults.bitRate = CString();
    // Whatever step fails, the host still gets a pipeline, built on what was gathered.
    try {
        if (!initialize()) {
            m_deviceContext->log(IDeviceContext::LOG_WARNING_LEVEL, "%s: unable to communicate with camera",
                                 "CreateAudioStream");
        } else {
            GetAudioStreamDefaults(*id, defaults);
            // The key starts with the codec's text form: a codec printed as "foo" gives
            // "foo_audio_brate".
            const std::string key =
                boost::str(boost::format("%s_audio_%s") % boost::lexical_cast<std::string>(id->codec) % "brate");
            // The read must succeed before the URL is looked up. If only the lookup fails, the bit
            // rate already read is still used by the last call below.
            if (!ReadFromInputDb(INPUT_AUDIO, id->input, key.c_str(), values.bitRate, defaults.bitRate) &&
                GetAudioStreamUrl(values, *id, url).getCode() == RTN_SUCCESS)
                return CreateAudioStreamPipeline(controller, id, url, values);
        }
    } catch (...) {
    }
    // Reached after an unreachable camera, a failed read or lookup, or any exception. An error
    // returned by the call inside the try block goes straight to the host and does not lead here.
    return CreateAudioStreamPipeline(controller, id, url, values);
}

namespace {

// The profile's stream URL under the conditions, rendered for the device without credentials:
// the sources take those through their own settings.
CError StreamUrl(const boost::shared_ptr<CSimpleCapability>& capability, IDeviceContext& context,
                 const std::string& address, tavix_capability::CStream::StreamType type,
                 const std::string& conditions, std::string& url) {
    if (!context.getAuthentication().isSet())
        return CError(RTN_AUTH_FAILED, ORIGIN_HANDLER, "Unable to get Authentication data");
    // One answer serves three cases: no capability, no matching stream URL, and a URL that cannot
    // be rendered. The caller's url is assigned only on success, so a fallback placed there
    // survives each failure.
    const CError noUrl(RTN_AUTH_FAILED, ORIGIN_HANDLER, "Unable to get stream URL");
    if (!capability)
        return noUrl;
    const tavix_capability::CStream::CUrl found =
        capability->GetStream(type, conditions, tavix_capability::MatchAlgorithmBestScope).GetStreamUrl();
    if (!found)
        return noUrl;
    try {
        url = found.ToString(address, "", "");
    } catch (const std::out_of_range&) {
        return noUrl; // a URL element without a base path
    }
    return CError::Success();
}

} // namespace

CError CTavixCamera::GetVideoStreamUrl(const STavixVideoStreamConfig&, int input, VideoCodec codec,
                                       const CNvrResourceId& resource, const CCameraProfileId& profile,
                                       std::string& url) {
    // All four values go into the conditions for the stream search. Here the input number is named
    // "camera", whereas the audio search names it "input".
    const std::string conditions = SConditionsMaker::Make("camera", MakePropValue(input))(
                                       "codec", MakePropValue(boost::lexical_cast<std::string>(codec)))(
                                       "resourceId", MakePropValue(resource.get()))("profileId",
                                                                                    MakePropValue(profile.get()))
                                       .str();
    return StreamUrl(Capability(), *m_deviceContext, m_deviceAddress, tavix_capability::CStream::VideoStream,
                     conditions, url);
}

CError CTavixCamera::GetAudioStreamUrl(STavixAudValsInDb&, SAudioStreamId id, std::string& url) {
    const std::string conditions = SConditionsMaker::Make("input", MakePropValue(id.input))(
                                       "codec", MakePropValue(boost::lexical_cast<std::string>(id.codec)))
                                       .str();
    return StreamUrl(Capability(), *m_deviceContext, m_deviceAddress, tavix_capability::CStream::AudioStream,
                     conditions, url);
}

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
