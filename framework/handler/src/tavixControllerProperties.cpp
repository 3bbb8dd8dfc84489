// Property reads and writes of the device controller: name to identifier and group, one
// operation per group, one camera getter or setter per property; property errors become
// per-property answers.
#include "handler/tavixController.h"

#include <camera/capabilityLookup.h>

#include <sstream>

namespace orvane {
namespace tavix_controller {
namespace v1_0 {

using namespace tavix_handler_base;
using tavix_camera_base::v1_0::CCameraProfileId;
using tavix_camera_base::v1_0::CNvrResourceId;
using tavix_camera_base::v1_0::SetValue;
using tavix_camera_base::v1_0::STavixVideoStreamConfig;

namespace {

// Both not-supported errors carry the same code and origin and differ in text alone. The read
// methods answer with this one, and so does SetProperty when the name itself is unknown.
const CError kNotSupported(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "property not supported");
// The write side's answer for a known property that has no setter here. It is also what
// SetProperty starts from, so a group without a case in its switch gets this text.
const CError kUnsupportedOperation(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Unsupported operation");
// Unlike the two above, this one describes the whole request: it goes to the callback, and no
// per-property answers are added beside it.
const CError kInitFailed(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "camera capability initialization failed");

// These helpers catch nothing. A throw while a parameter is read passes through the group method
// and is turned into that property's answer by the catch in GetPropertiesAsync or
// SetPropertiesAsync.
int IntParam(const CProperty& property, const char* name) { return GetParamByName<int>(property, name); }
CString TextParam(const CProperty& property, const char* name) { return GetParamByName<CString>(property, name); }

// Turns the "stream" parameter into a stream identifier, or throws with the property and parameter
// named. Callers can therefore use the result without testing it, and the camera is not reached
// with an unparsed stream.
SVideoStreamId VideoStreamParam(const CProperty& property) {
    boost::optional<SVideoStreamId> id = SVideoStreamId::FromString(GetParamByName<std::string>(property, "stream"));
    if (!id)
        throw CParamTypeError(property.getName().str(), "stream", "failed to parse stream ID");
    return *id;
}

// The four answer shapes: the camera's answer is stored only when it succeeded.
template <class F>
CError AnswerList(CValueProperty& property, CRanged& range, F&& camera) {
    // The camera fills a local list, so whatever a failing getter left in it is dropped and the
    // property keeps the state it came in with. The other shapes below work the same way.
    CVector<CString> list;
    CError result = camera(list);
    if (!result) {
        // A CError tests true when it holds an error, so !result is the success branch throughout.
        // A list is stored with setValues, while the single-value shapes go through SetValue.
        property.setValues(list);
        range.setRange(CEmptyRange());
    }
    return result;
}

// Shape for one text without a range of allowed values: on success the range is explicitly set to
// the empty one, on failure both property and range stay untouched.
template <class F>
CError AnswerValue(CValueProperty& property, CRanged& range, F&& camera) {
    CString value;
    CError result = camera(value);
    if (!result) {
        SetValue(property, value);
        range.setRange(CEmptyRange());
    }
    return result;
}

// Shape for a value whose limits also come from the camera. The getter writes to a local range
// that replaces the caller's on success, so a getter that fails after filling it leaves no limits
// beside a missing value.
template <class F>
CError AnswerRanged(CValueProperty& property, CRanged& range, F&& camera) {
    CString value;
    CRanged cameraRange;
    CError result = camera(value, cameraRange);
    if (!result) {
        SetValue(property, value);
        range = cameraRange;
    }
    return result;
}

// Shape for on/off properties. The camera supplies just the current value and the allowed values
// come from the shared checkbox range, which is why such getters cannot use AnswerValue: it would
// answer with an empty range.
template <class F>
CError AnswerBoolean(CValueProperty& property, CRanged& range, F&& camera) {
    CString value;
    CError result = camera(value);
    if (!result) {
        SetValue(property, value);
        range.setRange(g_checkboxRange.values);
    }
    return result;
}

// A codec's text without asking the camera; a codec without one is not a property it has.
CError AnswerText(CValueProperty& property, CRanged& range, const char* text) {
    // The null test has to come before the CString is built from the pointer. This is how a codec
    // without a name or MIME text ends as a "property not supported" answer.
    if (!text)
        return kNotSupported;
    SetValue(property, CString(text));
    range.setRange(CEmptyRange());
    return CError::Success();
}

// A camera getter by the shape of its arguments: nothing (the number's name is then unused), or
// one number parameter first.
typedef CError (CTavixCamera::*ListGetter)(CVector<CString>&);
// A getter with any other argument list, such as one taking a codec or two numbers, matches none
// of these types. It is called by hand in its group's switch instead of through a table.
typedef CError (CTavixCamera::*ValueGetter)(CString&);
typedef CError (CTavixCamera::*NumberListGetter)(int, CVector<CString>&);
typedef CError (CTavixCamera::*NumberValueGetter)(int, CString&);
typedef CError (CTavixCamera::*NumberRangedGetter)(int, CString&, CRanged&);

// The Ask overloads are chosen at compile time by the type of the getter pointer, and each one
// picks the answer shape that fits. A new getter shape needs its own typedef and its own overload
// here.
CError Ask(CTavixCamera& cam, CValueProperty& p, CRanged& r, const char*, ListGetter get) {
    return AnswerList(p, r, [&](CVector<CString>& l) { return (cam.*get)(l); });
}
CError Ask(CTavixCamera& cam, CValueProperty& p, CRanged& r, const char*, ValueGetter get) {
    return AnswerValue(p, r, [&](CString& v) { return (cam.*get)(v); });
}
// The number is read before the lambda is made, so a parameter that throws stops the read before
// the camera is called. The two overloads below keep the same order.
CError Ask(CTavixCamera& cam, CValueProperty& p, CRanged& r, const char* number, NumberListGetter get) {
    int n = IntParam(p, number);
    return AnswerList(p, r, [&](CVector<CString>& l) { return (cam.*get)(n, l); });
}
CError Ask(CTavixCamera& cam, CValueProperty& p, CRanged& r, const char* number, NumberValueGetter get) {
    int n = IntParam(p, number);
    return AnswerValue(p, r, [&](CString& v) { return (cam.*get)(n, v); });
}
// Traced for a ranged getter with the parameter name "camera" and a property holding camera=1:
// IntParam gives n = 1, AnswerRanged calls get(1, v, cr), and on success v becomes the value and
// cr the range.
CError Ask(CTavixCamera& cam, CValueProperty& p, CRanged& r, const char* number, NumberRangedGetter get) {
    int n = IntParam(p, number);
    return AnswerRanged(p, r, [&](CString& v, CRanged& cr) { return (cam.*get)(n, v, cr); });
}

// A group's plain reads: the property, its getter and, for a getter that takes a number first,
// the parameter holding it.
struct SRead {
    // The key that AskFrom compares. If two rows of one table had the same identifier, the later
    // one would not be reached, since the scan returns at its first match.
    EP_PROPERTY_ID id;
    // One plain function type for getters of different signatures, which is what lets them share a
    // table. The actual getter is not stored in the row; it is fixed in the AskBy instance that
    // this points to.
    CError (*ask)(CTavixCamera& cam, CValueProperty& p, CRanged& r, const char* number);
    // May be null for a getter without a number, because those Ask overloads ignore it. For a
    // getter that takes a number it must be set, since Ask hands it to IntParam.
    const char* number;
};

// Wraps a getter, given as a template argument, in a function of the type SRead::ask expects. The
// overload of Ask follows from the getter's own type, so a table row need not say whether it
// answers with a list, a value or a ranged value.
template <auto Get>
CError AskBy(CTavixCamera& cam, CValueProperty& p, CRanged& r, const char* number) {
    return Ask(cam, p, r, number, Get);
}

// Looks a property up in a group's table and runs its read. The array is taken by reference, so N
// follows the table and rows can be added without keeping a count. An identifier without a row is
// answered as not supported, with no camera call.
template <size_t N>
CError AskFrom(const SRead (&reads)[N], CTavixCamera& cam, CValueProperty& p, CRanged& r, EP_PROPERTY_ID id) {
    for (const SRead& read : reads)
        if (read.id == id)
            return read.ask(cam, p, r, read.number);
    return kNotSupported;
}

// The per-stream codec values, read and written through the stream's identifier.
struct SStreamValue {
    EP_PROPERTY_ID id;
    // The stream identifier is the sole address handed to the camera: no camera number is read for
    // these properties. The getter also fills the range, so the reads go through AnswerRanged.
    CError (CTavixCamera::*get)(const SVideoStreamId&, CString&, CRanged&);
    CError (CTavixCamera::*set)(const SVideoStreamId&, const CString&);
};

// Serves GetVideoCodecProperty and SetVideoCodecProperty alike, so a row added here makes a
// property both readable and writable. A value that should be read but not written does not belong
// in this table.
const SStreamValue kStreamValues[] = {
    {EP_VideoCodecResolution, &CTavixCamera::GetVideoCodecResolution, &CTavixCamera::SetVideoCodecResolution},
    {EP_VideoCodecBitRate, &CTavixCamera::GetVideoCodecBitRate, &CTavixCamera::SetVideoCodecBitRate},
    {EP_VideoCodecQuality, &CTavixCamera::GetVideoCodecQuality, &CTavixCamera::SetVideoCodecQuality},
    {EP_VideoCodecFrameRate, &CTavixCamera::GetVideoCodecFrameRate, &CTavixCamera::SetVideoCodecFrameRate},
    {EP_VideoCodecKeyFrameInterval, &CTavixCamera::GetVideoCodecKeyFrameInterval,
     &CTavixCamera::SetVideoCodecKeyFrameInterval},
    {EP_VideoCodecMaxBitRate, &CTavixCamera::GetVideoCodecMaxBitRate, &CTavixCamera::SetVideoCodecMaxBitRate},
    {EP_VideoCodecBitRateControl, &CTavixCamera::GetVideoCodecBitRateControl,
     &CTavixCamera::SetVideoCodecBitRateControl},
    {EP_VideoCodecProfile, &CTavixCamera::GetVideoCodecProfile, &CTavixCamera::SetVideoCodecProfile},
};

// The result points into the constant table, so it stays valid and is not to be freed. Null means
// the property is not a per-stream value, and each caller tests for it before using the row.
const SStreamValue* FindStreamValue(EP_PROPERTY_ID id) {
    for (const SStreamValue& row : kStreamValues)
        if (row.id == id)
            return &row;
    return nullptr;
}

// The one translation of a thrown error into a property answer; call it inside a catch block.
CError CaughtPropertyError(const std::string& name, bool write) {
    // The bare throw raises the exception being handled once more, so that one list of handlers
    // serves both loops. With no exception active it would end the program through std::terminate,
    // hence the rule to call this inside a catch block.
    try {
        // Handlers are tried from top to bottom. IPropertyError stands after the more specific
        // ones so that it takes just what they did not match; moved up, it could hide the codes
        // below it for types derived from it.
        throw;
    } catch (const IIncompleteError& e) {
        return CError(RTN_BAD_PARAMETER, ORIGIN_HANDLER, e.getMessage());
    } catch (const ITypeError& e) {
        return CError(RTN_TYPE_ERROR, ORIGIN_HANDLER, e.getMessage());
    } catch (const IRangeError& e) {
        return CError(RTN_OUT_OF_RANGE, ORIGIN_HANDLER, e.getMessage());
    } catch (const IAccessError& e) {
        // The same access error has two codes: access denied for a write, a general failure with
        // unspecified origin for a read. The message is kept in both cases.
        if (write)
            return CError(RTN_ACCESS_DENIED, ORIGIN_HANDLER, e.getMessage());
        return CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, e.getMessage());
    } catch (const IPropertyError& e) {
        return CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, e.getMessage());
    } catch (...) {
        // Takes everything that is not one of the property errors, including standard exceptions.
        // Their own text is dropped: the answer names the direction and the property, for example
        // "Unable to get property=" followed by the name.
        return CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, (write ? "Unable to set property=" : "Unable to get property=") + name);
    }
}

} // namespace

// ---- queuing ---------------------------------------------------------------------------------

CAsyncOp CTavixController::getProperties(PropReq req, const CVector<CProperty>& properties,
                                         CVector<CPropertyResponse>& responses, const CCallback& cb) {
    // The credentials are not used by the property jobs, so they are not carried.
    CVector<CPropertyResponse>* out = &responses;
    // The job runs with its own copy of the property list but writes through a raw pointer to the
    // caller's responses. That vector, and this controller, must stay alive until the job has run.
    // A reference to the list in place of the copy could dangle by then.
    return pushJob([this, req, properties, out](const CCallback& answer) {
        GetPropertiesAsync(req, properties, *out, answer, CAuthentication());
    }, cb);
}

// Queued just like getProperties, with the same lifetime rule for responses. The written values
// travel inside the copied list, so the caller may change or drop its own list once this returns.
CAsyncOp CTavixController::setProperties(const CVector<CValueProperty>& properties,
                                         CVector<CPropertyResponse>& responses, const CCallback& cb) {
    CVector<CPropertyResponse>* out = &responses;
    return pushJob([this, properties, out](const CCallback& answer) {
        SetPropertiesAsync(properties, *out, answer, CAuthentication());
    }, cb);
}

void CTavixController::GetPropertiesAsync(PropReq, const CVector<CProperty>& properties,
                                          CVector<CPropertyResponse>& responses, const CCallback& cb,
                                          const CAuthentication&) {
    // This is the result of the request, not of its properties. It changes when initialization
    // fails; errors of single properties go into their answers and leave it at success.
    CError result = CError::Success();
    // Without the camera's capabilities no property is tried: responses stays as it came in and
    // the callback alone carries the error. A caller must look at that error before matching
    // answers to properties.
    if (!InitializeCameraCapability()) {
        result = kInitFailed;
    } else {
        // Answers are appended in the order of the request, one per property, duplicates included.
        // The vector is not cleared first, so entries already in it stay in front.
        for (const CProperty& property : properties) {
            try {
                // Reads go through m_cache, which SetPropertiesAsync clears after its writes. The
                // try block sits inside the loop so that one throwing property costs its own
                // answer and the rest are still read.
                responses.push_back(m_cache[property]);
            } catch (...) {
                responses.push_back(CPropertyResponse(CValueProperty(property), CRanged(),
                                                      CaughtPropertyError(property.getName().str(), false)));
            }
        }
    }
    // Traced with three properties of which the second throws: responses gains three entries, the
    // second with the translated error, and the callback still gets success. On either branch the
    // callback comes after the last answer is stored.
    Call(cb, result);
}

// The write counterpart of GetPropertiesAsync, with the same split between request and property
// errors. Writes run in list order, and a failed one neither stops the later ones nor undoes the
// earlier ones.
void CTavixController::SetPropertiesAsync(const CVector<CValueProperty>& properties,
                                          CVector<CPropertyResponse>& responses, const CCallback& cb,
                                          const CAuthentication&) {
    CError result = CError::Success();
    if (!InitializeCameraCapability()) {
        result = kInitFailed;
    } else {
        for (const CValueProperty& property : properties) {
            try {
                // The value in the answer is the one that was asked for, since SetProperty hands
                // the property back unchanged. To learn what the camera made of it, the property
                // has to be read again.
                responses.push_back(SetProperty(property));
            } catch (...) {
                responses.push_back(
                    CPropertyResponse(property, CRanged(), CaughtPropertyError(property.getName().str(), true)));
            }
        }
    }
    // Cleared on every path that gets here, even after a failed initialization or failed writes,
    // and as a whole, because one write may change what other properties read. It comes before the
    // callback so that a read started from there does not meet values cached before the write.
    m_cache.Clear();
    Call(cb, result);
}

// ---- reads -----------------------------------------------------------------------------------

CPropertyResponse CTavixController::GetProperty(const CProperty& property) {
    // The name decides two things: the identifier that the group methods switch on, and the group
    // that selects the method. The row is tested for null before either is used.
    const SEpPropertyEntry* row = lookUpPropertyId(property.getName().str());
    // Accepts identifiers from 0 up to EP_PROPERTY_COUNT - 1. Both sides are cast to int so that
    // the comparison is made on plain numbers.
    if (!row || row->id < 0 || static_cast<int>(row->id) >= static_cast<int>(EP_PROPERTY_COUNT))
        return CPropertyResponse(CValueProperty(property), CRanged(), kNotSupported);
    // Interface properties (the connection state above all) are answered offline too.
    if (row->group != 1 && !m_camera->IsDeviceOnline(0))
        return CPropertyResponse(CValueProperty(property), CRanged(),
                                 CError(RTN_NOT_ACCESSIBLE, ORIGIN_DEVICE, "Device inaccessible"));

    // Built from the request, so it carries the parameters that the group methods read through p,
    // and it also receives the answer. On failure it goes back as it was asked, next to a default
    // range.
    CValueProperty value(property);
    CRanged range;
    // The starting answer for groups without a case below, such as 4. A case that is taken
    // overwrites it.
    CError result = kNotSupported;
    switch (row->group) {
    case 0: result = GetUnitProperty(value, range, row->id); break;
    case 1: result = GetInterfaceProperty(value, range, row->id); break;
    case 2: result = GetCameraProperty(value, range, row->id); break;
    case 3: result = GetLensProperty(value, range, row->id); break;
    case 5: result = GetVpaProperty(value, range, row->id); break;
    case 6: result = GetVideoCodecProperty(value, range, row->id); break;
    case 7: result = GetVideoResourceProperty(value, range, row->id); break;
    case 8: result = GetAudioInputProperty(value, range, row->id); break;
    case 9:
    // Groups 9 and 10 share one read method, while SetProperty has a case for 9 alone. A write to
    // a group 10 property therefore ends as an unsupported operation.
    case 10: result = GetPtzProperty(value, range, row->id); break;
    case 11: result = GetVideoEventProperty(value, range, row->id); break;
    case 12: result = GetVideoAnalyticsProperty(value, range, row->id); break;
    case 13: result = GetDryContactProperty(value, range, row->id); break;
    case 14: result = GetRelayOutputProperty(value, range, row->id); break;
    default: break; // lens methods, relay output methods, on-screen display: not read
    }
    // The error is added to a response that already holds value and range, so successes and
    // failures leave by the same path.
    CPropertyResponse response(value, range);
    response.setError(result);
    return response;
}

// Unit properties belong to the device as a whole, so no row here names a parameter. The two names
// are taken out of the table because their text may be changed after the camera has answered.
CError CTavixController::GetUnitProperty(CValueProperty& p, CRanged& r, EP_PROPERTY_ID id) {
    static const SRead kReads[] = {
        {EP_UnitProperties, AskBy<&CTavixCamera::GetUnitProperties>, nullptr},
        {EP_UnitSerial, AskBy<&CTavixCamera::GetUnitSerial>, nullptr},
        {EP_UnitFirmwareVersion, AskBy<&CTavixCamera::GetUnitFirmwareVersion>, nullptr},
    };
    auto& cam = *m_camera;
    switch (id) {
    case EP_UnitOemName:
    case EP_UnitModelName: {
        CError result = AnswerValue(p, r, [&](CString& v) {
            return id == EP_UnitOemName ? cam.GetUnitOemName(v) : cam.GetUnitModelName(v);
        });
        // Without this return a failed read would go on to decorate a name that was not stored,
        // and the answer would carry both an error and a made-up value.
        if (result)
            return result;
        // A device served by another model's profile says so in its names.
        const std::string eq = cam.GetEqModel();
        // AnswerValue has already stored the camera's text, so it is read back from the property.
        // With stored "abc" and eq "X1", the OEM name becomes "[EQ]abc" and the model name
        // "abc(X1)". With eq "Generic", the OEM name stays "abc" but the model name becomes
        // "abc(Generic)". With an empty eq neither changes.
        const std::string stored = p.getValues().empty() ? std::string() : p.getValues().front().str();
        if (id == EP_UnitOemName && !eq.empty() && eq != "Generic")
            SetValue(p, CString("[EQ]" + stored));
        else if (id == EP_UnitModelName && !eq.empty())
            SetValue(p, CString(stored + "(" + eq + ")"));
        return result;
    }
    default:
        return AskFrom(kReads, cam, p, r, id);
    }
}

// The one group whose reads GetProperty lets through without the online test, so these getters may
// be called while the device is offline. The properties of a single interface take its number from
// "interface"; the list and the count need none.
CError CTavixController::GetInterfaceProperty(CValueProperty& p, CRanged& r, EP_PROPERTY_ID id) {
    static const SRead kReads[] = {
        {EP_InterfaceProperties, AskBy<&CTavixCamera::GetInterfaceProperties>, nullptr},
        {EP_InterfaceCount, AskBy<&CTavixCamera::GetInterfaceCount>, nullptr},
        {EP_InterfaceMac, AskBy<&CTavixCamera::GetInterfaceMac>, "interface"},
        {EP_InterfaceConnection, AskBy<&CTavixCamera::GetInterfaceConnection>, "interface"},
        {EP_InterfaceBandwidthCap, AskBy<&CTavixCamera::GetInterfaceBandwidthCap>, "interface"},
    };
    return AskFrom(kReads, *m_camera, p, r, id);
}

// The camera count takes no number, as it is asked before a caller knows which numbers exist. The
// other rows take theirs from "camera". Of this group, SetCameraProperty writes just the name.
CError CTavixController::GetCameraProperty(CValueProperty& p, CRanged& r, EP_PROPERTY_ID id) {
    static const SRead kReads[] = {
        {EP_CameraProperties, AskBy<&CTavixCamera::GetCameraProperties>, "camera"},
        {EP_CameraCount, AskBy<&CTavixCamera::GetCameraCount>, nullptr},
        {EP_CameraName, AskBy<&CTavixCamera::GetCameraName>, "camera"},
        {EP_CameraMaxStreams, AskBy<&CTavixCamera::GetCameraMaxStreams>, "camera"},
    };
    return AskFrom(kReads, *m_camera, p, r, id);
}

// Most lens properties fit the table. Three do not: auto focus and auto iris need the checkbox
// range, and the focus window needs a second parameter.
CError CTavixController::GetLensProperty(CValueProperty& p, CRanged& r, EP_PROPERTY_ID id) {
    static const SRead kReads[] = {
        {EP_LensProperties, AskBy<&CTavixCamera::GetLensProperties>, "camera"},
        {EP_LensFocus, AskBy<&CTavixCamera::GetLensFocus>, "camera"},
        {EP_LensIris, AskBy<&CTavixCamera::GetLensIris>, "camera"},
        {EP_LensDayNightMode, AskBy<&CTavixCamera::GetLensDayNightMode>, "camera"},
        {EP_LensWdr, AskBy<&CTavixCamera::GetLensWdr>, "camera"},
    };
    auto& cam = *m_camera;
    switch (id) {
    case EP_LensAutoFocus:
    case EP_LensAutoIris: {
        int camera = IntParam(p, "camera");
        return AnswerBoolean(p, r, [&](CString& v) {
            return id == EP_LensAutoFocus ? cam.GetLensAutoFocus(camera, v) : cam.GetLensAutoIris(camera, v);
        });
    }
    // The read needs "gridRegion" besides the camera number. The write does not: SetLensProperty
    // sends the focus window through its table with a value and a camera number alone.
    case EP_LensFocusWindow: {
        CString region = TextParam(p, "gridRegion");
        int camera = IntParam(p, "camera");
        return AnswerValue(p, r, [&](CString& v) { return cam.GetLensFocusWindow(camera, region, v); });
    }
    default:
        return AskFrom(kReads, cam, p, r, id);
    }
}

// Each row addresses one camera number. The property list, the panoramic dewarp and the interlaced
// setting can be read here but have no row in SetVpaProperty, so writing them is an unsupported
// operation.
CError CTavixController::GetVpaProperty(CValueProperty& p, CRanged& r, EP_PROPERTY_ID id) {
    static const SRead kReads[] = {
        {EP_VpaProperties, AskBy<&CTavixCamera::GetVpaProperties>, "camera"},
        {EP_VpaPanoramicDewarp, AskBy<&CTavixCamera::GetVpaPanoramicDewarp>, "camera"},
        {EP_VpaVideoStandard, AskBy<&CTavixCamera::GetVpaVideoStandard>, "camera"},
        {EP_VpaPanoramicMount, AskBy<&CTavixCamera::GetVpaPanoramicMount>, "camera"},
        {EP_VpaRotateImage, AskBy<&CTavixCamera::GetVpaRotateImage>, "camera"},
        {EP_VpaBrightness, AskBy<&CTavixCamera::GetVpaBrightness>, "camera"},
        {EP_VpaContrast, AskBy<&CTavixCamera::GetVpaContrast>, "camera"},
        {EP_VpaHue, AskBy<&CTavixCamera::GetVpaHue>, "camera"},
        {EP_VpaSharpness, AskBy<&CTavixCamera::GetVpaSharpness>, "camera"},
        {EP_VpaWhiteBalance, AskBy<&CTavixCamera::GetVpaWhiteBalance>, "camera"},
        {EP_VpaBackLightComp, AskBy<&CTavixCamera::GetVpaBackLightComp>, "camera"},
        {EP_VpaInterlaced, AskBy<&CTavixCamera::GetVpaInterlaced>, "camera"},
        {EP_VpaSaturation, AskBy<&CTavixCamera::GetVpaSaturation>, "camera"},
    };
    return AskFrom(kReads, *m_camera, p, r, id);
}

// Codec properties are addressed in three ways: by camera number, by codec (mostly with a camera
// number), or by stream identifier. The switch takes the first two; what it leaves falls through
// to the stream table below.
CError CTavixController::GetVideoCodecProperty(CValueProperty& p, CRanged& r, EP_PROPERTY_ID id) {
    auto& cam = *m_camera;
    switch (id) {
    case EP_VideoCodecProperties:
        return Ask(cam, p, r, "camera", &CTavixCamera::GetVideoCodecProperties);
    case EP_VideoCodecCount:
        return Ask(cam, p, r, "camera", &CTavixCamera::GetVideoCodecCount);
    // The getter takes the camera before the index, while the parameters are read the other way
    // round. Both are int, so a swapped call would still compile.
    case EP_VideoCodecId: {
        int index = IntParam(p, "index");
        int camera = IntParam(p, "camera");
        return AnswerValue(p, r, [&](CString& v) { return cam.GetVideoCodecId(camera, index, v); });
    }
    case EP_VideoCodecName:
        // Name and MIME text depend on the "codec" parameter alone. No camera getter is called for
        // them, and "camera" is not read.
        return AnswerText(p, r, handler_impl::VideoCodec_GetName(GetParamByName<handler_impl::VideoCodec>(p, "codec")));
    case EP_VideoCodecMime:
        return AnswerText(p, r, handler_impl::VideoCodec_GetMime(GetParamByName<handler_impl::VideoCodec>(p, "codec")));
    case EP_VideoCodecResolutionList:
    case EP_VideoCodecStreams: {
        auto codec = GetParamByName<handler_impl::VideoCodec>(p, "codec");
        int camera = IntParam(p, "camera");
        return AnswerList(p, r, [&](CVector<CString>& l) {
            return id == EP_VideoCodecStreams ? cam.GetVideoCodecStreams(camera, codec, l)
                                              : cam.GetVideoCodecResolutionList(camera, codec, l);
        });
    }
    case EP_VideoCodecMaxStreams: {
        auto codec = GetParamByName<handler_impl::VideoCodec>(p, "codec");
        int camera = IntParam(p, "camera");
        return AnswerValue(p, r, [&](CString& v) { return cam.GetVideoCodecMaxStreams(camera, codec, v); });
    }
    default:
        break;
    }
    // The table is searched before the stream is parsed, so an identifier found nowhere is
    // answered as not supported whatever its "stream" holds. SetVideoCodecProperty does these two
    // steps in the opposite order.
    const SStreamValue* row = FindStreamValue(id);
    if (!row)
        return kNotSupported;
    SVideoStreamId stream = VideoStreamParam(p);
    // The getter is picked from the row at run time, so this one call serves every row of
    // kStreamValues.
    return AnswerRanged(p, r, [&](CString& v, CRanged& cr) { return (cam.*row->get)(stream, v, cr); });
}

// The configuration and the capabilities belong to one stream of one camera and need two numbers,
// which no table row can express. Here "stream" is a plain number, not the identifier text that
// the codec values parse.
CError CTavixController::GetVideoResourceProperty(CValueProperty& p, CRanged& r, EP_PROPERTY_ID id) {
    static const SRead kReads[] = {
        {EP_VideoResourceProperties, AskBy<&CTavixCamera::GetVideoResourceProperties>, nullptr},
        {EP_VideoResourceCount, AskBy<&CTavixCamera::GetVideoResourceCount>, "camera"},
    };
    auto& cam = *m_camera;
    switch (id) {
    case EP_VideoResourceConfig:
    case EP_VideoResourceCapabilities: {
        int stream = IntParam(p, "stream");
        int camera = IntParam(p, "camera");
        return AnswerValue(p, r, [&](CString& v) {
            return id == EP_VideoResourceConfig ? cam.GetVideoResourceConfig(camera, stream, v)
                                                : cam.GetVideoResourceCapabilities(camera, stream, v);
        });
    }
    default:
        return AskFrom(kReads, cam, p, r, id);
    }
}

// Inputs are numbered by "input" in this group, not by "camera". Codec name, MIME text and stream
// identifier are worked out here without a camera getter; the other properties are asked from the
// camera.
CError CTavixController::GetAudioInputProperty(CValueProperty& p, CRanged& r, EP_PROPERTY_ID id) {
    static const SRead kReads[] = {
        {EP_AudioInputProperties, AskBy<&CTavixCamera::GetAudioInputProperties>, "input"},
        {EP_AudioInputCount, AskBy<&CTavixCamera::GetAudioInputCount>, nullptr},
        {EP_AudioInputVolume, AskBy<&CTavixCamera::GetAudioInputVolume>, "input"},
        {EP_AudioInputCodecCount, AskBy<&CTavixCamera::GetAudioInputCodecCount>, "input"},
    };
    auto& cam = *m_camera;
    switch (id) {
    case EP_AudioInputCodecId: {
        int index = IntParam(p, "index");
        int input = IntParam(p, "input");
        return AnswerValue(p, r, [&](CString& v) { return cam.GetAudioInputCodecId(input, index, v); });
    }
    // G.726 and AAC have neither: "property not supported" rather than a text from nothing.
    case EP_AudioInputCodecName:
        return AnswerText(p, r, handler_impl::AudioCodec_GetName(GetParamByName<handler_impl::AudioCodec>(p, "codec")));
    case EP_AudioInputCodecMime:
        return AnswerText(p, r, handler_impl::AudioCodec_GetMime(GetParamByName<handler_impl::AudioCodec>(p, "codec")));
    case EP_AudioInputStream: {
        // The stream identifier is composed from the input number and the codec, and its text form
        // is the answer. Nothing checks at this point that the camera offers that codec on that
        // input.
        int input = IntParam(p, "input");
        auto codec = GetParamByName<handler_impl::AudioCodec>(p, "codec");
        SetValue(p, CString(SAudioStreamId(input, codec).toString()));
        r.setRange(CEmptyRange());
        return CError::Success();
    }
    case EP_AudioInputCodecBitRate:
    case EP_AudioInputCodecQuality: {
        // Just the codec is taken from the stream parameter; the input number comes from "input".
        // Both parameters are therefore needed to read a bit rate or quality.
        SAudioStreamId stream = GetAudioStreamParam(p);
        int input = IntParam(p, "input");
        return AnswerRanged(p, r, [&](CString& v, CRanged& cr) {
            return id == EP_AudioInputCodecBitRate ? cam.GetAudioInputCodecBitRate(input, stream.codec, v, cr)
                                                   : cam.GetAudioInputCodecQuality(input, stream.codec, v, cr);
        });
    }
    default:
        return AskFrom(kReads, cam, p, r, id);
    }
}

// Two gates stand before the reads: whether PTZ is enabled for the camera number, and whether the
// device is a PTZ camera at all. The first is asked from the camera on each call, even for
// properties that turn out to be unsupported.
CError CTavixController::GetPtzProperty(CValueProperty& p, CRanged& r, EP_PROPERTY_ID id) {
    auto& cam = *m_camera;
    int camera = IntParam(p, "camera");
    CString enabled;
    // A failed query is folded into an empty text, whatever the getter left in it. From here on,
    // empty means "no answer", which is not the same as "0", meaning disabled.
    if (cam.GetPtzEnabled(camera, enabled))
        enabled = CString();
    // Handled before the gate below, so that a camera with PTZ switched off can still report "0"
    // instead of being told that the property is not supported.
    if (id == EP_PtzEnabled) {
        if (enabled.empty())
            return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "PtzEnabled property is not supported");
        SetValue(p, enabled);
        r.setRange(g_checkboxRange.values);
        return CError::Success();
    }
    // With enabled "0" the read stops here. With "1", or with an empty text because the query
    // failed, it goes on if the device is a PTZ camera. The two identifier comparisons rely on the
    // enumeration order: a readable PTZ property must lie between EP_PtzProperties and
    // EP_PtzBusAddress, or it is refused even with a row below.
    if (enabled.str() == "0" || !cam.IsPtzCamera() || id < EP_PtzProperties || id > EP_PtzBusAddress)
        return kNotSupported;

