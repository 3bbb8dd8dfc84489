/*
 * Converts errno values to CError, prints errors to a stream and reads the wall clock for CTime.
 */
#include "dhinterface/Error.h"
#include "dhinterface/Types.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace orvane {
namespace device_handler {
namespace v1_0 {

// Several errno values share one code, as ECONNREFUSED and ENOENT both give RTN_NOT_ACCESSIBLE; a
// value not listed, such as EIO, stays RTN_FAILURE. The system's text for the value is passed
// along, so the details can still tell them apart.
CError CError::Errno(int err) {
    if (err == 0)
        return Success();
    RtnCode code = RTN_FAILURE;
    switch (err) {
    case ETIMEDOUT: code = RTN_TIMEOUT; break;
    case EACCES:
    case EPERM: code = RTN_ACCESS_DENIED; break;
    case ENOENT:
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH: code = RTN_NOT_ACCESSIBLE; break;
    case ENOSPC: code = RTN_NO_SPACE; break;
    case EINVAL: code = RTN_BAD_PARAMETER; break;
    case ECANCELED: code = RTN_CANCELED; break;
    case EAGAIN:
    case EBUSY: code = RTN_UNAVAILABLE; break;
    default: break;
    }
    char buf[256];
    // GNU strerror_r may return a static text rather than fill the buffer.
    const char* text = strerror_r(err, buf, sizeof buf);
    return CError(code, ORIGIN_UNSPECIFIED, text);
}

std::ostream& operator<<(std::ostream& os, const CError& e) {
    return os << "CError(" << e.getCode() << ", " << e.getOrigin() << ", \"" << e.getDetails() << "\")";
}

CTime CTime::Now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Widening tv_sec first keeps the product in 64 bits where time_t has 32.
    return FromNanoseconds(int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec);
}

} // namespace v1_0
} // namespace device_handler
} // namespace orvane
