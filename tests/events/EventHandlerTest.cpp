// What the handlers send for what the parser reports, captured at their send functions.
#include <events/tavixEventHandler.h>

#include <support/GstTestEnv.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace orvane::tavix_utility::v1_0;
using orvane::device_handler::v1_0::CDCStateEvent;
using orvane::device_handler::v1_0::CMotionDetectEvent;
using orvane::device_handler::v1_0::CVideoEventBase;
namespace gst = orvane::gst;

namespace {

// Stands in for the pipeline behind a handler. The types list gets every event, the events list
// only those that decode to a CEventBase, so the two can differ in length: a ping and an end of
// stream give two types but one event.
struct Sent {
    std::vector<boost::shared_ptr<CEventBase>> events;
    std::vector<GstEventType> types;
    std::vector<GstClockTime> bufferStamps;
    std::vector<std::string> bufferCaps;

    // The functions installed here keep a pointer to this object, so it must stay in place for as
    // long as the handler may send. Several handlers can share one Sent.
    void attach(CTavixEventHandler& handler) {
        handler.m_sendEvent = [this](GstEvent* event) {
            types.push_back(GST_EVENT_TYPE(event));
            if (auto decoded = CEventBase::FromGstEvent(event))
                events.push_back(decoded);
            // A send function is given the event to keep, so it has to release it; the same goes
            // for the buffer below. The caps are only looked at and not released.
            gst_event_unref(event);
        };
        handler.m_sendBuffer = [this](GstBuffer* buffer, GstCaps* caps) {
            bufferStamps.push_back(GST_BUFFER_PTS(buffer));
            gchar* text = caps ? gst_caps_to_string(caps) : nullptr;
            // Missing caps are recorded as an empty string, so that bufferCaps and bufferStamps
            // keep matching index for index.
            bufferCaps.push_back(text ? text : "");
            g_free(text);
            gst_buffer_unref(buffer);
        };
    }
};

class EventHandlerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orvane::fakehost::GstTestEnv::Init(); }
};