    // The cast on GetPtzPosition fixes its signature, since an auto template argument cannot
    // choose among overloads of one name. The camera number is read again by Ask for each row, as
    // the tables pass parameter names and not values.
    static const SRead kReads[] = {
        {EP_PtzProperties, AskBy<&CTavixCamera::GetPtzProperties>, "camera"},
        {EP_PtzMethods, AskBy<&CTavixCamera::GetPtzMethods>, "camera"},
        {EP_PtzPresetList, AskBy<&CTavixCamera::GetPtzPresetList>, "camera"},
        {EP_PtzPatternList, AskBy<&CTavixCamera::GetPtzPatternList>, "camera"},
        {EP_PtzPosition, AskBy<static_cast<NumberRangedGetter>(&CTavixCamera::GetPtzPosition)>, "camera"},
        {EP_PtzNorthPos, AskBy<&CTavixCamera::GetPtzNorthPos>, "camera"},
        {EP_PtzPanPos, AskBy<&CTavixCamera::GetPtzPanPos>, "camera"},
        {EP_PtzTiltPos, AskBy<&CTavixCamera::GetPtzTiltPos>, "camera"},
        {EP_PtzZoomPos, AskBy<&CTavixCamera::GetPtzZoomPos>, "camera"},
        {EP_PtzInvert, AskBy<&CTavixCamera::GetPtzInvert>, "camera"},
        {EP_PtzPresetCount, AskBy<&CTavixCamera::GetPtzPresetCount>, "camera"},
        {EP_PtzPatternCount, AskBy<&CTavixCamera::GetPtzPatternCount>, "camera"},
        {EP_PtzPort, AskBy<&CTavixCamera::GetPtzPort>, "camera"},
        {EP_PtzBusAddress, AskBy<&CTavixCamera::GetPtzBusAddress>, "camera"},
    };
    switch (id) {
    case EP_PtzPresetName:
    case EP_PtzPatternName: {
        // Presets and patterns differ in the getter and in the name of the slot parameter, so one
        // flag selects both and they cannot get out of step.
        const bool preset = id == EP_PtzPresetName;
        int slot = IntParam(p, preset ? "preset" : "pattern");
        int cameraAgain = IntParam(p, "camera");
        return AnswerValue(p, r, [&](CString& v) {
            return preset ? cam.GetPtzPresetName(cameraAgain, slot, v) : cam.GetPtzPatternName(cameraAgain, slot, v);
        });
    }
    default:
        return AskFrom(kReads, cam, p, r, id);
    }
}

