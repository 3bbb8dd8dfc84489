// Video stream configuration in the per-input databases, the per-stream codec values, and the
// codec, video-resource and audio-input properties.
#include "camera/tavixCamera.h"

#include "cameraLog.h"

#include <profiles/matchAlgorithm.h>

#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

using namespace device_handler;
using namespace tavix_handler_base;
using tavix_capability::MatchAlgorithmBestScope;

namespace {

// Needed again because the constant of the same name in the properties source has internal linkage
// and cannot be reached from here.
const std::string kNoConditions;

// Builds the database key of one stored field from codec, stream and suffix: for stream 2 and
// suffix "fps" it is the codec's text followed by "_2_video_fps". The input is absent because it
// selects the database instead. As the codec is part of the key, each codec of a stream keeps its
// own set of values. Changing the format would leave existing entries unfound.
std::string VideoKey(const SVideoStreamId& id, const char* suffix) {
    return (boost::format("%s_%d_video_%s") % id.codec % id.stream % suffix).str();
}

// A stream is identified to the profile by input, codec and stream together, so the defaults may
// differ between codecs of the same stream.
std::string StreamConditions(const SVideoStreamId& id) {
    return SConditionsMaker::Make("input", MakePropValue(id.input))("codec", MakePropValue(id.codec))(
               "stream", MakePropValue(id.stream))
        .str();
}

// A per-stream codec value: the profile's answer under the stream's conditions, with a stored
// value in front of its default.
CError StreamValue(CTavixCamera& camera, EP_PROPERTY_ID property, const char* suffix, const SVideoStreamId& id,
                   CString& value, CRanged& range) {
    // The profile is asked first even if a value is stored, because only the profile supplies the
    // range. It follows that a property the profile does not answer fails here, and a stored value
    // for it is not returned.
    const CError result = camera.GetValueRangeFromCapability(property, value, range, StreamConditions(id));
    if (result)
        return result;
    CString stored;
    // A failed read is no error: the default from the profile is already in value and simply
    // stays. A successful read replaces it as it is, even with empty text, and is not compared
    // with the range.
    if (!camera.ReadFromInputDb(INPUT_VIDEO, id.input, VideoKey(id, suffix).c_str(), stored))
        value = stored;
    return CError::Success();
}

// A per-stream codec value written by the host, stored as given.
CError StoreStreamValue(CTavixCamera& camera, const char* suffix, const SVideoStreamId& id, const CString& value) {
    // The key is built exactly as in StreamValue, so the next read of the same stream finds this
    // text. The range is not consulted, and the result of the write goes back to the caller.
    return camera.WriteToInputDb(INPUT_VIDEO, id.input, VideoKey(id, suffix).c_str(), value);
}

} // namespace

// The suffix ties three places together: this getter, its setter and the entry in kFields further
// down. They share one database entry, so a suffix changed in one place must be changed in all
// three.
CError CTavixCamera::GetVideoCodecResolution(const SVideoStreamId& id, CString& value, CRanged& range) {
    return StreamValue(*this, EP_VideoCodecResolution, "res", id, value, range);
}
CError CTavixCamera::GetVideoCodecBitRate(const SVideoStreamId& id, CString& value, CRanged& range) {
    return StreamValue(*this, EP_VideoCodecBitRate, "brate", id, value, range);
}
CError CTavixCamera::GetVideoCodecQuality(const SVideoStreamId& id, CString& value, CRanged& range) {
    return StreamValue(*this, EP_VideoCodecQuality, "qual", id, value, range);
}
// With "15" in the profile and nothing stored the answer is "15"; after the setter has stored "10"
// it is "10", while the range remains that of the profile.
CError CTavixCamera::GetVideoCodecFrameRate(const SVideoStreamId& id, CString& value, CRanged& range) {
    return StreamValue(*this, EP_VideoCodecFrameRate, "fps", id, value, range);
}
CError CTavixCamera::GetVideoCodecKeyFrameInterval(const SVideoStreamId& id, CString& value, CRanged& range) {
    return StreamValue(*this, EP_VideoCodecKeyFrameInterval, "kfInterval", id, value, range);
}
CError CTavixCamera::GetVideoCodecMaxBitRate(const SVideoStreamId& id, CString& value, CRanged& range) {
    return StreamValue(*this, EP_VideoCodecMaxBitRate, "maxbrate", id, value, range);
}
CError CTavixCamera::GetVideoCodecBitRateControl(const SVideoStreamId& id, CString& value, CRanged& range) {
    return StreamValue(*this, EP_VideoCodecBitRateControl, "bitratectrl", id, value, range);
}
CError CTavixCamera::GetVideoCodecProfile(const SVideoStreamId& id, CString& value, CRanged& range) {
    return StreamValue(*this, EP_VideoCodecProfile, "profile", id, value, range);
}

