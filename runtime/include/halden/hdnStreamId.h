// Codec tables and the identifiers by which the host names a device's video and audio streams
// ("%d/%s/%d" and "%d/%s").
#pragma once

#include <boost/optional.hpp>
#include <istream>
#include <ostream>
#include <string>

namespace orvane {
namespace handler_impl {

// The enumerators are spelled like their tokens; values outside the table can occur (the host
// passes integers through) and have no token, name or MIME type.
enum VideoCodec : int { MJPEG = 0, MP4V = 1, H264 = 2 };
enum AudioCodec : int { G711alaw = 0, G711mulaw = 1, G726 = 2, AAC = 3 };

// Static texts, or a null pointer for a value without one.
const char* VideoCodec_GetName(VideoCodec codec);
const char* VideoCodec_GetMime(VideoCodec codec);
const char* AudioCodec_GetName(AudioCodec codec);
const char* AudioCodec_GetMime(AudioCodec codec);

// Write the token; a value without a token writes nothing and leaves the stream in exactly
// failbit.
std::ostream& operator<<(std::ostream& os, const VideoCodec& codec);
std::ostream& operator<<(std::ostream& os, const AudioCodec& codec);
// Read one word and match it against the tokens, case included. Anything else leaves the value
// unchanged and the stream in exactly failbit (eofbit dropped).
std::istream& operator>>(std::istream& is, VideoCodec& codec);
std::istream& operator>>(std::istream& is, AudioCodec& codec);

struct SVideoStreamId {
    SVideoStreamId(int input_, VideoCodec codec_, int stream_) : input(input_), codec(codec_), stream(stream_) {}

    int input;
    VideoCodec codec;
    int stream;

    bool operator<(const SVideoStreamId& o) const;
    bool operator==(const SVideoStreamId& o) const;
    bool operator!=(const SVideoStreamId& o) const { return !(*this == o); }

    std::string toString() const;
    // Strict: every piece must convert whole; empty on any failure, never throws.
    static boost::optional<SVideoStreamId> FromString(const std::string& text);
};

struct SAudioStreamId {
    SAudioStreamId(int input_, AudioCodec codec_) : input(input_), codec(codec_) {}

    int input;
    AudioCodec codec;

    bool operator<(const SAudioStreamId& o) const;
    bool operator==(const SAudioStreamId& o) const;
    bool operator!=(const SAudioStreamId& o) const { return !(*this == o); }

    std::string toString() const;
    static boost::optional<SAudioStreamId> FromString(const std::string& text);
};

// A codec without a token prints as an empty token; the text is still produced and the stream
// is not failed.
std::ostream& operator<<(std::ostream& os, const SVideoStreamId& id);
std::ostream& operator<<(std::ostream& os, const SAudioStreamId& id);
// Read from a stream that may hold more text. A piece that does not convert leaves exactly
// failbit; fields read before it keep their new values.
std::istream& operator>>(std::istream& is, SVideoStreamId& id);
std::istream& operator>>(std::istream& is, SAudioStreamId& id);

} // namespace handler_impl
} // namespace orvane