// No table here: these properties are told apart by type and index as well as by camera. The
// parameters are read ahead of the camera call, so if one throws, the camera is not asked.
CError CTavixController::GetVideoEventProperty(CValueProperty& p, CRanged& r, EP_PROPERTY_ID id) {
    auto& cam = *m_camera;
    switch (id) {
    case EP_VideoEventProperties:
    case EP_VideoEventTypes: {
        int camera = IntParam(p, "camera");
        return AnswerList(p, r, [&](CVector<CString>& l) {
            return id == EP_VideoEventTypes ? cam.GetVideoEventTypes(camera, l) : cam.GetVideoEventProperties(camera, l);
        });
    }
    case EP_VideoEventCount: {
        CString type = TextParam(p, "type");
        int camera = IntParam(p, "camera");
        return AnswerValue(p, r, [&](CString& v) { return cam.GetVideoEventCount(camera, type, v); });
    }
    case EP_VideoEventName: {
        int index = IntParam(p, "index");
        CString type = TextParam(p, "type");
        int camera = IntParam(p, "camera");
        return AnswerValue(p, r, [&](CString& v) { return cam.GetVideoEventName(camera, type, index, v); });
    }
    // Type and index are enough for this one. A "camera" parameter, if given, is not read.
    case EP_VideoEventGetConfig: {
        int index = IntParam(p, "index");
        CString type = TextParam(p, "type");
        return AnswerValue(p, r, [&](CString& v) { return cam.GetVideoEventGetConfig(type, index, v); });
    }
    default:
        return kNotSupported;
    }
}