// These setters write only to the database and send nothing to the camera. They also leave
// m_codecMap alone, so storing a value for a codec does not make it the codec of the resource.
CError CTavixCamera::SetVideoCodecResolution(const SVideoStreamId& id, const CString& value) {
    return StoreStreamValue(*this, "res", id, value);
}
CError CTavixCamera::SetVideoCodecBitRate(const SVideoStreamId& id, const CString& value) {
    return StoreStreamValue(*this, "brate", id, value);
}
CError CTavixCamera::SetVideoCodecQuality(const SVideoStreamId& id, const CString& value) {
    return StoreStreamValue(*this, "qual", id, value);
}
CError CTavixCamera::SetVideoCodecFrameRate(const SVideoStreamId& id, const CString& value) {
    return StoreStreamValue(*this, "fps", id, value);
}
CError CTavixCamera::SetVideoCodecKeyFrameInterval(const SVideoStreamId& id, const CString& value) {
    return StoreStreamValue(*this, "kfInterval", id, value);
}
CError CTavixCamera::SetVideoCodecMaxBitRate(const SVideoStreamId& id, const CString& value) {
    return StoreStreamValue(*this, "maxbrate", id, value);
}
CError CTavixCamera::SetVideoCodecBitRateControl(const SVideoStreamId& id, const CString& value) {
    return StoreStreamValue(*this, "bitratectrl", id, value);
}
CError CTavixCamera::SetVideoCodecProfile(const SVideoStreamId& id, const CString& value) {
    return StoreStreamValue(*this, "profile", id, value);
}

// Collects a full set of defaults through the getters above, one by one, and succeeds even if none
// of them answers. Since those getters prefer stored values, a default here can be a stored one.
// GetVideoStreamDBValues uses it to fill gaps.
CError CTavixCamera::GetVideoStreamDefaults(SVideoStreamId id, STavixVideoStreamConfig& defaults) {
    CString value;
    CRanged range;
    // A true result means failure. Resolution and frame rate are plain members that must hold
    // something, so they fall back to "320x240" and 5. The conditional evaluates the getter before
    // it reads value, so the text used is the one just fetched.
    defaults.resolution = GetVideoCodecResolution(id, value, range) ? std::string("320x240") : value.str();
    defaults.frameRate = GetVideoCodecFrameRate(id, value, range) ? 5 : ConvertPropValue<int>(value);
    // From here on the fields are optional: if the getter fails, the field stays unset, which
    // later tells the caller that no default exists. The shared value is read only after a
    // successful getter, so text left over from the previous property is not used.
    if (!GetVideoCodecBitRate(id, value, range))
        defaults.bitRate = ConvertPropValue<int>(value);
    if (!GetVideoCodecQuality(id, value, range))
        defaults.quality = ConvertPropValue<int>(value);
    if (!GetVideoCodecKeyFrameInterval(id, value, range))
        defaults.keyFrameInterval = ConvertPropValue<int>(value);
    if (!GetVideoCodecBitRateControl(id, value, range))
        defaults.bitRateControl = value.str();
    if (!GetVideoCodecProfile(id, value, range))
        defaults.profile = value.str();
    return CError::Success();
}

