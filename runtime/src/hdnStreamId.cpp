/*
 * Converts codecs and stream ids to and from text, and supplies display names and MIME types for
 * codecs. Two tables indexed by codec value drive all of it, so printing and parsing share the
 * same tokens. Ids are written with slashes between their parts, as in 0/H264/1 for video and
 * 0/AAC for audio. They can be parsed from a complete string, which yields an empty optional on
 * bad input, or read from a stream, which sets failbit.
 */
#include "halden/hdnStreamId.h"
#include "halden/hdnParse.h"

#include <tuple>

namespace orvane {
namespace handler_impl {

namespace {

// The token is the text form that is parsed and printed. Name and mime may be null, the token may
// not, since ParseToken compares it without a check.
struct CodecRow {
    const char* token;
    const char* name;
    const char* mime;
};

// The row position is the codec's enum value, in both this table and the audio one; reordering
// either without its enum would mix up codecs.
const CodecRow kVideoCodecs[] = {
    {"MJPEG", "Motion JPEG", "video/JPEG"},
    {"MP4V", "MPEG-4", "video/MP4V-ES"},
    {"H264", "H.264", "video/H264"},
};

// The micro sign is U+00B5 in UTF-8; the host shows these names as they are.
const CodecRow kAudioCodecs[] = {
    {"G711alaw", "G.711 A-Law", "audio/PCMA"},
    {"G711mulaw", "G.711 \xC2\xB5" "-Law", "audio/PCMU"},
    {"G726", nullptr, nullptr},
    {"AAC", nullptr, nullptr},
};

// Codec values can come from casts, so a negative or too large one gives null instead of reading
// outside the table.
template <size_t N>
const CodecRow* Row(const CodecRow (&table)[N], int value) {
    return value >= 0 && static_cast<size_t>(value) < N ? &table[value] : nullptr;
}

template <size_t N>
const char* Token(const CodecRow (&table)[N], int value) {
    const CodecRow* row = Row(table, value);
    return row ? row->token : nullptr;
}

// Whole piece, exact case, nothing around it.
template <size_t N, class Codec>
bool ParseToken(const CodecRow (&table)[N], const std::string& piece, Codec& out) {
    for (size_t i = 0; i < N; ++i) {
        // On no match out is left unchanged.
        if (piece == table[i].token) {
            out = static_cast<Codec>(i);
            return true;
        }
    }
    return false;
}

// Up to the next '/' (consumed) or the end; empty when nothing could be read.
void ReadPiece(std::istream& is, std::string& piece) {
    piece.clear();
    std::getline(is, piece, '/');
}

// Replaces the whole stream state with failbit, so an end-of-file bit set while reading is
// dropped.
std::istream& Fail(std::istream& is) {
    is.clear(std::ios::failbit);
    return is;
}

// A std::string must not be built from a null pointer, so an unknown codec becomes empty text.
std::string TokenText(const char* token) { return token ? token : ""; }

} // namespace

const char* VideoCodec_GetName(VideoCodec codec) {
    const CodecRow* row = Row(kVideoCodecs, codec);
    return row ? row->name : nullptr;
}

const char* VideoCodec_GetMime(VideoCodec codec) {
    const CodecRow* row = Row(kVideoCodecs, codec);
    return row ? row->mime : nullptr;
}

// Null means either an unknown codec or one without a name in the table, such as G726 or AAC;
// callers must handle both.
const char* AudioCodec_GetName(AudioCodec codec) {
    const CodecRow* row = Row(kAudioCodecs, codec);
    return row ? row->name : nullptr;
}

const char* AudioCodec_GetMime(AudioCodec codec) {
    const CodecRow* row = Row(kAudioCodecs, codec);
    return row ? row->mime : nullptr;
}

// An unknown codec writes nothing and leaves the stream failed.
std::ostream& operator<<(std::ostream& os, const VideoCodec& codec) {
    const char* token = Token(kVideoCodecs, codec);
    if (!token) {
        os.clear(std::ios::failbit);
        return os;
    }
    return os << token;
}

std::ostream& operator<<(std::ostream& os, const AudioCodec& codec) {
    const char* token = Token(kAudioCodecs, codec);
    if (!token) {
        os.clear(std::ios::failbit);
        return os;
    }
    return os << token;
}

// Reads up to the next whitespace, so H264/1 is taken as one word and refused. Use the stream id
// operators for text with slashes.
std::istream& operator>>(std::istream& is, VideoCodec& codec) {
    std::string word;
    is >> word;
    if (!ParseToken(kVideoCodecs, word, codec))
        return Fail(is);
    return is;
}

std::istream& operator>>(std::istream& is, AudioCodec& codec) {
    std::string word;
    is >> word;
    if (!ParseToken(kAudioCodecs, word, codec))
        return Fail(is);
    return is;
}

// Orders by input, then codec value, then stream, and agrees with operator== so that ids work as
// keys in sorted containers.
bool SVideoStreamId::operator<(const SVideoStreamId& o) const {
    return std::make_tuple(input, static_cast<int>(codec), stream) <
           std::make_tuple(o.input, static_cast<int>(o.codec), o.stream);
}

bool SVideoStreamId::operator==(const SVideoStreamId& o) const {
    return input == o.input && codec == o.codec && stream == o.stream;
}

// An unknown codec leaves the middle part empty, as in 0//1, which FromString refuses.
std::string SVideoStreamId::toString() const {
    return std::to_string(input) + "/" + TokenText(Token(kVideoCodecs, codec)) + "/" + std::to_string(stream);
}

// Exactly two slashes are required. For 0/H264/1 they are at 1 and 6, giving the pieces 0, H264
// and 1. Parsing goes into locals, so a bad piece never yields a partly filled id.
boost::optional<SVideoStreamId> SVideoStreamId::FromString(const std::string& text) {
    const size_t first = text.find('/');
    if (first == std::string::npos)
        return boost::none;
    const size_t second = text.find('/', first + 1);
    if (second == std::string::npos || text.find('/', second + 1) != std::string::npos)
        return boost::none;
    int input = 0, stream = 0;
    VideoCodec codec = MJPEG;
    if (!ParseStrictInt(text.substr(0, first), input) ||
        !ParseToken(kVideoCodecs, text.substr(first + 1, second - first - 1), codec) ||
        !ParseStrictInt(text.substr(second + 1), stream))
        return boost::none;
    return SVideoStreamId(input, codec, stream);
}

bool SAudioStreamId::operator<(const SAudioStreamId& o) const {
    return std::make_tuple(input, static_cast<int>(codec)) < std::make_tuple(o.input, static_cast<int>(o.codec));
}

bool SAudioStreamId::operator==(const SAudioStreamId& o) const { return input == o.input && codec == o.codec; }

std::string SAudioStreamId::toString() const {
    return std::to_string(input) + "/" + TokenText(Token(kAudioCodecs, codec));
}

// Exactly one slash is required, so a video id with its two is refused.
boost::optional<SAudioStreamId> SAudioStreamId::FromString(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos || text.find('/', slash + 1) != std::string::npos)
        return boost::none;
    int input = 0;
    AudioCodec codec = G711alaw;
    if (!ParseStrictInt(text.substr(0, slash), input) || !ParseToken(kAudioCodecs, text.substr(slash + 1), codec))
        return boost::none;
    return SAudioStreamId(input, codec);
}

std::ostream& operator<<(std::ostream& os, const SVideoStreamId& id) { return os << id.toString(); }

std::ostream& operator<<(std::ostream& os, const SAudioStreamId& id) { return os << id.toString(); }

// Fills id as it goes, so a failure in a later part leaves the earlier ones already changed. The
// last number is read by the stream itself and stops at the first character that doesn't fit,
// leaving the rest unread.
std::istream& operator>>(std::istream& is, SVideoStreamId& id) {
    std::string piece;
    ReadPiece(is, piece);
    // A failed or exhausted stream gives an empty piece, which the parser refuses.
    if (!ParseStrictInt(piece, id.input))
        return Fail(is);
    ReadPiece(is, piece);
    if (!ParseToken(kVideoCodecs, piece, id.codec))
        return Fail(is);
    return is >> id.stream;
}

// Unlike the video form, the last part runs to the next slash or the end of the stream, so 0/AAC
// followed by a space and more text is refused.
std::istream& operator>>(std::istream& is, SAudioStreamId& id) {
    std::string piece;
    ReadPiece(is, piece);
    if (!ParseStrictInt(piece, id.input))
        return Fail(is);
    ReadPiece(is, piece);
    if (!ParseToken(kAudioCodecs, piece, id.codec))
        return Fail(is);
    return is;
}

} // namespace handler_impl
} // namespace orvane