// Stream list and stream type each need a second parameter beside the camera number and are called
// by hand; the rest comes from the table.
CError CTavixController::GetVideoAnalyticsProperty(CValueProperty& p, CRanged& r, EP_PROPERTY_ID id) {
    static const SRead kReads[] = {
        {EP_VideoAnalyticsProperties, AskBy<&CTavixCamera::GetVideoAnalyticsProperties>, "camera"},
        {EP_VideoAnalyticsStreamCount, AskBy<&CTavixCamera::GetVideoAnalyticsStreamCount>, "camera"},
    };
    auto& cam = *m_camera;
    switch (id) {
    case EP_VideoAnalyticsStreams: {
        int input = IntParam(p, "input");
        int camera = IntParam(p, "camera");
        return AnswerValue(p, r, [&](CString& v) { return cam.GetVideoAnalyticsStreams(camera, input, v); });
    }
    // The stream goes to the camera as the text it was given, without the parsing done by
    // VideoStreamParam, so a malformed one is left for the camera to judge.
    case EP_VideoAnalyticsStreamType: {
        CString stream = TextParam(p, "stream");
        int camera = IntParam(p, "camera");
        return AnswerValue(p, r, [&](CString& v) { return cam.GetVideoAnalyticsStreamType(camera, stream, v); });
    }
    default:
        return AskFrom(kReads, cam, p, r, id);
    }
}