namespace {

// One stored field of a configuration: its mask bit, its key suffix, and how it is read from
// and written to its text.
struct SField {
    // Compared with the fieldMask of a configuration to decide whether a caller wants this field
    // read. The same bits mark the fields found missing in the database.
    uint64_t bit;
    // Must equal the suffix used by the single-value getter and setter of the same property, since
    // both ways work on the same database entry.
    const char* suffix;
    // Called only with text that is not empty. The number fields use boost::lexical_cast, which
    // accepts the whole text or throws: "15" is read as 15, "15 fps" throws and is caught in
    // GetVideoStreamDBValues.
    void (*read)(STavixVideoStreamConfig& config, const std::string& text);
    // Whether the configuration holds a value, and its text.
    bool (*text)(const STavixVideoStreamConfig& config, std::string& text);
    // Takes the default's value, when it has one.
    bool (*take)(STavixVideoStreamConfig& config, const STavixVideoStreamConfig& defaults);
};

template <class T>
bool OptionalText(const boost::optional<T>& value, std::string& text) {
    // An unset field leaves text as it was and returns false, which the writer takes as a reason
    // to skip the field instead of storing a made-up value.
    if (!value)
        return false;
    text = boost::lexical_cast<std::string>(*value);
    return true;
}

template <class T>
bool TakeOptional(boost::optional<T>& field, const boost::optional<T>& value) {
    // Without a default the field keeps what it had, and the false result makes the caller store
    // empty text for it.
    if (!value)
        return false;
    field = value;
    return true;
}

// In the order the stored configuration is read and written back.
const SField kFields[] = {
    {STavixVideoStreamConfig::MASK_FRAMERATE, "fps",
     [](STavixVideoStreamConfig& c, const std::string& t) { c.frameRate = boost::lexical_cast<int>(t); },
     [](const STavixVideoStreamConfig& c, std::string& t) { return OptionalText(boost::optional<int>(c.frameRate), t); },
     [](STavixVideoStreamConfig& c, const STavixVideoStreamConfig& d) {
         // The frame rate is not optional, so there is always a default to take. For the same
         // reason the entry above wraps it in an optional just to share OptionalText, which then
         // always yields text.
         c.frameRate = d.frameRate;
         return true;
     }},
    {STavixVideoStreamConfig::MASK_RESOLUTION, "res",
     [](STavixVideoStreamConfig& c, const std::string& t) { c.resolution = t; },
     [](const STavixVideoStreamConfig& c, std::string& t) {
         // The resolution is a plain string and counts as present even when empty, so it is
         // written each time a configuration is stored.
         t = c.resolution;
         return true;
     },
     [](STavixVideoStreamConfig& c, const STavixVideoStreamConfig& d) {
         // Logged before the assignment, while the old and the new resolution are both still
         // available.
         TAVIX_CAMERA_LOG("action=apply, dbValues.resolution=%s, struDefaultValues.resolution=%s",
                          c.resolution.c_str(), d.resolution.c_str());
         c.resolution = d.resolution;
         return true;
     }},
    {STavixVideoStreamConfig::MASK_QUALITY, "qual",
     [](STavixVideoStreamConfig& c, const std::string& t) { c.quality = boost::lexical_cast<int>(t); },
     [](const STavixVideoStreamConfig& c, std::string& t) { return OptionalText(c.quality, t); },
     [](STavixVideoStreamConfig& c, const STavixVideoStreamConfig& d) { return TakeOptional(c.quality, d.quality); }},
    {STavixVideoStreamConfig::MASK_BITRATE, "brate",
     [](STavixVideoStreamConfig& c, const std::string& t) { c.bitRate = boost::lexical_cast<int>(t); },
     [](const STavixVideoStreamConfig& c, std::string& t) { return OptionalText(c.bitRate, t); },
     [](STavixVideoStreamConfig& c, const STavixVideoStreamConfig& d) { return TakeOptional(c.bitRate, d.bitRate); }},
    {STavixVideoStreamConfig::MASK_KEYFRAMEINTERVAL, "kfInterval",
     [](STavixVideoStreamConfig& c, const std::string& t) { c.keyFrameInterval = boost::lexical_cast<int>(t); },
     [](const STavixVideoStreamConfig& c, std::string& t) { return OptionalText(c.keyFrameInterval, t); },
     [](STavixVideoStreamConfig& c, const STavixVideoStreamConfig& d) {
         return TakeOptional(c.keyFrameInterval, d.keyFrameInterval);
     }},
    {STavixVideoStreamConfig::MASK_BITRATECONTROL, "bitratectrl",
     [](STavixVideoStreamConfig& c, const std::string& t) { c.bitRateControl = t; },
     [](const STavixVideoStreamConfig& c, std::string& t) { return OptionalText(c.bitRateControl, t); },
     [](STavixVideoStreamConfig& c, const STavixVideoStreamConfig& d) {
         return TakeOptional(c.bitRateControl, d.bitRateControl);
     }},
    {STavixVideoStreamConfig::MASK_PROFILE, "profile",
     [](STavixVideoStreamConfig& c, const std::string& t) { c.profile = t; },
     [](const STavixVideoStreamConfig& c, std::string& t) { return OptionalText(c.profile, t); },
     [](STavixVideoStreamConfig& c, const STavixVideoStreamConfig& d) { return TakeOptional(c.profile, d.profile); }},
};

} // namespace

