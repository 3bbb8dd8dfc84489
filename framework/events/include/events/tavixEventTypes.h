// The value types the camera and the event service exchange: the kind of an event stream, the
// identifier of one event registration, how one HTTP event connection is made, and the records
// a camera's parse operations fill.
#pragma once

#include <profiles/handlerAuth.h>

#include <boost/optional.hpp>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace orvane {
namespace tavix_utility {
namespace v1_0 {

// Held as a signed int: values outside 1 to 6 name no kind.
enum TavixEventType : int {
    Dry_Contact = 1,
    Blur_Event = 2,
    Face_Event = 3,
    Motion_Event = 4,
    Motion_MetaStream = 5,
    Face_MetaStream = 6
};

// The canonical text; a value without one writes nothing and fails the stream.
std::ostream& operator<<(std::ostream& os, const TavixEventType& type);
// One word, recognised by keyword whatever its letter case ("dry", then "event" with "blur",
// "face" or "motion", then "meta" with "face" or "motion"); anything else fails the stream and
// leaves the value unchanged.
std::istream& operator>>(std::istream& is, TavixEventType& type);

struct SEventStreamId {
    SEventStreamId(int camera_, TavixEventType type_, int index_) : camera(camera_), type(type_), index(index_) {}

    int camera;
    TavixEventType type;
    int index;

    bool operator<(const SEventStreamId& o) const;
    bool operator==(const SEventStreamId& o) const;
    bool operator!=(const SEventStreamId& o) const { return !(*this == o); }

    // "%d/%s/%d": camera, kind, index.
    std::string toString() const;
    // Empty on malformed text; never throws.
    static boost::optional<SEventStreamId> FromString(const std::string& text);
};

std::ostream& operator<<(std::ostream& os, const SEventStreamId& id);
// A piece that does not convert fails the stream; fields read before it keep their new values.
std::istream& operator>>(std::istream& is, SEventStreamId& id);

// How one HTTP event connection is made. Times are milliseconds; an unset optional takes the
// connection's own default.
struct STavixEventConnectionOption {
    int XferType = 2; // 0 polling, 1 single request, 2 streaming
    bool SecureInUrl = false;
    bool RestartAfterChange = false;
    // May carry the device's credentials: never logged.
    std::string Url;
    tavix_http_utility::v1_0::CHandlerAuth Auth;
    int PingInterval = 1000;
    boost::optional<int> PollingInterval;
    boost::optional<int> TimeoutData;
    boost::optional<int> TimeoutConnect;
    boost::optional<int> TimeoutHeartbeat;
};

// The dry-contact state a parser reports.
enum DCState : int { DC_UNKNOWN = 0, DC_OPEN = 1, DC_CLOSED = 2 };

// The state a dry-contact handler starts from.
struct STavixEventDcProperties {
    DCState state = DC_UNKNOWN;
    DCState activeState = DC_UNKNOWN;
};

// One metadata grid of width times height bytes.
template <class T>
struct CMatrix {
    int width = 0;
    int height = 0;
    std::vector<T> data;
};

class CTavixEventHandler;
class CTavixEventHandlerDc;
class CTavixEventHandlerBlur;
class CTavixEventHandlerFace;
class CTavixEventHandlerMotion;
class CTavixMetaHandlerMotion;
class CTavixMetaHandlerFace;

} // namespace v1_0
} // namespace tavix_utility
} // namespace orvane