// State, debounce and active state are read for one input number. SetDryContactProperty writes the
// last two; the state is what the contact reports and can just be read.
CError CTavixController::GetDryContactProperty(CValueProperty& p, CRanged& r, EP_PROPERTY_ID id) {
    static const SRead kReads[] = {
        {EP_DryContactInputProperties, AskBy<&CTavixCamera::GetDryContactInputProperties>, nullptr},
        {EP_DryContactInputCount, AskBy<&CTavixCamera::GetDryContactInputCount>, nullptr},
        {EP_DryContactInputState, AskBy<&CTavixCamera::GetDryContactInputState>, "input"},
        {EP_DryContactInputDeBounce, AskBy<&CTavixCamera::GetDryContactInputDeBounce>, "input"},
        {EP_DryContactInputActiveState, AskBy<&CTavixCamera::GetDryContactInputActiveState>, "input"},
    };
    return AskFrom(kReads, *m_camera, p, r, id);
}

// The count is taken per camera, and a single output is then addressed by "index" together with
// "camera".
CError CTavixController::GetRelayOutputProperty(CValueProperty& p, CRanged& r, EP_PROPERTY_ID id) {
    static const SRead kReads[] = {
        {EP_RelayOutputProperties, AskBy<&CTavixCamera::GetRelayOutputProperties>, nullptr},
        {EP_RelayOutputCount, AskBy<&CTavixCamera::GetRelayOutputCount>, "camera"},
    };
    auto& cam = *m_camera;
    switch (id) {
    case EP_RelayOutputState: {
        int index = IntParam(p, "index");
        int camera = IntParam(p, "camera");
        return AnswerValue(p, r, [&](CString& v) { return cam.GetRelayOutputState(camera, index, v); });
    }
    default:
        return AskFrom(kReads, cam, p, r, id);
    }
}