// Reads the fields requested in config.fieldMask, then fills those without an entry from the
// defaults and stores them. Suppose frame rate and quality are requested and only "15" for "fps"
// is stored: frameRate becomes 15, quality is marked missing, a default of 70 is taken over, and
// "70" is written under "qual". The next call then finds both in the database.
CError CTavixCamera::GetVideoStreamDBValues(SVideoStreamId id, STavixVideoStreamConfig& config) {
    CError result = CError::Success();
    STavixVideoStreamConfig defaults;
    uint64_t missing = 0;
    // Taken from the id, not from the database, because the codec is part of the key under which
    // everything else is found.
    config.codec = id.codec;
    try {
        for (const SField& field : kFields) {
            // A field that was not requested is neither read nor given a default, and keeps
            // whatever the caller had put in it.
            if (!(config.fieldMask & field.bit))
                continue;
            CString text;
            result = ReadFromInputDb(INPUT_VIDEO, id.input, VideoKey(id, field.suffix).c_str(), text);
            // Missing means that the read failed. An entry that exists but is empty counts as
            // found: it causes no new default and leaves the field as the caller passed it. This
            // is what makes the empty entries written below work as markers.
            if (result)
                missing |= field.bit;
            else if (!text.empty())
                field.read(config, text.str());
        }
        // Replaces the error of a failed read, so a missing entry alone does not make the call
        // fail. When nothing is missing, the last read succeeded or no field was requested, and
        // result is success already.
        if (missing)
            result = GetVideoStreamDefaults(id, defaults);
        if (!result) {
            // A second pass is needed because the defaults are fetched once for all gaps. Only
            // fields marked missing are touched, so values just read from the database are not
            // overwritten by defaults.
            for (const SField& field : kFields) {
                if (!(missing & field.bit))
                    continue;
                // A field the defaults cannot supply is stored empty, so that it is not asked
                // for again.
                std::string text;
                // The order matters: take first puts the default into config, then text reads it
                // back from there, so the stored text and the returned field agree. If there is no
                // default, text stays empty.
                if (field.take(config, defaults))
                    field.text(config, text);
                // The result of the write is not passed on. If it fails, the caller still gets the
                // default, and the field is found missing again on the next call.
                WriteToInputDb(INPUT_VIDEO, id.input, VideoKey(id, field.suffix).c_str(), CString(text));
            }
        }
    } catch (...) {
        // Reached, for example, when a stored number is not a valid integer. Fields handled before
        // the exception keep their new values in config, so the caller must check the result
        // before using it.
        result = CError(RTN_FAILURE, ORIGIN_HANDLER, "Failed to get from db, unknown error found");
    }
    TAVIX_CAMERA_LOG("action=apply, end calling %s. %s", "GetVideoStreamDBValues", config.toString().c_str());
    return result;
}

