// HTTP video and audio streams of a device that misbehaves: parts of a type the stream does not
// play, a part that never ends or declares more than a part may hold, and a feed that goes silent
// after its headers. The device is a scripted server of the test's own on loopback; the camera
// builds the real pipelines and they are driven to PLAYING.
#include "MediaTestKit.h"

#include <support/PadProbe.h>
#include <support/ScriptedHttpServer.h>
#include <support/StreamDriver.h>

#include <malloc.h>

#include <functional>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace mediatest;
using namespace orvane;
using namespace orvane::device_handler;
using device_handler::v1_0::CError;
using fakehost::ScriptedHttpServer;

namespace {

typedef std::chrono::steady_clock Clock;
typedef ScriptedHttpServer::Exchange Exchange;

const char* const kVideo = "6/MJPEG/0";
const char* const kAudio = "3/G711mulaw";

std::string Head() {
    return "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";
}

std::string PartHead(const std::string& type, long long length = -1) {
    return "--frame\r\nContent-Type: " + type + "\r\n" +
           (length >= 0 ? "Content-Length: " + std::to_string(length) + "\r\n" : std::string()) + "\r\n";
}

std::string Part(const std::string& type, const std::string& body, bool withLength = true) {
    return PartHead(type, withLength ? static_cast<long long>(body.size()) : -1) + body + "\r\n";
}

// One small picture, made once.
const std::string& Jpeg() {
    static const std::string frame = [] {
        GstElement* pipeline = gst_parse_launch(
            "videotestsrc num-buffers=1 ! video/x-raw,width=64,height=48 ! jpegenc name=enc ! fakesink", nullptr);
        std::string bytes;
        if (!pipeline)
            return bytes;
        GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline), "enc");
        {
            fakehost::PadProbe probe(encoder, "src");
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
            if (probe.waitForBuffers(1, std::chrono::seconds(10)))
                bytes = probe.buffers().front();
            gst_element_set_state(pipeline, GST_STATE_NULL);
        }
        gst_object_unref(encoder);
        gst_object_unref(pipeline);
        return bytes;
    }();
    return frame;
}

// Writes in pieces of an odd size, so that boundaries and headers fall across the reads.
bool SendInPieces(Exchange& x, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 997)
        if (!x.send(bytes.substr(at, 997)))
            return false;
    return true;
}


#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer freed blocks wait in its quarantine and stay resident: what the process
// holds is the heap in use.
long HeldBytes() { return static_cast<long>(__sanitizer_get_current_allocated_bytes()); }
#else
// Freed memory need not leave the process either; the heap in use shows what is held.
long HeldBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}
#endif

const long kMiB = 1 << 20;

class MediaOddDevice : public MediaCameraTest {
protected:
    MediaOddDevice() : server([this](Exchange& x) { play(x); }) {
        moreStreams = {{true, "camera=6,codec=MJPEG", server.port(), "video.mjpg"},
                       {false, "input=3,codec=G711mulaw", server.port(), "audio.pcmu"}};
    }

    void TearDown() override {
        CTavixCamera::SetMediaPartLimit(CTavixCamera::kDefaultMediaPartLimit);
        MediaCameraTest::TearDown();
    }

    // What the device does on each request from now on.
    void serve(std::function<void(Exchange&)> script) {
        std::lock_guard<std::mutex> lock(mutex);
        this->script = std::move(script);
    }

    Controller create(const char* id) {
        IStreamController* raw = nullptr;
        const CError error = std::string(id) == kVideo ? camera->CreateVideoStream(raw, id)
                                                       : camera->CreateAudioStream(raw, id);
        EXPECT_FALSE(error) << error.getDetails();
        return Controller(raw);
    }

private:
    void play(Exchange& x) {
        std::function<void(Exchange&)> s;
        {
            std::lock_guard<std::mutex> lock(mutex);
            s = script;
        }
        if (s)
            s(x);
    }

    std::mutex mutex;
    std::function<void(Exchange&)> script;

protected:
    ScriptedHttpServer server; // last: its scripts end before the rest goes
};