// ---- writes ----------------------------------------------------------------------------------

CPropertyResponse CTavixController::SetProperty(const CValueProperty& property) {
    // Finds the property as GetProperty does, but does not ask first whether the device is online:
    // the error of an unreachable camera is whatever its setter returns.
    const SEpPropertyEntry* row = lookUpPropertyId(property.getName().str());
    if (!row || row->id < 0 || static_cast<int>(row->id) >= static_cast<int>(EP_PROPERTY_COUNT))
        return CPropertyResponse(property, CRanged(), kNotSupported);
    // Groups 0, 1 and 10 have no case below, so unit and interface properties keep this answer.
    CError result = kUnsupportedOperation;
    switch (row->group) {
    case 2: result = SetCameraProperty(property, row->id); break;
    case 3: result = SetLensProperty(property, row->id); break;
    case 5: result = SetVpaProperty(property, row->id); break;
    case 6: result = SetVideoCodecProperty(property, row->id); break;
    case 7: result = SetVideoResourceProperty(property, row->id); break;
    case 8: result = SetAudioInputProperty(property, row->id); break;
    case 9: result = SetPtzProperty(property, row->id); break;
    case 11: result = SetVideoEventProperty(property, row->id); break;
    case 12: result = SetVideoAnalyticsProperty(property, row->id); break;
    case 13: result = SetDryContactProperty(property, row->id); break;
    case 14: result = SetRelayOutputProperty(property, row->id); break;
    default: break;
    }
    // The range is left at its default for successful writes too. Limits are reported by reads.
    return CPropertyResponse(property, CRanged(), result);
}