// Stores every field that holds a value and, unlike the reading side, does not look at fieldMask.
// An unset optional field is skipped, so its earlier entry survives. The keys use the codec of the
// id, so the caller has to build the id from the same codec as the configuration.
CError CTavixCamera::SetVideoStreamDBValues(const SVideoStreamId& id, const STavixVideoStreamConfig& config) {
    for (const SField& field : kFields) {
        std::string text;
        if (field.text(config, text))
            WriteToInputDb(INPUT_VIDEO, id.input, VideoKey(id, field.suffix).c_str(), CString(text));
    }
    return CError::Success();
}

CError CTavixCamera::GetAudioStreamDefaults(SAudioStreamId id, STavixAudValsInDb& values) {
    // The fallbacks are set before the two calls because those may leave their argument alone, as
    // the versions in this file do. The result is then bit rate "64" and quality "70".
    CString quality = "70";
    CString bitRate = "64";
    GetAudioCodecBitRateDefault(id.input, id, bitRate);
    GetAudioCodecQualityDefault(id.input, id, quality);
    values.quality = quality;
    values.bitRate = bitRate;
    return CError::Success();
}

// Leaves the argument unchanged, which keeps the fallback of GetAudioStreamDefaults. A replacement
// only has to assign the text when it has a better default.
CError CTavixCamera::GetAudioCodecBitRateDefault(int, SAudioStreamId, CString&) { return CError::Success(); }

CError CTavixCamera::GetAudioCodecQualityDefault(int, SAudioStreamId, CString&) { return CError::Success(); }

// Converts the separate typed ids to a stream id and a plain profile number and passes them to the
// overload that does the work. The resource number becomes the stream number.
CError CTavixCamera::SyncVideoCodecProperties(TavixVideoCfgInDb& config, int input, VideoCodec codec,
                                              const CNvrResourceId& resource, const CCameraProfileId& profile) {
    return SyncVideoCodecProperties(config, SVideoStreamId(input, codec, resource.get()), profile.get());
}

// The same conversion for the push itself. The two overloads with typed ids only forward, so
// behaviour common to both forms belongs in the ones taking SVideoStreamId.
CError CTavixCamera::SetVideoConfigToCamera(TavixVideoCfgInDb& config, int input, VideoCodec codec,
                                            const CNvrResourceId& resource, const CCameraProfileId& profile) {
    return SetVideoConfigToCamera(config, SVideoStreamId(input, codec, resource.get()), profile.get());
}

CError CTavixCamera::SyncVideoCodecProperties(TavixVideoCfgInDb& config, const SVideoStreamId& id, int profile) {
    // The flag decides when a configuration is sent to the camera: if set, here, and if not, at
    // once in SetVideoResourceConfig. Both places must test it in opposite senses, or a
    // configuration would be sent twice or not at all.
    if (!pushCfgAtStreamStart)
        return CError::Success();
    // Goes through the overload with typed ids, which by default forwards to the one taking
    // SVideoStreamId, so a camera that replaces either form is reached from here.
    const CError result =
        SetVideoConfigToCamera(config, id.input, id.codec, CNvrResourceId(id.stream), CCameraProfileId(profile));
    return result ? result : CError::Success();
}