TEST_F(EventHandlerTest, DryContactSendsChangesAsActiveOrInactive) {
    // Each row lists the raw states as the parser reports them and the events expected from them.
    // In the first, 2 is the active state and sends 1, 1 sends 0, 3 differs from 1 and sends 0
    // again, and the second 3 is a repeat and sends nothing.
    struct Row {
        const char* what;
        DCState activeState;
        std::vector<int> reported;
        std::vector<int> sent; // DryContactState of each event sent
    } rows[] = {
        {"active state 2", DC_CLOSED, {2, 1, 3, 3}, {1, 0, 0}},
        {"active state 1", DC_OPEN, {2, 1}, {0, 1}},
        {"no active state: 3 sends nothing but is remembered", DC_UNKNOWN, {2, 1, 3, 3, 2}, {1, 0, 1}},
        {"repeats send nothing", DC_CLOSED, {2, 2, 2}, {1}},
        {"state 0 from the start sends nothing", DC_CLOSED, {0}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new handler for each row, since it remembers the last state. That memory starts at 0,
        // which is why a first report of 0 counts as no change.
        CTavixEventHandlerDc handler(0, Dry_Contact, 1);
        handler.m_activeState = row.activeState;
        Sent sent;
        sent.attach(handler);
        size_t next = 0;
        // The body is ignored: each call takes the next state in the row, so ParseEvent must run
        // exactly once per entry.
        handler.m_parse = [&](CTavixEventHandlerDc*, const std::string&, DCState& state) {
            state = DCState(row.reported[next++]);
            return true;
        };
        for (size_t i = 0; i < row.reported.size(); ++i)
            if (handler.ParseEvent("x"))
                handler.OnState();
        // An ASSERT, because the loop below indexes both lists by the expected length.
        ASSERT_EQ(sent.events.size(), row.sent.size());
        for (size_t i = 0; i < row.sent.size(); ++i) {
            auto dc = boost::dynamic_pointer_cast<CDCStateEvent>(sent.events[i]);
            ASSERT_TRUE(dc);
            EXPECT_EQ(dc->getState(), row.sent[i]) << "event " << i;
        }
    }
}

TEST_F(EventHandlerTest, MotionBoxDefaultsToWholePictureAndOnlyStateChangesSend) {
    CTavixEventHandlerMotion handler(2, Motion_Event, 1);
    Sent sent;
    sent.attach(handler);
    struct Report {
        // The parser's return value; false means that the report is refused.
        bool ok;
        int state;
        boost::optional<Box> box;
    };
    std::vector<Report> reports = {
        {true, 1, boost::none},                      // first report: sent, whole picture
        {true, 1, Box(0.1f, 0.2f, 0.3f, 0.4f)},      // same state, new box: nothing sent
        {true, 0, Box(0.5f, 0.5f, 0.25f, 0.25f)},    // change: sent with that box
        {false, 1, Box(0.9f, 0.9f, 0.1f, 0.1f)},     // refused: box unchanged, nothing sent
    };
    size_t next = 0;
    // The fake fills in state and box even when it returns false, so the handler itself has to
    // keep a refused report's values out.
    handler.m_parse = [&](CTavixEventHandlerMotion* h, const std::string&, CTavixEventHandlerMotion::State& state,
                          boost::optional<Box>& box) {
        const Report& r = reports[next++];
        h->m_name = "zone";
        state = CTavixEventHandlerMotion::State(r.state);
        box = r.box;
        return r.ok;
    };
    for (size_t i = 0; i < reports.size(); ++i)
        if (handler.ParseEvent("x"))
            handler.OnState();
    // Of the four reports only the first and the third send. The second changes only the box, and
    // the fourth is refused although its state differs.
    ASSERT_EQ(sent.events.size(), 2u);
    auto first = boost::dynamic_pointer_cast<CVideoEventBase>(sent.events[0]);
    auto second = boost::dynamic_pointer_cast<CVideoEventBase>(sent.events[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->getState(), 1);
    EXPECT_EQ(first->getCamera(), 2u);
    EXPECT_EQ(first->getName(), "zone");
    // The first report had no box, so the event covers the full width of 1.0.
    EXPECT_FLOAT_EQ(first->getBox().width, 1.0f);
    EXPECT_EQ(second->getState(), 0);
    EXPECT_FLOAT_EQ(second->getBox().x, 0.5f);
    ASSERT_TRUE(handler.m_box);
    // The box is still the third report's 0.5; the refused report's 0.9 has left no trace.
    EXPECT_FLOAT_EQ(handler.m_box->x, 0.5f);
}

TEST_F(EventHandlerTest, MetadataPushesOnlyGridsThatHoldWhatTheyClaim) {
    // A grid is pushed when both sides are positive and the data holds at least width times height
    // bytes: 4 by 3 needs 12, so 20 will do and 11 will not. For the last row, 65536 times 65536
    // is 2 to the power of 32, which wraps to 0 in 32 bits; the size has to be worked out wider,
    // or 16 bytes would seem enough.
    struct Row {
        const char* what;
        int width, height;
        size_t bytes;
        bool pushed;
    } rows[] = {
        {"exact", 4, 3, 12, true},
        {"more data than needed", 4, 3, 20, true},
        {"too little data", 4, 3, 11, false},
        {"zero width", 0, 3, 12, false},
        {"negative height", 4, -3, 12, false},
        {"huge sizes, little data", 65536, 65536, 16, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CTavixMetaHandlerMotion handler(0, Motion_MetaStream, 0);
        Sent sent;
        sent.attach(handler);
        handler.m_parse = [&](CTavixMetaHandlerMotion*, const std::string&, gst::ref_gptr<GstCaps>& caps,
                              boost::shared_ptr<CMatrix<unsigned char>>& matrix) {
            // The parser's caps say 1 by 1 on purpose: the pushed caps must show 4 and 3, so the
            // handler has to take the size from the matrix.
            caps = gst::ref_gptr<GstCaps>::take(gst_caps_from_string("video/x-raw,width=1,height=1,format=GRAY8"));
            matrix.reset(new CMatrix<unsigned char>());
            matrix->width = row.width;
            matrix->height = row.height;
            matrix->data.assign(row.bytes, 7);
            return true;
        };
        // Parsing succeeds for every row, even the impossible sizes, so it is in OnState that a
        // bad grid is dropped.
        ASSERT_TRUE(handler.ParseEvent("x"));
        handler.OnState();
        ASSERT_EQ(sent.bufferStamps.size(), row.pushed ? 1u : 0u);
        if (row.pushed) {
            EXPECT_NE(sent.bufferCaps[0].find("width=(int)4"), std::string::npos) << sent.bufferCaps[0];
            EXPECT_NE(sent.bufferCaps[0].find("height=(int)3"), std::string::npos) << sent.bufferCaps[0];
            // The fake parser gives no time, so the stamp must come from the handler.
            EXPECT_NE(sent.bufferStamps[0], GST_CLOCK_TIME_NONE);
        }
    }
}

TEST_F(EventHandlerTest, OnlyDryContactHandlersSendPingsAndEnds) {
    CTavixEventHandlerDc dc(0, Dry_Contact, 0);
    CTavixEventHandlerBlur blur(0, Blur_Event, 0);
    CTavixEventHandlerFace face(0, Face_Event, 0);
    CTavixMetaHandlerFace meta(0, Face_MetaStream, 0);
    // The three other handlers share one record, so a single check shows that none of them sent
    // anything.
    Sent dcSent, otherSent;
    dcSent.attach(dc);
    otherSent.attach(blur);
    otherSent.attach(face);
    otherSent.attach(meta);
    for (CTavixEventHandler* h : std::vector<CTavixEventHandler*>{&dc, &blur, &face, &meta}) {
        h->SendPing();
        h->SendEOS();
    }
    EXPECT_TRUE(otherSent.types.empty());
    ASSERT_EQ(dcSent.types.size(), 2u);
    EXPECT_EQ(dcSent.types[1], GST_EVENT_EOS);
    // An end of stream is a plain GStreamer event that doesn't decode, so only the ping is in this
    // list.
    ASSERT_EQ(dcSent.events.size(), 1u);
    EXPECT_EQ(dcSent.events[0]->getKind(), CEventBase::Ping);
    // Keys compare by camera, type and index only.
    EXPECT_TRUE(*CTavixEventHandler::Create(0, Dry_Contact, 0) == dc);
    // Only the index differs here, and that is enough to make another key.
    EXPECT_FALSE(*CTavixEventHandler::Create(0, Dry_Contact, 1) == dc);
}

// An override may keep the events it is sent: each must stay whole after the send that made it,
// after later sends on the same thread, and when let go of on another thread.
TEST_F(EventHandlerTest, EventsKeptBeyondTheirSendStayWhole) {
    // The using declaration keeps the base class's other SendEvent overloads visible, which the
    // override would otherwise hide. The override doesn't call the base class, so no send function
    // has to be attached.
    struct Keeping : CTavixEventHandlerDc {
        Keeping() : CTavixEventHandlerDc(0, Dry_Contact, 0) {}
        using CTavixEventHandlerDc::SendEvent;
        void SendEvent(const boost::shared_ptr<CEventBase>& event) override { kept.push_back(event); }
        std::vector<boost::shared_ptr<CEventBase>> kept;
    };
    // Each handler is driven by one thread and keeps its events in its own list, so the lists need
    // no lock.
    Keeping a, b;
    for (Keeping* h : {&a, &b}) {
        h->m_activeState = DC_CLOSED;
        h->m_parse = [](CTavixEventHandlerDc*, const std::string& body, DCState& state) {
            state = DCState(std::stoi(body));
            return true;
        };
    }
    // Every round sends a ping and then a state. The bodies alternate between "2" and "1", so each
    // state is a change and gets sent: 50 rounds leave 100 events.
    const auto drive = [](Keeping& h) {
        for (int i = 0; i < 50; ++i) {
            h.SendPing();
            if (h.ParseEvent(i % 2 ? "1" : "2"))
                h.OnState();
        }
    };
    std::thread other([&] { drive(b); });
    drive(a);
    other.join();
    for (Keeping* h : {&a, &b}) {
        ASSERT_EQ(h->kept.size(), 100u);
        for (size_t i = 0; i < h->kept.size(); ++i) {
            SCOPED_TRACE(i);
            if (i % 2 == 0) {
                EXPECT_EQ(h->kept[i]->getKind(), CEventBase::Ping);
                continue;
            }
            auto dc = boost::dynamic_pointer_cast<CDCStateEvent>(h->kept[i]);
            ASSERT_TRUE(dc);
            // Pings take the even places and states the odd ones. Place 1 comes from round 0 with
            // body "2", which is active and gives 1; place 3 comes from round 1 with body "1" and
            // gives 0; then the pattern repeats every four places.
            EXPECT_EQ(dc->getState(), i % 4 == 1 ? 1 : 0);
        }
    }
    // These events were made on the test's thread and are let go on another. For b it is the other
    // way round: made on the second thread, which has ended by now, and let go here.
    std::thread([&] { a.kept.clear(); }).join();
    b.kept.clear();
}

} // namespace