TEST_F(MediaOddDevice, PartsOfATypeNotPlayedAreDroppedAndTheRestPlays) {
    ASSERT_FALSE(Jpeg().empty());
    const std::string sound(160, '\xff');
    const struct Case {
        const char* what;
        const char* id;
        size_t limit;
        std::function<std::string(int)> part; // the i-th part the device sends
    } cases[] = {
        {"video: a text page first", kVideo, CTavixCamera::kDefaultMediaPartLimit,
         [](int i) { return i == 0 ? Part("text/plain", "Please log in") : Part("image/jpeg", Jpeg()); }},
        {"video: text pages between pictures", kVideo, CTavixCamera::kDefaultMediaPartLimit,
         [](int i) { return i % 2 ? Part("text/plain", "status: ok", false) : Part("image/jpeg", Jpeg(), false); }},
        {"audio: a text page first", kAudio, CTavixCamera::kDefaultMediaPartLimit,
         [sound](int i) { return i == 0 ? Part("text/plain", "Please log in") : Part("audio/pcmu", sound); }},
        // Each part within the limit, many past it together; with and without their lengths.
        {"audio: parts just within a small limit", kAudio, 48 * 1024,
         [](int i) { return Part("audio/pcmu", std::string(40 * 1024, char('0' + i % 10)), i % 2 == 0); }},
        // Read as no length at all, up to the next boundary.
        {"audio: parts that declare a negative length", kAudio, 48 * 1024,
         [sound](int) {
             return "--frame\r\nContent-Type: audio/pcmu\r\nContent-Length: -1\r\n\r\n" + sound + "\r\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTavixCamera::SetMediaPartLimit(c.limit);
        serve([&c](Exchange& x) {
            if (!x.send(Head()))
                return;
            for (int i = 0; i < 500 && SendInPieces(x, c.part(i)) && x.idle(std::chrono::milliseconds(20)); ++i) {
            }
        });
        Controller controller = create(c.id);
        ASSERT_TRUE(controller);
        EXPECT_TRUE(Plays(*controller, 6));
    }
}

TEST_F(MediaOddDevice, APartPastTheLimitStopsItsStreamAndIsLetGo) {
    const long limit = static_cast<long>(CTavixCamera::GetMediaPartLimit());
    EXPECT_EQ(limit, 16 * kMiB);
    // While a part is read the demultiplexer keeps it twice (its blocks and one contiguous copy,
    // which it grows by copying); after the error it keeps only that copy, for reuse, until the
    // stream goes.
    const long reading = 4 * limit + 16 * kMiB, stopped = limit + 8 * kMiB, refused = 2 * kMiB;
    const std::string junk(64 * 1024, 'x');
    const struct Case {
        const char* what;
        const char* id;
        std::string partHead;
        std::string error;
        long mostHeld, heldAfter;
    } cases[] = {
        {"video: a picture that never ends", kVideo, PartHead("image/jpeg"),
         "demux: multipart part larger than 16777216 bytes", reading, stopped},
        {"video: a picture that declares 200 MB", kVideo, PartHead("image/jpeg", 200000000),
         "demux: multipart part declares 200000000 bytes, more than the 16777216 a part may hold", refused, refused},
        {"audio: sound that never ends", kAudio, PartHead("audio/pcmu"),
         "demux: multipart part larger than 16777216 bytes", reading, stopped},
        {"audio: a length past any number", kAudio,
         "--frame\r\nContent-Type: audio/pcmu\r\nContent-Length: 99999999999999999999\r\n\r\n",
         "demux: multipart part declares 18446744073709551615 bytes", refused, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One picture, then the part at full speed, up to 32 times the limit.
        serve([&c, &junk](Exchange& x) {
            if (!x.send(Head()) || !x.send(Part("image/jpeg", Jpeg())) || !x.send(c.partHead))
                return;
            for (int i = 0; i < 8192 && x.send(junk); ++i) {
            }
        });
        const long before = HeldBytes();
        Controller controller = create(c.id);
        ASSERT_TRUE(controller);
        LinkSink(*controller);
        fakehost::StreamDriver driver(*controller);
        driver.drive(StreamState_Playing);

        long peak = before;
        const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
        while (driver.bus().errorText().find(c.error) == std::string::npos && Clock::now() < end) {
            driver.bus().poll(std::chrono::milliseconds(20));
            peak = std::max(peak, HeldBytes());
        }
        EXPECT_NE(driver.bus().errorText().find(c.error), std::string::npos) << driver.bus().errorText();
        // What the source still reads on its way to a stop is not held either.
        for (int i = 0; i < 10; ++i) {
            driver.bus().poll(std::chrono::milliseconds(20));
            peak = std::max(peak, HeldBytes());
        }
        EXPECT_LT(peak - before, c.mostHeld) << "held " << (peak - before) / 1024 << " KiB";
        EXPECT_LT(HeldBytes() - before, c.heldAfter) << "held " << (HeldBytes() - before) / 1024 << " KiB";

        const Clock::time_point deleting = Clock::now();
        controller.reset();
        EXPECT_LT(Clock::now() - deleting, std::chrono::seconds(2));
        EXPECT_LT(HeldBytes() - before, refused) << "held " << (HeldBytes() - before) / 1024 << " KiB";
    }
}

TEST_F(MediaOddDevice, AFeedSilentAfterItsHeadersFailsWithinTheRequestTimeOut) {
    const auto timeOut = std::chrono::seconds(4); // the camera's request time-out
    const struct Case {
        const char* what;
        const char* id;
        bool answers; // the headers and one part, or nothing at all
    } cases[] = {
        {"video: silent after its headers", kVideo, true},
        {"audio: silent after its headers", kAudio, true},
        {"video: silent from the start", kVideo, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t connectionsBefore = server.connections();
        serve([&c](Exchange& x) {
            if (!c.answers || (x.send(Head()) && x.send(Part("image/jpeg", Jpeg()))))
                x.idle(std::chrono::seconds(30));
        });
        Controller controller = create(c.id);
        ASSERT_TRUE(controller);
        LinkSink(*controller);
        fakehost::StreamDriver driver(*controller);
        const Clock::time_point start = Clock::now();
        driver.drive(StreamState_Playing);
        while (driver.bus().errors().empty() && Clock::now() - start < std::chrono::seconds(20))
            driver.bus().poll(std::chrono::milliseconds(50));
        const auto took = Clock::now() - start;
        ASSERT_FALSE(driver.bus().errors().empty()) << "no error within 20 s";
        EXPECT_GT(took, timeOut - std::chrono::milliseconds(500)) << driver.bus().errorText();
        EXPECT_LT(took, timeOut + std::chrono::seconds(3)) << driver.bus().errorText();
        // After a read that timed out the source asks once more, from where it was; a device
        // that cannot resume a live feed there ends it. Nothing is asked after that.
        EXPECT_LE(server.connections(), connectionsBefore + 2);
    }
}

} // namespace