// Sends nothing and leaves the configuration unmodified. A camera that needs its streams
// configured replaces this and can report adjusted values through the config and changed members
// that SetVideoResourceConfig evaluates.
CError CTavixCamera::SetVideoConfigToCamera(TavixVideoCfgInDb&, const SVideoStreamId&, int) {
    return CError::Success();
}

CError CTavixCamera::GetVideoCodecProperties(int, CVector<CString>& list) {
    return GetValueListFromCapability(EP_VideoCodecProperties, list, kNoConditions);
}
CError CTavixCamera::GetVideoCodecCount(int camera, CString& value) {
    return GetValueFromCapability(EP_VideoCodecCount, value,
                                  SConditionsMaker::Make("camera", MakePropValue(camera)).str());
}
// The index runs from 0 to the codec count minus 1, as GetVideoResourceCodecs uses it. The answer
// must be text that converts to a VideoCodec.
CError CTavixCamera::GetVideoCodecId(int camera, int index, CString& value) {
    return GetValueFromCapability(
        EP_VideoCodecId, value,
        SConditionsMaker::Make("camera", MakePropValue(camera))("index", MakePropValue(index)).str());
}

namespace {
// Codec properties are looked up under "camera" and "codec", whereas the per-stream values above
// use "input", "codec" and "stream". The names are part of the lookup and cannot be exchanged.
std::string CameraCodec(int camera, VideoCodec codec) {
    return SConditionsMaker::Make("camera", MakePropValue(camera))("codec", MakePropValue(codec)).str();
}
std::string InputOnly(int input) { return SConditionsMaker::Make("input", MakePropValue(input)).str(); }
// The audio counterpart: the first condition is named "input", and the codec is an AudioCodec.
std::string InputCodec(int input, AudioCodec codec) {
    return SConditionsMaker::Make("input", MakePropValue(input))("codec", MakePropValue(codec)).str();
}
} // namespace

CError CTavixCamera::GetVideoCodecName(int camera, VideoCodec codec, CString& value) {
    return GetValueFromCapability(EP_VideoCodecName, value, CameraCodec(camera, codec));
}
CError CTavixCamera::GetVideoCodecMime(int camera, VideoCodec codec, CString& value) {
    return GetValueFromCapability(EP_VideoCodecMime, value, CameraCodec(camera, codec));
}
CError CTavixCamera::GetVideoCodecResolutionList(int camera, VideoCodec codec, CVector<CString>& list) {
    return GetValueListFromCapability(EP_VideoCodecResolutionList, list, CameraCodec(camera, codec));
}
CError CTavixCamera::GetVideoCodecMaxStreams(int camera, VideoCodec codec, CString& value) {
    return GetValueFromCapability(EP_VideoCodecMaxStreams, value, CameraCodec(camera, codec));
}

// Derives the stream ids from the maximum number of streams instead of asking for a list. A
// maximum of 3 appends the ids with stream numbers 0, 1 and 2; zero or a negative number appends
// nothing. Existing entries in the list stay.
CError CTavixCamera::GetVideoCodecStreams(int camera, VideoCodec codec, CVector<CString>& list) {
    CString text;
    const CError result = GetVideoCodecMaxStreams(camera, codec, text);
    if (result)
        return result;
    const int count = ConvertPropValue<int>(text);
    for (int index = 0; index < count; ++index)
        list.push_back(CString(SVideoStreamId(camera, codec, index).toString()));
    return CError::Success();
}

CError CTavixCamera::GetVideoResourceProperties(CVector<CString>& list) {
    return GetValueListFromCapability(EP_VideoResourceProperties, list, kNoConditions);
}
CError CTavixCamera::GetVideoResourceCount(int camera, CString& value) {
    return GetValueFromCapability(EP_VideoResourceCount, value,
                                  SConditionsMaker::Make("camera", MakePropValue(camera)).str());
}

