// What the video and audio pipelines share: the source's location without credentials, the
// credentials and TLS checks set on the source, element creation that fails with the builder's
// text, and the camera's media debug line.
#pragma once

#include <ovgst/gptr.h>

#include <gst/gst.h>
#include <syslog.h>

#include <cstddef>
#include <stdexcept>
#include <string>

// Syslog at priority 7 without opening the log: "TAVIX::" and the message in double quotes.
// The format must be a literal, so URLs only ever travel as arguments.
#define TAVIX_MEDIA_LOG(format, ...) syslog(LOG_DEBUG, "TAVIX::\"" format "\"", __VA_ARGS__)

namespace orvane {
namespace tavix_camera_base {
namespace v1_0 {
namespace media {

// A step of a video pipeline build that failed; what() is the text the builder reports.
class CPipelineStepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a source reads from: a URL without user information, and the credentials that go to
// the source's "user-id" and "user-pw" (no user: none are set).
struct SMediaLocation {
    std::string location;
    std::string user;
    std::string password;
};

// The credentials a URL carries in its user information (percent-decoded) replace the given
// ones, and leave the URL.
SMediaLocation SplitMediaUrl(const std::string& url, const std::string& user, const std::string& password);

// Location and credentials on the source; certificate and host checks (for rtsps and https)
// stay on, against the trust store of the HTTP executor when one is configured.
void ConfigureSource(GstElement* source, const SMediaLocation& where);

// A new element (floating reference sunk), or the error with that text.
template <class Error>
gst::ref_gptr<GstElement> Require(GstElement* element, const Error& error) {
    if (!element)
        throw error;
    return gst::ref_gptr<GstElement>::take(element);
}

// The text of the pad's caps (its current ones, else those it can give); empty when none.
std::string CapsText(GstPad* pad);

// Links the pad to the element's "sink" pad; the result is not examined.
void LinkToSinkOf(GstPad* pad, GstElement* element);

// A demultiplexer's new pad: the caps (when given; taken over) become its sticky caps, sent on
// with its first buffer, then the pad is linked to sink; a failed link goes to the debug log and
// the pad's parts are dropped.
void SetCapsAndLink(GstPad* pad, GstCaps* caps, GstPad* sink);

// Parts of a type the pipeline does not play: dropped at the demultiplexer's pad, so that the
// pad, unlinked, does not stop the parts that follow on other pads.
void DropParts(GstPad* pad);

// The most one part of a multipart stream may hold, for the whole process; read when a
// pipeline is built.
const std::size_t kDefaultPartLimit = 16u << 20;
void SetPartLimit(std::size_t bytes);
std::size_t GetPartLimit();

// Bounds what the demultiplexer holds for one part: its input is scanned for part boundaries
// and headers, and a part past the limit, or one that declares more, stops the stream with an
// error on the bus. What the demultiplexer held of the part is let go at once.
void GuardParts(GstElement* demux, std::size_t limit);

// A device that sends nothing for the camera's request time-out, after its answer's headers
// too, ends the stream with an error at once, without a new request.
void LimitHttpSource(GstElement* source);

// Connects the handler with a reference to object as its data, held for as long as the
// emitter lives.
void ConnectWithRef(GstElement* emitter, const char* signal, GCallback handler, gpointer object);

// Sets a property only where the element has it: some settings of older elements have no
// counterpart in the ones installed.
void SetIfPresent(GstElement* element, const char* property, gboolean value);

// The one pipeline the camera builds per stream: "srcbin" inside it holds every element and the
// ghost pad "src".
struct SBuiltPipeline {
    gst::ref_gptr<GstElement> pipeline;
    gst::ref_gptr<GstElement> source;
    GstPad* ghost = nullptr; // owned by the bin
};

// The last steps of every builder: the source's location and credentials, the bin in the
// pipeline and the ghost pad on the bin.
SBuiltPipeline Assemble(const gst::ref_gptr<GstElement>& pipeline, const gst::ref_gptr<GstElement>& bin,
                        const gst::ref_gptr<GstElement>& source, const gst::ref_gptr<GstPad>& ghost,
                        const SMediaLocation& where);

} // namespace media
} // namespace v1_0
} // namespace tavix_camera_base
} // namespace orvane