namespace {

// The one setter shape that tables can hold. Setters that take a codec, a stream or a second
// number are called directly by their group's method.
typedef CError (CTavixCamera::*CameraSetter)(int, const CString&);

// The writes of one value to one camera (or input) number: value first, then the number.
CError SetByNumber(CTavixCamera& cam, const CValueProperty& p, CameraSetter setter, const char* number) {
    // A value that cannot be had as text throws here, before the number is looked at and before
    // the camera is changed.
    CString value = GetValue<CString>(p);
    int n = IntParam(p, number);
    return (cam.*setter)(n, value);
}

// A group's plain writes: one value to one camera number.
struct SWrite {
    // There is no parameter name here as there is in SRead, because SetFrom uses "camera" for
    // every row. A setter addressed by "input" must call SetByNumber itself.
    EP_PROPERTY_ID id;
    CameraSetter set;
};

// The write twin of AskFrom. A property missing from the table is answered as an unsupported
// operation before its value or its number is read.
template <size_t N>
CError SetFrom(const SWrite (&writes)[N], CTavixCamera& cam, const CValueProperty& p, EP_PROPERTY_ID id) {
    for (const SWrite& write : writes)
        if (write.id == id)
            return SetByNumber(cam, p, write.set, "camera");
    return kUnsupportedOperation;
}

} // namespace

// The name is the one thing about a camera that can be written. The identifier is tested first, so
// other members of the group are refused without a look at their value.
CError CTavixController::SetCameraProperty(const CValueProperty& p, EP_PROPERTY_ID id) {
    if (id != EP_CameraName)
        return kUnsupportedOperation;
    return SetByNumber(*m_camera, p, &CTavixCamera::SetCameraName, "camera");
}

// Auto focus and auto iris need no special case here as they do for reading: the checkbox range
// matters to answers alone, and the value goes to the camera as plain text.
CError CTavixController::SetLensProperty(const CValueProperty& p, EP_PROPERTY_ID id) {
    static const SWrite kWrites[] = {
        {EP_LensFocus, &CTavixCamera::SetLensFocus},
        {EP_LensAutoFocus, &CTavixCamera::SetLensAutoFocus},
        {EP_LensIris, &CTavixCamera::SetLensIris},
        {EP_LensAutoIris, &CTavixCamera::SetLensAutoIris},
        {EP_LensDayNightMode, &CTavixCamera::SetLensDayNightMode},
        {EP_LensWdr, &CTavixCamera::SetLensWdr},
        {EP_LensFocusWindow, &CTavixCamera::SetLensFocusWindow},
    };
    return SetFrom(kWrites, *m_camera, p, id);
}

// The texts are passed on as given. The ranges that a read reports are not applied here, so a
// value outside them is for the camera to refuse.
CError CTavixController::SetVpaProperty(const CValueProperty& p, EP_PROPERTY_ID id) {
    static const SWrite kWrites[] = {
        {EP_VpaVideoStandard, &CTavixCamera::SetVpaVideoStandard},
        {EP_VpaPanoramicMount, &CTavixCamera::SetVpaPanoramicMount},
        {EP_VpaRotateImage, &CTavixCamera::SetVpaRotateImage},
        {EP_VpaBrightness, &CTavixCamera::SetVpaBrightness},
        {EP_VpaContrast, &CTavixCamera::SetVpaContrast},
        {EP_VpaHue, &CTavixCamera::SetVpaHue},
        {EP_VpaSharpness, &CTavixCamera::SetVpaSharpness},
        {EP_VpaWhiteBalance, &CTavixCamera::SetVpaWhiteBalance},
        {EP_VpaBackLightComp, &CTavixCamera::SetVpaBackLightComp},
        {EP_VpaSaturation, &CTavixCamera::SetVpaSaturation},
    };
    return SetFrom(kWrites, *m_camera, p, id);
}

CError CTavixController::SetVideoCodecProperty(const CValueProperty& p, EP_PROPERTY_ID id) {
    // The stream is read before the identifier is looked at: a group member without a
    // parsable stream is a type error even when it cannot be written.
    SVideoStreamId stream = VideoStreamParam(p);
    // Reached with a parsed stream even for the codec's name or count. Those have no row in the
    // stream table, so they end as an unsupported operation.
    const SStreamValue* row = FindStreamValue(id);
    if (!row)
        return kUnsupportedOperation;
    CError result = ((*m_camera).*row->set)(stream, GetValue<CString>(p));
    // Invalidation follows a successful change. A refused setting leaves the camera as it was, so
    // there is no reason to disturb a stream that uses it.
    if (!result)
        InvalidateVideoStream(stream);
    return result;
}

