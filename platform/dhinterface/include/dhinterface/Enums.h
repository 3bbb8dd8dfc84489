// Enumerations of the host's device-handler interface. Each has a fixed underlying type: the
// host may pass values outside the named ones (an unknown feature, input class, ...).
#pragma once

namespace orvane {
namespace device_handler {

enum RtnCode : int {
    RTN_SUCCESS = 1,
    RTN_FAILURE = 2,
    RTN_NOT_SUPPORTED = 3,
    RTN_CANCELED = 4,
    RTN_TIMEOUT = 5,
    RTN_INTERNAL_ERROR = 6,
    RTN_NOT_ACCESSIBLE = 7,
    RTN_BAD_STATE = 8,
    RTN_UNAVAILABLE = 9,
    RTN_AUTH_FAILED = 10,
    RTN_NOT_AUTHORIZED = 11,
    RTN_BAD_PARAMETER = 12,
    RTN_TYPE_ERROR = 13,
    RTN_LIMIT_EXCEEDED = 14,
    RTN_OUT_OF_RANGE = 15,
    RTN_ACCESS_DENIED = 16,
    RTN_NO_SPACE = 17
};

// Value 1 is not named by the host.
enum Origin : int {
    ORIGIN_UNSPECIFIED = 0,
    ORIGIN_NETWORK = 2,
    ORIGIN_HANDLER = 3,
    ORIGIN_DEVICE = 4
};

// Any other class value is passed through unchanged by the handler.
enum InputClass : int {
    INPUT_VIDEO = 0,
    INPUT_AUDIO = 1,
    INPUT_EVENT = 2
};

// Ordered; 0 is the stopped state (GStreamer NULL).
enum StreamState : int {
    StreamState_Null = 0,
    StreamState_Ready = 1,
    StreamState_Paused = 2,
    StreamState_Playing = 3
};

enum TimestampSource : int {
    TS_UNKNOWN = 0,
    TS_RTSP = 1,
    TS_HTTP = 2
};

enum PtzAxis : int {
    PTZ_AXIS_PAN = 0,
    PTZ_AXIS_TILT = 1,
    PTZ_AXIS_ZOOM = 2
};

// A bit set: values are OR-ed together (3 and 12 are written as answers).
enum PtzMovement : int {
    PTZ_MOVE_NONE = 0,
    PTZ_MOVE_ABSOLUTE = 1,
    PTZ_MOVE_ABSOLUTE_CODED = 2,
    PTZ_MOVE_RELATIVE = 4,
    PTZ_MOVE_CONTINUOUS = 8,
    PTZ_MOVE_FLIP = 16,
    PTZ_MOVE_ALL = 31
};

enum PtzFeature : int {
    PTZ_FEATURE_PRESETS = 0,
    PTZ_FEATURE_PATTERNS = 1
};

enum CtlFunc : int {
    CTL_VIDEO = 0,
    CTL_AUDIO = 1,
    CTL_DRY_CONTACT = 2,
    CTL_PTZ = 3,
    CTL_FACTORY_DEFAULTS = 4,
    CTL_REBOOT = 5,
    CTL_POWER_OFF = 6
};

enum HdlrFunc : int {
    HDLR_GET_IP = 0,
    HDLR_SET_IP = 1,
    HDLR_OEM_HANDLER = 2
};

enum PropReq : int {
    PROPREQ_VALUE = 0,
    PROPREQ_RANGE = 1,
    PROPREQ_ALL = 2
};

enum DeviceClass : int {
    DEVICE_CAMERA = 0,
    DEVICE_ENCODER = 1
};

enum DryContactState : int {
    DC_STATE_INACTIVE = 0,
    DC_STATE_ACTIVE = 1
};

enum MotionDetectState : int {
    MOTION_DETECT_INACTIVE = 0,
    MOTION_DETECT_ACTIVE = 1
};

enum FaceDetectState : int {
    FACE_DETECT_INACTIVE = 0,
    FACE_DETECT_ACTIVE = 1
};

enum BlurDetectState : int {
    BLUR_DETECT_INACTIVE = 0,
    BLUR_DETECT_ACTIVE = 1
};

} // namespace device_handler
} // namespace orvane