// The resource number is dropped here; the overload it forwards to answers by camera and also
// ignores the profile number, so by default all resources of a camera offer the same codecs.
CError CTavixCamera::GetVideoResourceCodecs(int camera, const CNvrResourceId&, const CCameraProfileId& profile,
                                            std::vector<VideoCodec>& codecs) {
    return GetVideoResourceCodecs(camera, profile.get(), codecs);
}

CError CTavixCamera::GetVideoResourceCodecs(int camera, int, std::vector<VideoCodec>& codecs) {
    CString text;
    CError result = GetVideoCodecCount(camera, text);
    if (result)
        return result;
    const int count = ConvertPropValue<int>(text);
    // The codecs are appended one by one, so an error at a later index returns with the earlier
    // ones already in the vector. The caller should use the vector only after success.
    for (int index = 0; index < count; ++index) {
        result = GetVideoCodecId(camera, index, text);
        if (result)
            return result;
        // boost::lexical_cast throws if the text does not name a codec. There is no handler here,
        // so the exception passes to the caller instead of becoming an error result.
        codecs.push_back(boost::lexical_cast<VideoCodec>(text.str()));
    }
    return CError::Success();
}

CError CTavixCamera::GetVideoResourceConfig(int camera, const CNvrResourceId& resource, const CCameraProfileId&,
                                            STavixVideoStreamConfig& config) {
    // An unknown resource reads as MJPEG until the host configures or streams it.
    const VideoCodec codec = m_codecMap[camera].emplace(resource.get(), handler_impl::MJPEG).first->second;
    return GetVideoStreamDBValues(SVideoStreamId(camera, codec, resource.get()), config);
}

CError CTavixCamera::GetVideoResourceConfig(int camera, int resource, CString& value) {
    // The text form is called without a profile, so it has to be found from the camera and
    // resource first. A negative number means there is none, and the call ends before anything is
    // read or recorded.
    const int profile = StreamIdResourceToProfile(camera, resource);
    if (profile < 0)
        return CError(RTN_BAD_PARAMETER, ORIGIN_UNSPECIFIED, "Failed to find stream id.");
    STavixVideoStreamConfig config;
    const CError result = GetVideoResourceConfig(camera, CNvrResourceId(resource), CCameraProfileId(profile), config);
    if (result)
        return result;
    // The text comes from the stream output of the configuration type and is assigned only after a
    // successful read.
    value = boost::lexical_cast<std::string>(config);
    return CError::Success();
}

// Stores the configuration, sends it to the camera unless that is left to stream start, stores it
// again if the camera changed it, and finally records the codec. This order also decides what
// remains after a failure.
CError CTavixCamera::SetVideoResourceConfig(int camera, CNvrResourceId resource, CCameraProfileId profile,
                                            const STavixVideoStreamConfig& config) {
    // Zero is a valid resource number; only negative ones are refused, before anything is stored.
    // The message then reads "invalid resource range".
    if (resource.get() < 0)
        return CError(RTN_OUT_OF_RANGE, ORIGIN_HANDLER, (boost::format("invalid %s range") % "resource").str());
    // Uses the codec of the new configuration, not the one recorded in m_codecMap, so the values
    // are stored under the codec they are meant for.
    const SVideoStreamId id(camera, config.codec, resource.get());
    SetVideoStreamDBValues(id, config);
    if (!pushCfgAtStreamStart) {
        // The camera works on a copy because it may alter values it cannot take exactly, while the
        // caller's configuration is const.
        TavixVideoCfgInDb pushed;
        pushed.config = config;
        const CError result = SetVideoConfigToCamera(pushed, id, profile.get());
        if (result)
            return result;
        // Brings the database in line with what the camera reported back. Without it a later read
        // would return the requested values instead of the adjusted ones.
        if (pushed.changed)
            SetVideoStreamDBValues(id, pushed.config);
    }
    // Done last, so a failed push above leaves the recorded codec as it was and
    // GetVideoResourceConfig goes on reading under it.
    m_codecMap[camera][resource.get()] = config.codec;
    return CError::Success();
}