CError CTavixController::SetVideoResourceProperty(const CValueProperty& p, EP_PROPERTY_ID id) {
    if (id != EP_VideoResourceConfig)
        return kUnsupportedOperation;
    // Both numbers are needed twice: to find the profile now, and to name the resource and the
    // stream to invalidate further down.
    int camera = IntParam(p, "camera");
    int stream = IntParam(p, "stream");
    int profile = m_camera->StreamIdResourceToProfile(camera, stream);
    // A negative profile means that the pair of camera and stream has no match. This is settled
    // before the text is parsed, so a request with an unknown stream and a bad configuration is
    // answered with a bad parameter error.
    if (profile < 0)
        return CError(RTN_BAD_PARAMETER, ORIGIN_UNSPECIFIED, "Failed to find stream id.");
    // The configuration arrives as one text and is read into a structure, so the camera receives
    // it in a single call or, if the text cannot be read, not at all.
    std::istringstream text(GetValue<std::string>(p));
    STavixVideoStreamConfig config;
    if (!(text >> config))
        // Not a configuration: answered as "Unable to set property=..." like any other throw.
        throw std::invalid_argument("not a video stream configuration");
    // Stream and profile are both plain int up to here. Wrapping each in its own identifier type
    // shows at the call which of the two is which.
    CError result = m_camera->SetVideoResourceConfig(camera, CNvrResourceId(stream), CCameraProfileId(profile), config);
    // The identifier to invalidate is built from the camera, the codec named in the configuration
    // just written, and the stream number. The codec has to come from the parsed text because the
    // request has no codec parameter.
    if (!result)
        InvalidateVideoStream(SVideoStreamId(camera, config.codec, stream));
    return result;
}

CError CTavixController::SetAudioInputProperty(const CValueProperty& p, EP_PROPERTY_ID id) {
    switch (id) {
    case EP_AudioInputVolume:
        // Goes to SetByNumber directly because the volume is addressed by "input", which the
        // tables cannot express.
        return SetByNumber(*m_camera, p, &CTavixCamera::SetAudioInputVolume, "input");
    case EP_AudioInputCodecBitRate:
    case EP_AudioInputCodecQuality: {
        // The stream parameter is used twice: its codec selects the setting to change, and the
        // whole identifier names the stream to invalidate after success. The value and both
        // parameters are read before the camera is changed.
        SAudioStreamId stream = GetAudioStreamParam(p);
        CString value = GetValue<CString>(p);
        int input = IntParam(p, "input");
        CError result = id == EP_AudioInputCodecBitRate
                            ? m_camera->SetAudioInputCodecBitRate(input, stream.codec, value)
                            : m_camera->SetAudioInputCodecQuality(input, stream.codec, value);
        if (!result)
            InvalidateAudioStream(stream);
        return result;
    }
    default:
        return kUnsupportedOperation;
    }
}

// The enabled test of GetPtzProperty is not repeated for writes. EP_PtzEnabled is itself written
// through this table, and a gate on its current value would keep a disabled camera from being
// switched on.
CError CTavixController::SetPtzProperty(const CValueProperty& p, EP_PROPERTY_ID id) {
    static const SWrite kWrites[] = {
        {EP_PtzEnabled, &CTavixCamera::SetPtzEnabled},
        {EP_PtzPosition, &CTavixCamera::SetPtzPosition},
        {EP_PtzNorthPos, &CTavixCamera::SetPtzNorthPos},
        {EP_PtzInvert, &CTavixCamera::SetPtzInvert},
        {EP_PtzPanPos, &CTavixCamera::SetPtzPanPos},
        {EP_PtzTiltPos, &CTavixCamera::SetPtzTiltPos},
        {EP_PtzZoomPos, &CTavixCamera::SetPtzZoomPos},
        {EP_PtzPort, &CTavixCamera::SetPtzPort},
    };
    switch (id) {
    // Naming a preset or a pattern needs a slot number as well as the camera, so these two bypass
    // the table. The slot parameter has the same names as in GetPtzProperty.
    case EP_PtzPresetName:
    case EP_PtzPatternName: {
        const bool preset = id == EP_PtzPresetName;
        CString value = GetValue<CString>(p);
        int slot = IntParam(p, preset ? "preset" : "pattern");
        int camera = IntParam(p, "camera");
        return preset ? m_camera->SetPtzPresetName(camera, slot, value)
                      : m_camera->SetPtzPatternName(camera, slot, value);
    }
    default:
        return SetFrom(kWrites, *m_camera, p, id);
    }
}

// Video events and analytics can be read but not written. Their cases in SetProperty lead to the
// same answer that its default would give.
CError CTavixController::SetVideoEventProperty(const CValueProperty&, EP_PROPERTY_ID) { return kUnsupportedOperation; }

CError CTavixController::SetVideoAnalyticsProperty(const CValueProperty&, EP_PROPERTY_ID) {
    return kUnsupportedOperation;
}

CError CTavixController::SetDryContactProperty(const CValueProperty& p, EP_PROPERTY_ID id) {
    switch (id) {
    case EP_DryContactInputDeBounce:
        return SetByNumber(*m_camera, p, &CTavixCamera::SetDryContactInputDeBounce, "input");
    case EP_DryContactInputActiveState: {
        int input = IntParam(p, "input");
        // Held across the change and the invalidation, so that no event stream of the input is
        // created halfway through; the stream hears it is stale once the lock is released.
        tavix_camera_base::v1_0::CHeldInvalidations held;
        // Declared after held on purpose: locals are destroyed in reverse order, so the mutex is
        // released first and held ends after it. With the two swapped, held would end while
        // m_eventMutex is still locked.
        std::lock_guard<std::mutex> lock(m_eventMutex);
        // The value is fetched under the lock. If that throws, the guard still releases the mutex,
        // the camera is unchanged and the event stream is not invalidated.
        CError result = m_camera->SetDryContactInputActiveState(input, GetValue<CString>(p));
        if (!result)
            InvalidateEventStream(input);
        return result;
    }
    default:
        return kUnsupportedOperation;
    }
}

// The state is the one writable property of a relay output. All three inputs are read before the
// camera is called, so a throw from any of them leaves the relay alone. No stream depends on the
// state here, so nothing is invalidated.
CError CTavixController::SetRelayOutputProperty(const CValueProperty& p, EP_PROPERTY_ID id) {
    if (id != EP_RelayOutputState)
        return kUnsupportedOperation;
    CString value = GetValue<CString>(p);
    int index = IntParam(p, "index");
    int camera = IntParam(p, "camera");
    return m_camera->SetRelayOutputState(camera, index, value);
}

} // namespace v1_0
} // namespace tavix_controller
} // namespace orvane
