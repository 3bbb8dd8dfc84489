/*
 * Checks how a request such as "camera=1,codec=H264" picks one of several elements by their
 * "conditions" property. chosenIndex builds the candidates, runs one of the two algorithms and
 * turns the chosen node into an index, so the cases can be plain tables. Both algorithms let
 * earlier request keys outweigh later ones and drop a candidate whose value contradicts the
 * request. They differ on keys the request lacks and on alternatives written with "|".
 */
#include <profiles/matchAlgorithm.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane::tavix_capability;
using orvane::xml_parser::CXMLParser;

namespace {

const char* const kNone = nullptr; // a candidate without "conditions"

// Builds one element per candidate and gives the index chosen by the function (-1: none).
int chosenIndex(MatchFunction match, const std::vector<const char*>& candidates, const std::string& request) {
    // Declared before the nodes, so the tree is destroyed after them.
    CXMLParser parser;
    Node root = parser.NewRootNode("r");
    std::vector<Node> nodes;
    for (const char* conditions : candidates) {
        Node n = root.NewChild("c");
        // Null leaves the property off altogether instead of setting it to an empty text.
        if (conditions)
            n.SetProp("conditions", conditions);
        nodes.push_back(n);
    }
    const Node chosen = match(nodes, request);
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].cobj() == chosen.cobj())
            return chosen ? static_cast<int>(i) : -1;
    return -1;
}

} // namespace

TEST(Match, ConditionInclude) {
    // Pieces between "|" are compared whole and with letter case. An empty value is met only by an
    // empty piece, as in "H264|" or "a||b"; an empty list has none.
    struct Case {
        const char* alternatives;
        const char* value;
        bool met;
    } cases[] = {
        {"MJPEG|H264", "H264", true}, {"MJPEG|H264", "MP4V", false}, {"H264", "h264", false},
        {"", "", false},              {"H264|", "", true},           {"|H264", "", true},
        {"a||b", "", true},           {"H264 ", "H264", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConditionInclude(c.alternatives, c.value), c.met) << c.alternatives << " / " << c.value;
}

// The request camera=1,codec=H264,stream=0 weighs camera 4, codec 2, stream 1.
TEST(Match, BestScopeAgainstBestWeight) {
    const std::string request = "camera=1,codec=H264,stream=0";
    struct Case {
        const char* what;
        std::vector<const char*> candidates;
        const char* request;
        int scope;  // index chosen by MatchAlgorithmBestScope
        int weight; // index chosen by MatchAlgorithmBestWeight
    } cases[] = {
        {"the first key outweighs the later ones", {"codec=H264,stream=0", "camera=1"}, nullptr, 1, 1},
        {"a failed condition drops the candidate", {kNone, "camera=2"}, nullptr, 0, 0},
        {"ties go to the earlier candidate", {"camera=1", "camera=1"}, nullptr, 0, 0},
        {"alternatives with |", {kNone, "codec=MJPEG|H264"}, nullptr, 1, 0},
        {"a condition with an empty value is never met", {"codec="}, nullptr, -1, -1},
        {"a key the request lacks", {"index=3"}, nullptr, -1, 0},
        {"a key the request lacks beside a met one", {kNone, "index=3,camera=1"}, nullptr, 0, 1},
        {"every candidate dropped", {"camera=2", "codec=MJPEG"}, nullptr, -1, -1},
        {"no candidates", {}, nullptr, -1, -1},
        {"empty request: only candidates without conditions", {"camera=1", kNone, kNone}, "", 1, 0},
        {"blank after a comma makes another key", {"camera=1, codec=H264"}, nullptr, -1, 0},
        {"letter case counts", {"Camera=1", "camera=1"}, nullptr, 1, 1},
        {"malformed pieces are ignored", {"camera=1,,bare,a=b=c"}, nullptr, 0, 0},
        {"more keys met beat fewer of lower weight", {"stream=0", "codec=H264,stream=0"}, nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        // Null selects the default request, which leaves "" free to mean a request that is really
        // empty.
        const std::string r = c.request ? c.request : request;
        // In the first case codec and stream give 2 + 1 = 3 and camera alone gives 4, so index 1
        // wins. A key the request lacks rules a candidate out here.
        EXPECT_EQ(chosenIndex(MatchAlgorithmBestScope, c.candidates, r), c.scope) << "scope: " << c.what;
        // This algorithm tolerates a key the request lacks, but does not split at "|", so
        // "MJPEG|H264" fails against H264.
        EXPECT_EQ(chosenIndex(MatchAlgorithmBestWeight, c.candidates, r), c.weight) << "weight: " << c.what;
    }
}

// Weights have one place per request key however many keys there are.
TEST(Match, ManyKeysKeepTheirOrder) {
    std::string request;
    // Seventy keys are more than a 64-bit number has places. By doubling weights k00 counts 2^69,
    // and all the others together 2^69 - 1.
    for (int i = 0; i < 70; ++i)
        request += (i ? "," : "") + std::string("k") + (i < 10 ? "0" : "") + std::to_string(i) + "=v";
    // k00 outweighs all of k01..k69 together; k68 and k69 decide between the last two.
    std::string allButFirst;
    for (int i = 1; i < 70; ++i)
        allButFirst += (i > 1 ? "," : "") + std::string("k") + (i < 10 ? "0" : "") + std::to_string(i) + "=v";
    EXPECT_EQ(chosenIndex(MatchAlgorithmBestScope, {allButFirst.c_str(), "k00=v"}, request), 1);
    EXPECT_EQ(chosenIndex(MatchAlgorithmBestWeight, {allButFirst.c_str(), "k00=v"}, request), 1);
    EXPECT_EQ(chosenIndex(MatchAlgorithmBestScope, {"k69=v", "k68=v"}, request), 1);
    EXPECT_EQ(chosenIndex(MatchAlgorithmBestWeight, {"k69=v", "k68=v"}, request), 1);
}
