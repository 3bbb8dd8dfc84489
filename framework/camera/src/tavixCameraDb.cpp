// The camera's access to the host's device and per-input configuration databases, and the
// properties kept there.
#include "camera/tavixCamera.h"

#include <boost/format.hpp>

#include <memory>

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {

using namespace device_handler;
using device_handler::v1_0::CSteppedRange;
using device_handler::v1_0::IConfigDbProxy;

namespace {

// Each method fetches its own proxy and releases it on return, so none is kept between calls.
typedef std::unique_ptr<IConfigDbProxy> DbProxy;

const char* const kPtzEnabledKey = "ptz_enabled";

// A missing key is created with the default. The caller receives the default even when that write
// fails; the returned error then concerns the write only.
CError ReadWithDefault(IConfigDbProxy& db, const char* key, CString& value, const CString& defaultValue) {
    if (db.hasKey(key))
        return db.getString(key, value);
    const CError written = db.setString(key, defaultValue);
    value = defaultValue;
    return written;
}

// Camera 3 is kept under "name_3".
std::string CameraNameKey(int camera) { return (boost::format("name_%d") % camera).str(); }

} // namespace

// A missing proxy and a missing key give the same error, and the value stays as it was.
// GetCameraName relies on this to detect an unnamed camera.
CError CTavixCamera::ReadFromDeviceDb(const char* key, CString& value) {
    DbProxy db(m_deviceContext->getDeviceDb());
    if (!db || !db->hasKey(key))
        return CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "Failed to create deviceDB proxy");
    return db->getString(key, value);
}

// May write: an absent key is stored with the default, unlike in the overload above.
CError CTavixCamera::ReadFromDeviceDb(const char* key, CString& value, const CString& defaultValue) {
    DbProxy db(m_deviceContext->getDeviceDb());
    if (!db)
        return CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "Failed to create deviceDB proxy");
    return ReadWithDefault(*db, key, value, defaultValue);
}

CError CTavixCamera::WriteToDeviceDb(const char* key, const CString& value) {
    DbProxy db(m_deviceContext->getDeviceDb());
    if (!db)
        return CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "Failed to create deviceDB proxy");
    return db->setString(key, value);
}

CError CTavixCamera::ReadFromInputDb(InputClass inputClass, int input, const char* key, CString& value,
                                     const CString& defaultValue) {
    DbProxy db(m_deviceContext->getInputDb(inputClass, input));
    if (!db)
        return CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "failed to create input db proxy");
    return ReadWithDefault(*db, key, value, defaultValue);
}

CError CTavixCamera::ReadFromInputDb(InputClass inputClass, int input, const char* key, CString& value) {
    DbProxy db(m_deviceContext->getInputDb(inputClass, input));
    if (!db || !db->hasKey(key))
        return CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "failed to read from db");
    return db->getString(key, value);
}

CError CTavixCamera::WriteToInputDb(InputClass inputClass, int input, const char* key, const CString& value) {
    DbProxy db(m_deviceContext->getInputDb(inputClass, input));
    if (!db)
        return CError(RTN_FAILURE, ORIGIN_UNSPECIFIED, "failed to create input db proxy");
    return db->setString(key, value);
}

// Reads what InitializeEx stored, so it answers without contacting the device and fails until a
// model has been saved once.
CError CTavixCamera::GetUnitModelName(CString& value) { return ReadFromDeviceDb("dhDevice_model", value); }

CError CTavixCamera::GetUnitSerial(CString& value) { return ReadFromDeviceDb("dhDevice_serial", value); }

// Always succeeds. Without a stored name camera 3 is called "TavixCamera_3", and that name is not
// written back.
CError CTavixCamera::GetCameraName(int camera, CString& value, CRanged& range) {
    if (ReadFromDeviceDb(CameraNameKey(camera).c_str(), value))
        value = (boost::format("TavixCamera_%1%") % camera).str();
    range.setRange(CSteppedRange("1", "256", "1"));
    return CError::Success();
}

CError CTavixCamera::SetCameraName(int camera, const CString& name) {
    DbProxy db(m_deviceContext->getDeviceDb());
    if (!db)
        return CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "create device DB proxy failed.");
    const std::string key = CameraNameKey(camera);
    // A key that may not be written keeps its old name, and the caller is still told success.
    if (!db->isWritable(key))
        return CError::Success();
    if (db->setString(key, name))
        return CError(RTN_NOT_ACCESSIBLE, ORIGIN_HANDLER, "Read database failed.");
    return CError::Success();
}

// The first call decides and stores the answer; later calls return the stored one, even if the
// profile has changed since.
CError CTavixCamera::GetPtzEnabled(int input, CString& value) {
    if (!ReadFromInputDb(INPUT_VIDEO, input, kPtzEnabledKey, value))
        return CError::Success();
    CString decided;
    // Encoders get "0" without asking the profile.
    if (GetDeviceClass() == 1) {
        decided = "0";
    } else {
        const std::string conditions = SConditionsMaker::Make("camera", MakePropValue(input)).str();
        const CError found = GetValueFromCapability(tavix_handler_base::EP_PtzEnabled, decided, conditions);
        // Returned before anything is stored, so the next call looks the value up again.
        if (found)
            return found;
    }
    // Set ahead of the write, so the caller has the decision even when storing it fails.
    value = decided;
    return WriteToInputDb(INPUT_VIDEO, input, kPtzEnabledKey, decided);
}

// Changes an existing setting only. An input whose key is absent is refused, so GetPtzEnabled has
// to have stored a value first.
CError CTavixCamera::SetPtzEnabled(int input, const CString& value) {
    CString scratch;
    if (ReadFromInputDb(INPUT_VIDEO, input, kPtzEnabledKey, scratch))
        return CError(RTN_NOT_SUPPORTED, ORIGIN_HANDLER, "Unsupported operation");
    return WriteToInputDb(INPUT_VIDEO, input, kPtzEnabledKey, value);
}

} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
