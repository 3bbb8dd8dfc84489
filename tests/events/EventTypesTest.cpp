// The text forms of the event kinds and stream identifiers, and the identifiers' order.
#include <events/tavixEventTypes.h>

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>
#include <sstream>

using namespace orvane::tavix_utility::v1_0;

namespace {

TEST(EventTypes, TextFormsOfKindsAndIdentifiers) {
    // The writer: the canonical texts, nothing and a failed stream for a value without one.
    struct Written {
        int value;
        const char* text; // nullptr: fails
    } written[] = {
        {1, "Dry_Contact"},  {2, "Blur_Event"},        {3, "Face_Event"},      {4, "Motion_Event"},
        {5, "Motion_MetaStream"}, {6, "Face_MetaStream"}, {0, nullptr},        {7, nullptr},
    };
    for (const Written& row : written) {
        SCOPED_TRACE(row.value);
        std::ostringstream os;
        os << static_cast<TavixEventType>(row.value);
        EXPECT_EQ(os.fail(), row.text == nullptr);
        EXPECT_EQ(os.str(), row.text ? row.text : "");
    }

    // The reader: keywords whatever the letter case, "dry" before all, "face" before "motion";
    // a failure leaves the value as it was.
    struct Read {
        const char* text;
        int value; // 0: fails
    } read[] = {
        {"Dry_Contact", 1}, {"dry_contact", 1}, {"DRY", 1},        {"dry_face_event", 1},
        {"Blur_Event", 2},  {"Face_Motion_Event", 3}, {"motion_EVENT", 4}, {"Motion_MetaStream", 5},
        {"meta_face", 6},   {"Event", 0},        {"Meta", 0},       {"Blur_Meta", 0},
        {"Door", 0},        {"", 0},
    };
    for (const Read& row : read) {
        SCOPED_TRACE(row.text);
        std::istringstream is(row.text);
        TavixEventType type = Blur_Event;
        is >> type;
        EXPECT_EQ(is.fail(), row.value == 0);
        EXPECT_EQ(static_cast<int>(type), row.value ? row.value : 2);
    }

    // Identifiers: FromString, its round trip, and operator>> on the same text.
    struct Id {
        const char* text;
        boost::optional<SEventStreamId> id;
    } ids[] = {
        {"0/Dry_Contact/3", SEventStreamId(0, Dry_Contact, 3)},
        {"0/dry_contact/3", SEventStreamId(0, Dry_Contact, 3)},
        {"0/DRY/3", SEventStreamId(0, Dry_Contact, 3)},
        {"2/Motion_MetaStream/0", SEventStreamId(2, Motion_MetaStream, 0)},
        {"2/Face_Motion_Event/0", SEventStreamId(2, Face_Event, 0)},
        {"-1/Blur_Event/-2", SEventStreamId(-1, Blur_Event, -2)},
        {"2/Blur_Meta/0", boost::none},
        {"1/Event/2", boost::none},
        {"1/Meta/2", boost::none},
        {"1/Door/2", boost::none},
        {"1/Motion_Event", boost::none},
        {"1/Motion_Event/2/3", boost::none},
        {"x/Motion_Event/1", boost::none},
        {"1/Motion_Event/", boost::none},
        {" 1/Motion_Event/2", boost::none},
        {"1/ Motion_Event/2", boost::none},
    };
    for (const Id& row : ids) {
        SCOPED_TRACE(row.text);
        const boost::optional<SEventStreamId> parsed = SEventStreamId::FromString(row.text);
        EXPECT_EQ(parsed, row.id);
        if (!row.id)
            continue;
        // The text form is the canonical one, whatever the kind's spelling was.
        std::ostringstream os;
        os << *parsed;
        EXPECT_EQ(os.str(), parsed->toString());
        EXPECT_EQ(SEventStreamId::FromString(os.str()), row.id);
        std::istringstream is(row.text);
        SEventStreamId streamed(9, Face_MetaStream, 9);
        is >> streamed;
        EXPECT_FALSE(is.fail());
        EXPECT_TRUE(streamed == *row.id);
    }
    EXPECT_EQ(SEventStreamId(0, Motion_Event, 1).toString(), "0/Motion_Event/1");

    // operator>>: a piece that does not convert fails; the fields read before it keep theirs.
    struct Partial {
        const char* text;
        SEventStreamId after;
    } partial[] = {
        {"x/Motion_Event/1", SEventStreamId(9, Face_MetaStream, 9)},
        {"1/Door/2", SEventStreamId(1, Face_MetaStream, 9)},
        {"1/Blur_Event/x", SEventStreamId(1, Blur_Event, 0)}, // a failed int extraction stores 0
    };
    for (const Partial& row : partial) {
        SCOPED_TRACE(row.text);
        std::istringstream is(row.text);
        SEventStreamId id(9, Face_MetaStream, 9);
        is >> id;
        EXPECT_TRUE(is.fail());
        EXPECT_EQ(id.camera, row.after.camera);
        EXPECT_EQ(id.type, row.after.type);
        EXPECT_EQ(id.index, row.after.index);
    }

    // Order: camera, then kind, then index; equality over all three.
    const SEventStreamId ordered[] = {SEventStreamId(0, Blur_Event, 9), SEventStreamId(0, Face_Event, 0),
                                      SEventStreamId(0, Motion_Event, 1), SEventStreamId(0, Motion_Event, 2),
                                      SEventStreamId(1, Dry_Contact, 0)};
    for (size_t i = 0; i + 1 < sizeof ordered / sizeof ordered[0]; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ordered[i] < ordered[i + 1]);
        EXPECT_FALSE(ordered[i + 1] < ordered[i]);
        EXPECT_TRUE(ordered[i] != ordered[i + 1]);
        EXPECT_FALSE(ordered[i] < ordered[i]);
        EXPECT_TRUE(ordered[i] == SEventStreamId(ordered[i].camera, ordered[i].type, ordered[i].index));
    }
}

} // namespace
