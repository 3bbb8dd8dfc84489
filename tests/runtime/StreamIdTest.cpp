/*
 * Pins down how codec values and stream ids turn into text and back, and how ids are ordered. An
 * id is written as input/codec/stream for video and input/codec for audio, with the codec as a
 * token such as H264. Extraction from a stream takes one id and can leave text behind it unread,
 * while FromString accepts a text only if the whole of it is one id. A failed read sets failbit
 * alone, and parts parsed before the failure stay stored.
 */
#include "halden/hdnStreamId.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace orvane::handler_impl;

namespace {

TEST(CodecTables, NamesAndMimeTypes) {
    struct Row {
        int value;
        const char *videoName, *videoMime, *audioName, *audioMime;
    };
    // One number is tried as both a video and an audio codec, so a row can be valid on one side
    // and null on the other: 2 is H.264 for video but has no audio name or MIME type.
    const Row rows[] = {
        {0, "Motion JPEG", "video/JPEG", "G.711 A-Law", "audio/PCMA"},
        {1, "MPEG-4", "video/MP4V-ES", "G.711 \xC2\xB5-Law", "audio/PCMU"},
        {2, "H.264", "video/H264", nullptr, nullptr},
        {3, nullptr, nullptr, nullptr, nullptr},
        {-1, nullptr, nullptr, nullptr, nullptr},
        {4, nullptr, nullptr, nullptr, nullptr},
    };
    auto same = [](const char* want, const char* got) {
        return want ? got && std::strcmp(want, got) == 0 : got == nullptr;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_TRUE(same(r.videoName, VideoCodec_GetName(VideoCodec(r.value))));
        EXPECT_TRUE(same(r.videoMime, VideoCodec_GetMime(VideoCodec(r.value))));
        EXPECT_TRUE(same(r.audioName, AudioCodec_GetName(AudioCodec(r.value))));
        EXPECT_TRUE(same(r.audioMime, AudioCodec_GetMime(AudioCodec(r.value))));
    }
    // The micro sign must be U+00B5 in UTF-8, not Latin-1 and not the Greek mu.
    const std::string mulaw = AudioCodec_GetName(G711mulaw);
    EXPECT_EQ(std::string("G.711 \xC2\xB5\x2DLaw"), mulaw);
    // Six bytes for the text up to and including the blank, two for the micro sign and four for
    // the rest; a Latin-1 sign would give 11.
    EXPECT_EQ(12u, mulaw.size());
}

TEST(CodecStreams, OutputWritesTokenOrFailsWithExactlyFailbit) {
    std::ostringstream os;
    os << H264 << MP4V << MJPEG << G711alaw << G711mulaw << G726 << AAC;
    EXPECT_EQ("H264MP4VMJPEGG711alawG711mulawG726AAC", os.str());

    std::ostringstream bad;
    // The stream starts out with badbit set. Comparing rdstate with failbit alone then shows that
    // the failing insertion overwrites the old state; adding to it would leave both bits.
    bad.setstate(std::ios::badbit);
    bad << VideoCodec(3);
    EXPECT_EQ(std::ios::failbit, bad.rdstate()) << "replaced, not or-ed";
    EXPECT_EQ("", bad.str());

    std::ostringstream badAudio;
    badAudio << AudioCodec(4);
    EXPECT_EQ(std::ios::failbit, badAudio.rdstate());
    EXPECT_EQ("", badAudio.str());
}

TEST(CodecStreams, InputReadsOneWord) {
    struct Row {
        const char* what;
        std::string text;
        bool skipws;
        bool matches;
        std::ios::iostate state; // after the read
        std::string rest;
    };
    // The token has to be the whole word, so H264x does not match as H264 with a remainder. A
    // failing row expects failbit without eofbit even where the text ends with the bad word, as
    // with h264, or is empty.
    const Row rows[] = {
        {"token then more text", "H264 more", true, true, std::ios::goodbit, " more"},
        {"token at the end sets eof", "MP4V", true, true, std::ios::eofbit, ""},
        {"leading blank skipped with skipws", "  MJPEG", true, true, std::ios::eofbit, ""},
        {"leading blank kept without skipws", " MJPEG", false, false, std::ios::failbit, ""},
        {"letter case", "h264", true, false, std::ios::failbit, ""},
        {"token glued to more text", "H264x", true, false, std::ios::failbit, ""},
        {"empty input", "", true, false, std::ios::failbit, ""},
        {"only blanks", "   ", true, false, std::ios::failbit, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::istringstream is(r.text);
        if (!r.skipws)
            is.unsetf(std::ios::skipws);
        // 7 belongs to no codec, so it shows whether the read has written to its target: replaced
        // on a match, untouched on a failure.
        VideoCodec codec = VideoCodec(7);
        is >> codec;
        EXPECT_EQ(r.state, is.rdstate());
        if (r.matches) {
            EXPECT_NE(VideoCodec(7), codec);
            is.clear();
            std::string rest((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
            EXPECT_EQ(r.rest, rest);
        } else {
            EXPECT_EQ(VideoCodec(7), codec);
        }
    }

    std::istringstream audio("G711mulaw");
    AudioCodec a = AAC;
    audio >> a;
    EXPECT_EQ(G711mulaw, a);
    std::istringstream badAudio("g711mulaw");
    badAudio >> a;
    EXPECT_EQ(std::ios::failbit, badAudio.rdstate());
    EXPECT_EQ(G711mulaw, a);
}

TEST(CodecStreams, WholeTextConversionsGoThroughTheOperators) {
    EXPECT_EQ(H264, boost::lexical_cast<VideoCodec>("H264"));
    EXPECT_EQ(AAC, boost::lexical_cast<AudioCodec>("AAC"));
    EXPECT_EQ("G726", boost::lexical_cast<std::string>(G726));
    // lexical_cast reads with skipws off and requires the text to be used up, so a blank at either
    // end is an error. For output, the failbit set for a codec without a token becomes the same
    // exception.
    EXPECT_THROW(boost::lexical_cast<VideoCodec>("H264 "), boost::bad_lexical_cast);
    EXPECT_THROW(boost::lexical_cast<VideoCodec>(" H264"), boost::bad_lexical_cast);
    EXPECT_THROW(boost::lexical_cast<std::string>(VideoCodec(9)), boost::bad_lexical_cast);
}

TEST(StreamIds, VideoFromStringIsStrict) {
    struct Row {
        std::string text;
        bool ok;
        int input;
        VideoCodec codec;
        int stream;
    };
    // Numbers are decimal ints with an optional sign and leading zeros: +2/MP4V/007 gives 2 and 7,
    // while 0x1, +-1 and values one beyond the int range are refused. Blanks are refused in each
    // position tried, and the audio token G711alaw is no video codec. In refused rows the last
    // three fields are not compared.
    const Row rows[] = {
        {"1/H264/0", true, 1, H264, 0},
        {"-1/MJPEG/-2", true, -1, MJPEG, -2},
        {"+2/MP4V/007", true, 2, MP4V, 7},
        {"1/H264/2147483647", true, 1, H264, 2147483647},
        {"-2147483648/H264/0", true, -2147483647 - 1, H264, 0},
        {"", false, 0, MJPEG, 0},
        {"1", false, 0, MJPEG, 0},
        {"1/H264", false, 0, MJPEG, 0},
        {"1/H264/", false, 0, MJPEG, 0},
        {"/H264/0", false, 0, MJPEG, 0},
        {"1//0", false, 0, MJPEG, 0},
        {"1/h264/0", false, 0, MJPEG, 0},
        {"0x1/H264/0", false, 0, MJPEG, 0},
        {"1/H264/x", false, 0, MJPEG, 0},
        {"1/H264/2147483648", false, 0, MJPEG, 0},
        {"-2147483649/H264/0", false, 0, MJPEG, 0},
        {"1/H264/99999999999999999999", false, 0, MJPEG, 0},
        {"1/H264/0/", false, 0, MJPEG, 0},
        {"1/H264/0/5", false, 0, MJPEG, 0},
        {"+/H264/0", false, 0, MJPEG, 0},
        {"-/H264/0", false, 0, MJPEG, 0},
        {"1/H264/+-1", false, 0, MJPEG, 0},
        {" 1/H264/0", false, 0, MJPEG, 0},
        {"1 /H264/0", false, 0, MJPEG, 0},
        {"1/ H264/0", false, 0, MJPEG, 0},
        {"1/H264 /0", false, 0, MJPEG, 0},
        {"1/H264/ 0", false, 0, MJPEG, 0},
        {"1/H264/0 ", false, 0, MJPEG, 0},
        {"1/H264/0\n", false, 0, MJPEG, 0},
        {"1/G711alaw/0", false, 0, MJPEG, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("\"" + r.text + "\"");
        boost::optional<SVideoStreamId> id = SVideoStreamId::FromString(r.text);
        ASSERT_EQ(r.ok, static_cast<bool>(id));
        if (r.ok) {
            EXPECT_EQ(SVideoStreamId(r.input, r.codec, r.stream), *id);
            // The written form can differ from the one read, as +2/MP4V/007 is written 2/MP4V/7,
            // so ids are compared after a second parse, not texts.
            EXPECT_TRUE(SVideoStreamId::FromString(id->toString()) == *id);
        }
    }
}

TEST(StreamIds, AudioFromStringIsStrict) {
    struct Row {
        std::string text;
        bool ok;
        int input;
        AudioCodec codec;
    };
    // An audio id has no stream part, so 0/AAC/1 is refused even though extraction from a stream
    // tolerates text behind a second slash. The int range applies as for video: 2147483648 is one
    // too large.
    const Row rows[] = {
        {"0/G711alaw", true, 0, G711alaw},
        {"-3/G711mulaw", true, -3, G711mulaw},
        {"007/AAC", true, 7, AAC},
        {"1/G726", true, 1, G726},
        {"0/AAC/1", false, 0, AAC},
        {"0/aac", false, 0, AAC},
        {"0/", false, 0, AAC},
        {"/AAC", false, 0, AAC},
        {"0", false, 0, AAC},
        {"", false, 0, AAC},
        {"0/AAC ", false, 0, AAC},
        {" 0/AAC", false, 0, AAC},
        {"0/H264", false, 0, AAC},
        {"2147483648/AAC", false, 0, AAC},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("\"" + r.text + "\"");
        boost::optional<SAudioStreamId> id = SAudioStreamId::FromString(r.text);
        ASSERT_EQ(r.ok, static_cast<bool>(id));
        if (r.ok) {
            EXPECT_EQ(SAudioStreamId(r.input, r.codec), *id);
            EXPECT_TRUE(SAudioStreamId::FromString(id->toString()) == *id);
        }
    }
}

TEST(StreamIds, TextForms) {
    EXPECT_EQ("3/MP4V/12", SVideoStreamId(3, MP4V, 12).toString());
    EXPECT_EQ("-1/H264/-9", SVideoStreamId(-1, H264, -9).toString());
    EXPECT_EQ("0/AAC", SAudioStreamId(0, AAC).toString());

    // A codec without a token leaves the token empty but still gives the whole text.
    EXPECT_EQ("3//12", SVideoStreamId(3, VideoCodec(7), 12).toString());
    // Such text cannot be parsed back: 1//0 and 0/ are among the refused rows above.
    EXPECT_EQ("5/", SAudioStreamId(5, AudioCodec(-1)).toString());
    std::ostringstream os;
    // With hex in force, 12 would come out as c and 10 as a. The missing token must not fail the
    // stream either, unlike inserting the bare codec.
    os << std::hex << std::showpos << SVideoStreamId(3, VideoCodec(7), 12) << ' ' << SAudioStreamId(10, G711mulaw);
    EXPECT_TRUE(os.good());
    EXPECT_EQ("3//12 10/G711mulaw", os.str()) << "always decimal, no stream flags";
}

TEST(StreamIds, Order) {
    // Listed in strictly ascending order, so comparing the indexes gives the expected result for
    // each pair, including an element with itself. The input decides first, then the codec, then
    // the stream: 1/MJPEG/5 comes before 1/MP4V/0 despite its larger stream. Codecs do not go by
    // the alphabet, as MP4V sorts before H264.
    const std::vector<SVideoStreamId> video = {
        {-1, H264, 9}, {0, MJPEG, 0}, {1, MJPEG, 5}, {1, MP4V, 0}, {1, H264, -1}, {1, H264, 0}, {2, MJPEG, 0},
    };
    for (size_t i = 0; i < video.size(); ++i) {
        for (size_t j = 0; j < video.size(); ++j) {
            SCOPED_TRACE(video[i].toString() + " vs " + video[j].toString());
            EXPECT_EQ(i < j, video[i] < video[j]);
            EXPECT_EQ(i == j, video[i] == video[j]);
            EXPECT_EQ(i != j, video[i] != video[j]);
        }
    }
    const std::vector<SAudioStreamId> audio = {{-1, AAC}, {0, G711alaw}, {0, G711mulaw}, {0, AAC}, {1, G711alaw}};
    for (size_t i = 0; i < audio.size(); ++i) {
        for (size_t j = 0; j < audio.size(); ++j) {
            SCOPED_TRACE(audio[i].toString() + " vs " + audio[j].toString());
            EXPECT_EQ(i < j, audio[i] < audio[j]);
            EXPECT_EQ(i == j, audio[i] == audio[j]);
            EXPECT_EQ(i != j, audio[i] != audio[j]);
        }
    }
}

TEST(StreamIds, ExtractionFromALongerStream) {
    std::istringstream is("4/MJPEG/2 more");
    SVideoStreamId id(9, H264, 9);
    is >> id;
    EXPECT_TRUE(is.good());
    EXPECT_EQ(SVideoStreamId(4, MJPEG, 2), id);
    std::string rest((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
    EXPECT_EQ(" more", rest);

    // The input is stored before the codec fails; codec and stream keep their old values.
    std::istringstream bad("4/XYZ/2");
    SVideoStreamId partial(9, H264, 9);
    bad >> partial;
    EXPECT_EQ(std::ios::failbit, bad.rdstate());
    EXPECT_EQ(SVideoStreamId(4, H264, 9), partial);

    std::istringstream badInput("x4/MJPEG/2");
    SVideoStreamId untouched(9, H264, 9);
    badInput >> untouched;
    EXPECT_EQ(std::ios::failbit, badInput.rdstate());
    EXPECT_EQ(SVideoStreamId(9, H264, 9), untouched);

    std::istringstream truncated("4");
    SVideoStreamId t(9, H264, 9);
    // Running out of text after the input is an ordinary failure: eofbit is absent, and the 4 is
    // already stored.
    truncated >> t;
    EXPECT_EQ(std::ios::failbit, truncated.rdstate());
    EXPECT_EQ(SVideoStreamId(4, H264, 9), t);

    // The audio codec runs up to the next slash, and that slash is consumed, so the getline below
    // returns the remainder without it.
    std::istringstream audio("2/G711alaw/rest");
    SAudioStreamId a(0, AAC);
    audio >> a;
    EXPECT_FALSE(audio.fail());
    EXPECT_EQ(SAudioStreamId(2, G711alaw), a);
    std::getline(audio, rest);
    EXPECT_EQ("rest", rest);

    // A blank does not end the codec, so "G711alaw more" is taken as one token and refused after
    // the input 2 has been stored.
    std::istringstream audioBad("2/G711alaw more");
    SAudioStreamId b(0, AAC);
    audioBad >> b;
    EXPECT_EQ(std::ios::failbit, audioBad.rdstate());
    EXPECT_EQ(SAudioStreamId(2, AAC), b);
}

} // namespace
