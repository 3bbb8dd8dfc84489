/*
 * Exercises the libxml2 wrapper: CXMLParser holds a document, and Node is a handle through which
 * its elements are read, searched and edited. The tests go from loading and its failures through
 * queries, copies and edits to the exception classes and parallel reading. Failures are compared
 * by exception type and exact text, because the constructors and reset() report the same kind of
 * fault in different words. An empty Node is a valid value on which operations do nothing.
 */
#include <profiles/xmlParser.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace orvane::xml_parser;

namespace {

std::string fixture(const char* name) {
    return std::string(TEST_SOURCE_DIR) + "/tests/profiles/data/capability/" + name;
}

CXMLParser fromText(const std::string& text) {
    return CXMLParser(text.data(), static_cast<int>(text.size()));
}

std::vector<std::string> names(const std::vector<Node>& nodes) {
    std::vector<std::string> out;
    for (const Node& n : nodes)
        out.push_back(n.NodeName());
    return out;
}

// Runs the call and gives the text of the exception of type E it throws ("" when none).
template <class E, class F>
std::string thrownText(F&& call) {
    // Only E is caught. An exception of another type escapes and fails the test, so the type is
    // checked along with the text.
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(XmlParser, ReadsRootAndAttributesFromFile) {
    CXMLParser parser(fixture("camera_root.xml").c_str());
    Node root = parser.GetRootNode();
    EXPECT_EQ(root.NodeName(), "Camera");
    EXPECT_EQ(root.GetProp("version"), "2.0");
    // A missing attribute reads as an empty string, so GetProp alone cannot tell it from an empty
    // one.
    EXPECT_EQ(root.GetProp("missing"), "");
}

TEST(XmlParser, ReadFailuresThrowTheirTexts) {
    const std::string missing = fixture("does_not_exist.xml");
    EXPECT_EQ(thrownText<xmlfmt_error>([&] { CXMLParser p(missing.c_str()); }), "xmlReadFile error");
    EXPECT_EQ(thrownText<xmlfmt_error>([] { CXMLParser p("", 0); }), "xmlReadMemory error");

    CXMLParser parser;
    // A failed reset leaves the object without a document. Asking for the root or copying the
    // parser then throws, while DumpString just gives an empty string.
    EXPECT_EQ(thrownText<xmlfmt_error>([&] { parser.reset(missing.c_str()); }), "xml parse file error: ");
    EXPECT_EQ(thrownText<xmlfmt_error>([&] { parser.GetRootNode(); }), "m_doc does not has root node");
    EXPECT_EQ(parser.DumpString(), "");
    EXPECT_EQ(thrownText<parser_error>([&] { CXMLParser copy(parser); }), "xmlCopyDoc error");
    // The length bounds the text, not its terminator, so a length of 0 leaves nothing to parse.
    EXPECT_EQ(thrownText<xmlfmt_error>([&] { parser.reset("<a", 0); }), "xml parse memory error");

    // A later successful reset gives the object a document again.
    const std::string text = "<a/>";
    parser.reset(text.data(), static_cast<int>(text.size()));
    EXPECT_EQ(parser.GetRootNode().NodeName(), "a");
}

TEST(XmlParser, RecoverModeKeepsElementsBeforeTheFault) {
    CXMLParser parser(fixture("unclosed.xml").c_str());
    // The document is not well formed, yet what was parsed before the fault can still be searched.
    std::vector<Node> serial = parser.GetRootNode().Find("//UnitSerial");
    ASSERT_EQ(serial.size(), 1u);
    EXPECT_EQ(serial[0].GetContent(), "abc");
}

// Outside input must not make the parser read local files or reach the network.
TEST(XmlParser, ExternalEntitiesAreNeitherLoadedNorSubstituted) {
    CXMLParser parser(fixture("external_entity.xml").c_str());
    Node root = parser.GetRootNode();
    // at(0) throws if the element is absent, so the check cannot pass on an empty search. The dump
    // is checked too, since the entity could also be expanded there.
    EXPECT_EQ(root.Find("UnitSerial").at(0).GetContent().find("s3cret"), std::string::npos);
    EXPECT_EQ(parser.DumpString().find("s3cret"), std::string::npos);
}

TEST(XmlParser, GetChildrenReturnsElementsOnly) {
    CXMLParser parser = fromText("<a>text<b/><!-- note --><d/><d x='1'/></a>");
    Node root = parser.GetRootNode();
    // An empty name selects every child element; text and comments are skipped. A given name must
    // match in letter case.
    EXPECT_EQ(names(root.GetChildren("")), (std::vector<std::string>{"b", "d", "d"}));
    EXPECT_EQ(root.GetChildren("d").size(), 2u);
    EXPECT_TRUE(root.GetChildren("D").empty());
}

TEST(XmlParser, FindEvaluatesFromTheNode) {
    CXMLParser parser = fromText("<r><p><x>1</x></p><q><x>2</x></q>"
                                 "<h:v xmlns:h='http://www.velmora.com/vel'>3</h:v></r>");
    // The search starts from q, not from the root, which lets the cases tell relative paths from
    // absolute ones.
    Node q = parser.GetRootNode().Find("q").at(0);

    struct Case {
        const char* what;
        // The prefix h works in a query only because it is registered for the search; XPath does
        // not pick up prefixes from the document by itself. An expression that yields a number
        // gives no nodes and no error.
        const char* xpath;
        std::vector<std::string> contents;
    } cases[] = {
        {"relative path starts at the node", "x", {"2"}},
        {"double slash searches the whole document", "//x", {"1", "2"}},
        {"number result gives nothing", "count(//x)", {}},
        {"empty node-set", "nothing", {}},
        {"registered vendor prefix", "//h:v", {"3"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> contents;
        for (const Node& n : q.Find(c.xpath))
            contents.push_back(n.GetContent());
        EXPECT_EQ(contents, c.contents) << c.what;
    }
    // A malformed expression throws, unlike one that matches nothing, and the message ends with
    // the expression.
    EXPECT_EQ(thrownText<application_error>([&] { q.Find("//x[1"); }), "Invalid XPath: //x[1");
}

TEST(XmlParser, CopiesAreDeepAndSelfAssignmentKeepsTheDocument) {
    CXMLParser original = fromText("<a/>");
    CXMLParser copy(original);
    // Adding to the copy must not show in the original, which a shared document would fail.
    copy.GetRootNode().NewChild("b");
    EXPECT_TRUE(original.GetRootNode().GetChildren("").empty());
    EXPECT_EQ(copy.GetRootNode().GetChildren("").size(), 1u);

    CXMLParser assigned;
    assigned = copy;
    // Added after the assignment, so assigned must still have only b.
    copy.GetRootNode().NewChild("c");
    EXPECT_EQ(assigned.GetRootNode().GetChildren("").size(), 1u);

    // Makes the next line a self-assignment. Freeing the old document before copying from the
    // source would destroy the only one.
    CXMLParser& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.GetRootNode().NodeName(), "a");
}

TEST(XmlParser, SecondRootIsRefused) {
    CXMLParser parser;
    Node root = parser.NewRootNode("Camera");
    EXPECT_EQ(root.NodeName(), "Camera");
    EXPECT_EQ(thrownText<application_error>([&] { parser.NewRootNode("Other"); }),
              "trying to create a new root node on a exist one" "Other");
    // Both handles wrap the same underlying node, so the refused call left the first root in
    // place.
    EXPECT_EQ(parser.GetRootNode().cobj(), root.cobj());
}

TEST(XmlParser, EditingNodes) {
    CXMLParser parser;
    Node root = parser.NewRootNode("r");
    // NewTextChild takes plain text and escapes it for the document; reading it back gives the
    // plain text again.
    Node text = root.NewTextChild("t", "a<b & c");
    EXPECT_EQ(text.GetContent(), "a<b & c");
    EXPECT_NE(parser.DumpString().find("a&lt;b &amp; c"), std::string::npos);

    Node child = root.NewChild("c");
    child.SetProp("k", "v");
    // SetContent, unlike NewTextChild, expects text that is already escaped: &amp; is read back as
    // a single ampersand.
    child.SetContent("x &amp; y");
    EXPECT_EQ(child.GetProp("k"), "v");
    EXPECT_EQ(child.GetContent(), "x & y");

    Node empty;
    // Removing an empty node has no effect.
    root.RemoveChild(empty);
    // RemoveChild also empties the handle passed to it, so child cannot be used to reach the
    // removed node.
    root.RemoveChild(child);
    EXPECT_FALSE(child);
    EXPECT_EQ(names(root.GetChildren("")), std::vector<std::string>{"t"});
}

TEST(XmlParser, EmptyNodeDoesNothing) {
    Node empty;
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.NodeName(), "");
    EXPECT_EQ(empty.GetProp("a"), "");
    EXPECT_EQ(empty.GetContent(), "");
    empty.SetProp("a", "b");
    empty.SetContent("c");
    // Creating a child under an empty node gives another empty node, so chained calls stay without
    // effect.
    EXPECT_FALSE(empty.NewChild("x"));
    EXPECT_FALSE(empty.NewTextChild("x", "y"));
    EXPECT_TRUE(empty.GetChildren("").empty());
    EXPECT_TRUE(empty.Find("//x").empty());
}

TEST(XmlParser, ExceptionsRaiseAndCloneAsTheirOwnClass) {
    const application_error original("boom");
    // The caller owns the clone, hence the unique_ptr.
    std::unique_ptr<application_error> clone(original.Clone());
    EXPECT_STREQ(clone->what(), "boom");
    EXPECT_THROW(clone->Raise(), application_error);
    // Raise throws the object's own class, so a handler for that class still catches it.
    EXPECT_THROW(parser_error("p").Raise(), parser_error);
    EXPECT_THROW(xmlfmt_error("f").Raise(), xmlfmt_error);
    // Compiles only because Clone returns a pointer to xmlfmt_error, not to a base class.
    std::unique_ptr<xmlfmt_error> fmt(xmlfmt_error("f").Clone());
    EXPECT_STREQ(fmt->what(), "f");
}

// A loaded document is read from several threads at once.
TEST(XmlParser, ConcurrentReadersShareOneDocument) {
    std::string text = "<r>";
    for (int i = 0; i < 50; ++i)
        text += "<x n='" + std::to_string(i) + "'>" + std::to_string(i) + "</x>";
    text += "</r>";
    CXMLParser parser = fromText(text);
    // Threads count their mismatches here, and the total is compared once after they end.
    std::atomic<int> wrong(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                // Each round fetches the root and runs its own search, so 200 searches in all go
                // over one document, which no thread changes.
                std::vector<Node> xs = parser.GetRootNode().Find("//x");
                // The size is tested first, so a short result counts as wrong without indexing
                // past its end.
                if (xs.size() != 50 || xs[7].GetContent() != "7" || xs[9].GetProp("n") != "9")
                    ++wrong;
            }
        });
    // The threads use parser and wrong by reference, so they must end before the count is read and
    // the locals are destroyed.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