CError CTavixCamera::GetVideoResourceCapabilities(int camera, const CNvrResourceId& resource,
                                                  const CCameraProfileId& profile,
                                                  TavixVideoStreamCapabilities& capabilities) {
    const std::string conditions = SConditionsMaker::Make("camera", MakePropValue(camera))(
                                       "resourceId", MakePropValue(resource.get()))("profileId",
                                                                                   MakePropValue(profile.get()))
                                       .str();
    // Stays empty if there is no profile, no matching property or no matching entry within it.
    // These three cases are not told apart and end in the same error below.
    tavix_capability::CResourceCapability found;
    if (const boost::shared_ptr<CSimpleCapability> capability = Capability()) {
        // The lookup has two stages with the same conditions and the same matching rule: first the
        // property, then the resource capability inside it. Using different conditions in the
        // stages could pair a property with an entry meant for another resource.
        tavix_capability::CProperty property =
            capability->GetProperty(EP_VideoResourceCapabilities, conditions, MatchAlgorithmBestScope);
        if (property)
            found = property.GetResourceCapability(conditions, MatchAlgorithmBestScope);
    }
    if (found) {
        capabilities = found.GetCaps();
        return CError::Success();
    }
    // The conditions are put into the message because camera, resource and profile together decide
    // the match, and the log would otherwise not show which lookup failed. The caller's
    // capabilities are left unassigned.
    const std::string message =
        (boost::format("conditions{%s}, cannot find any ResourceCapability") % conditions).str();
    TAVIX_CAMERA_LOG("%s", message.c_str());
    return CError(RTN_INTERNAL_ERROR, ORIGIN_HANDLER, message);
}

// The text form of the query above, built like the one for the configuration: find the profile,
// refuse a negative one as a bad parameter, ask the typed overload and convert its answer to text.
CError CTavixCamera::GetVideoResourceCapabilities(int camera, int resource, CString& value) {
    const int profile = StreamIdResourceToProfile(camera, resource);
    if (profile < 0)
        return CError(RTN_BAD_PARAMETER, ORIGIN_UNSPECIFIED, "Failed to find stream id.");
    TavixVideoStreamCapabilities capabilities;
    const CError result =
        GetVideoResourceCapabilities(camera, CNvrResourceId(resource), CCameraProfileId(profile), capabilities);
    if (result)
        return result;
    value = boost::lexical_cast<std::string>(capabilities);
    return CError::Success();
}

// Audio properties are looked up by input number. Only the count of audio inputs below is asked
// without conditions, as it concerns the whole unit.
CError CTavixCamera::GetAudioInputProperties(int input, CVector<CString>& list) {
    return GetValueListFromCapability(EP_AudioInputProperties, list, InputOnly(input));
}
CError CTavixCamera::GetAudioInputCount(CString& value) {
    return GetValueFromCapability(EP_AudioInputCount, value, kNoConditions);
}
CError CTavixCamera::GetAudioInputVolume(int input, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_AudioInputVolume, value, range, InputOnly(input));
}
CError CTavixCamera::GetAudioInputCodecCount(int input, CString& value) {
    return GetValueFromCapability(EP_AudioInputCodecCount, value, InputOnly(input));
}
CError CTavixCamera::GetAudioInputCodecId(int input, int, CString& value) {
    return GetValueFromCapability(EP_AudioInputCodecId, value, InputOnly(input));
}
// Answers from the profile alone, for one input and codec. Unlike the video codec values, no
// stored value is put in front, which agrees with the audio setters refusing changes.
CError CTavixCamera::GetAudioInputCodecBitRate(int input, AudioCodec codec, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_AudioInputCodecBitRate, value, range, InputCodec(input, codec));
}
CError CTavixCamera::GetAudioInputCodecQuality(int input, AudioCodec codec, CString& value, CRanged& range) {
    return GetValueRangeFromCapability(EP_AudioInputCodecQuality, value, range, InputCodec(input, codec));
}

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
