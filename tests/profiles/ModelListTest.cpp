/*
 * Checks the model catalogue: finding tavix_model_list.xml in a directory, reading it, and
 * answering lookups by family, model and OEM. initialize comes first, and the getters then answer
 * from what it gathered, with empty or false results for unknown names. The version attribute
 * decides whether logins come from CommParam elements or from the attributes of DefaultAuth.
 * Duplicates follow two rules: the first family or model entry wins, but the last family login and
 * the last TestAuth do. The final tests cover the XML helpers, whose return values do not all mean
 * the same.
 */
#include <profiles/modelList.h>

#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace orvane::tavix_utility::v1_0;

namespace {

std::string catalogueDir(const std::string& name) {
    return (std::filesystem::path(PROFILES_TEST_DATA_DIR) / name).string();
}

// A catalogue written for one test into a fresh directory, removed afterwards.
class CTempCatalogue {
public:
    explicit CTempCatalogue(const std::string& text) {
        std::string pattern = (std::filesystem::temp_directory_path() / "catalogue-XXXXXX").string();
        // mkdtemp fills in the X characters in place and returns null on failure. m_dir is then
        // empty, and the destructor uses that to remove nothing.
        m_dir = mkdtemp(&pattern[0]) ? pattern : std::string();
        // The name comes from the function under test, so the file lies exactly where
        // CTavixModelList will look. The unnamed stream closes the file at the end of the
        // statement.
        std::ofstream(getTavixModelListFileName(m_dir)) << text;
    }
    ~CTempCatalogue() {
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }
    std::string dir() const { return m_dir; }

private:
    std::string m_dir;
};

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    // The search resumes behind the whole match, so matches do not overlap: "aa" is found twice in
    // "aaaa". part must not be empty, or the position would never move on.
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size()))
        ++count;
    return count;
}

// A record has a fixed size and may lack a terminating zero, so the length is passed explicitly.
// This also keeps the zero padding visible to the comparisons.
std::string familyText(const FamilyNameRecord& record) { return std::string(record.data(), record.size()); }

} // namespace

TEST(ModelList, FileNameKeepsTheDirectoryAsGiven) {
    EXPECT_EQ(getTavixModelListFileName("/etc/tavix"), "/etc/tavix/tavix_model_list.xml");
    // The slash is added without looking at the end of the directory name; POSIX treats the
    // doubled one like a single one.
    EXPECT_EQ(getTavixModelListFileName("/etc/tavix/"), "/etc/tavix//tavix_model_list.xml");
}

TEST(ModelList, ReadsFamiliesModelsAndOemsFirstEntryWinning) {
    CTavixModelList list(catalogueDir("catalogue_new"));
    ASSERT_TRUE(list.initialize());

    const std::vector<FamilyNameRecord> families = list.getSupportedFamilies();
    ASSERT_EQ(families.size(), 4u);
    EXPECT_EQ(familyText(families[0]), "ABCDEFGHIJKLMNOP") << "16 characters, no terminator";
    // Two families whose names differ only after the 16th character give equal records, so a
    // record does not always identify one family.
    EXPECT_EQ(familyText(families[1]), "ABCDEFGHIJKLMNOP") << "20 characters cut to 16";
    // Short names are filled up with zeros to 16: 5 letters and 11 zeros here, 4 and 12 for
    // "Beta".
    EXPECT_EQ(familyText(families[2]), std::string("Alpha") + std::string(11, '\0'));
    EXPECT_EQ(familyText(families[3]), std::string("Beta") + std::string(12, '\0'));

    // The first "Alpha" wins whole: its query, and its flags (set="Support" is not "support").
    const auto queries = list.getQueryDevice("Alpha");
    // The host is supplied only at this call. The stored protocol and port are empty, as checked
    // below, and the address then uses http and shows no port.
    EXPECT_EQ(queries.first.ToString("10.0.0.1"), "http://10.0.0.1/cgi-bin/info.cgi?action=get&flag");
    EXPECT_EQ(queries.first.searchKeys, (std::vector<std::string>{"R=DeviceInfo,T=model", "serial="}));
    EXPECT_TRUE(queries.first.port.empty());
    EXPECT_TRUE(queries.first.protocol.empty());
    EXPECT_EQ(queries.second.base, "cgi-bin/serial.cgi");
    EXPECT_TRUE(list.isSupportGetIp("Alpha"));
    EXPECT_FALSE(list.isSupportSetIp("Alpha"));
    EXPECT_TRUE(list.isSupportGetIp());
    EXPECT_FALSE(list.isSupportSetIp());
    EXPECT_TRUE(list.isOemHandler());
    EXPECT_TRUE(list.getQueryDevice("alpha").first.base.empty()) << "lookups are exact";
    EXPECT_FALSE(list.isSupportGetIp("Gamma"));

    // Models of both "Alpha" elements are read; the first "M1" wins.
    EXPECT_EQ(list.getModelProfileName("M1"), "m1.xml");
    EXPECT_EQ(list.getModelDeviceType("M1"), "encoder");
    EXPECT_EQ(list.getModelFamiyName("M3"), "Alpha");
    EXPECT_EQ(list.getModelOemShortName("A16"), "OB");
    EXPECT_EQ(list.getModelProfileName("unlisted"), "");
    const auto models = list.getTavixModelList();
    ASSERT_EQ(models.size(), 4u);
    // An entry is nested as OEM short name, then model name and device type. The positions checked
    // here follow the order of the model names, not of the OEMs.
    EXPECT_EQ(models[0], std::make_pair(std::string("OB"), std::make_pair(std::string("A16"), std::string("camera"))));
    EXPECT_EQ(models[1].second.first, "M1");
    EXPECT_EQ(models[3].second.first, "M3");

    const auto oems = list.getSupportedOems();
    ASSERT_EQ(oems.size(), 2u);
    // The map key is the OEM's short name, the same text the model entries refer to.
    EXPECT_EQ(oems.at("OA").getShortName().str(), "OA");
    EXPECT_EQ(oems.at("OA").getFullName().str(), "Oem A");
    EXPECT_EQ(oems.at("OB").getFullName().str(), "Oem B");
}

TEST(ModelList, NewFormAuthenticationFromCommParamElements) {
    CTavixModelList list(catalogueDir("catalogue_new"));
    ASSERT_TRUE(list.initialize());
    const STavixAuth auth = list.getDefaultAuthentication();

    // The rejected first "CommParam" leaves its password and secure level in the candidate.
    EXPECT_EQ(auth.defaultProfile.userName, "admin");
    // The accepted element supplies the user name but not this password, so the value left by the
    // rejected one shows through.
    EXPECT_EQ(auth.defaultProfile.password, "firstpw");
    EXPECT_EQ(auth.defaultProfile.secure, "3");
    EXPECT_EQ(auth.defaultProfile.httpPort, "8080");
    EXPECT_EQ(auth.defaultProfile.delimiters, ";");
    EXPECT_EQ(auth.defaultProfile.cipher, "") << "DefaultAuth is not read in the new form";

    // The last "Alpha" with an accepted "CommParam" replaces all eight fields.
    ASSERT_EQ(auth.familyProfiles.size(), 1u);
    EXPECT_EQ(auth.familyProfiles.at("Alpha").userName, "alpha2");
    EXPECT_EQ(auth.familyProfiles.at("Alpha").password, "");
    EXPECT_EQ(auth.familyProfiles.at("Alpha").httpAuth, "");

    EXPECT_EQ(list.getTestAuthentication().ToString("h"), "http://h/cgi-bin/test.cgi?action=check")
        << "the last TestAuth wins";
}

TEST(ModelList, OldFormAuthenticationFromAttributes) {
    CTavixModelList list(catalogueDir("catalogue_old"));
    ASSERT_TRUE(list.initialize());
    const STavixAuth auth = list.getDefaultAuthentication();
    EXPECT_EQ(auth.defaultProfile.userName, "olduser");
    EXPECT_EQ(auth.defaultProfile.password, "oldpw");
    EXPECT_EQ(auth.defaultProfile.secure, "2");
    EXPECT_EQ(auth.defaultProfile.httpPort, "81");
    EXPECT_EQ(auth.defaultProfile.httpsPort, "444");
    EXPECT_EQ(auth.defaultProfile.cipher, "");
    EXPECT_EQ(auth.defaultProfile.httpAuth, "basic");
    EXPECT_EQ(auth.defaultProfile.delimiters, "|");
    // Family logins belong to the new form only: the version test below gives family F a CommParam
    // and finds no profile for it under an old version.
    EXPECT_TRUE(auth.familyProfiles.empty());
    EXPECT_TRUE(list.getTestAuthentication().base.empty());
}

TEST(ModelList, VersionDecidesTheAuthenticationFormAsText) {
    // The results fit a character comparison with "1.1.000". "1.10" is greater because "0" sorts
    // after ".", "1.1" is smaller as a mere beginning of it, and "1.09.000" is smaller because "0"
    // sorts before "1". A missing version counts as the old form.
    struct Row {
        const char* versionAttribute;
        bool newForm;
    } rows[] = {
        {" version=\"1.1.000\"", true},  {" version=\"1.1.001\"", true}, {" version=\"1.10\"", true},
        {" version=\"2.0\"", true},      {" version=\"1.0.999\"", false}, {" version=\"1.1\"", false},
        {" version=\"1.09.000\"", false}, {"", false},
    };
    for (const Row& row : rows) {
        // Each file holds both login forms with different user names, so the name that comes out
        // tells which form was read.
        CTempCatalogue file(std::string("<ModelList") + row.versionAttribute +
                            "><CommParam><UserName>new</UserName></CommParam><DefaultAuth uid=\"old\"/>"
                            "<Family name=\"F\"><CommParam><UserName>fam</UserName></CommParam></Family>"
                            "</ModelList>");
        CTavixModelList list(file.dir());
        ASSERT_TRUE(list.initialize()) << row.versionAttribute;
        const STavixAuth auth = list.getDefaultAuthentication();
        EXPECT_EQ(auth.defaultProfile.userName, row.newForm ? "new" : "old") << row.versionAttribute;
        EXPECT_EQ(auth.familyProfiles.count("F"), row.newForm ? 1u : 0u) << row.versionAttribute;
    }
}

// An empty UserName makes a CommParam unacceptable even when it has a password. With no accepted
// one, the new form turns to DefaultAuth.
TEST(ModelList, NewFormWithoutAcceptedCommParamFallsBackToDefaultAuth) {
    CTempCatalogue file("<ModelList version=\"1.1.000\"><CommParam><UserName/><Password>p</Password></CommParam>"
                        "<DefaultAuth uid=\"old\" passwd=\"oldpw\"/></ModelList>");
    CTavixModelList list(file.dir());
    ASSERT_TRUE(list.initialize());
    EXPECT_EQ(list.getDefaultAuthentication().defaultProfile.userName, "old");
    // The password "p" of the rejected element must not survive here, since DefaultAuth brings its
    // own.
    EXPECT_EQ(list.getDefaultAuthentication().defaultProfile.password, "oldpw");
}

TEST(ModelList, UnreadableCatalogueLeavesEverythingEmpty) {
    struct Row {
        const char* dir;
        const char* stderrText;
    } rows[] = {
        {"catalogue_missing", "Document not parsed successfully. \n"},
        {"catalogue_wrongroot", "document of the wrong type, root node != ModelList"},
    };
    for (const Row& row : rows) {
        CTavixModelList list(catalogueDir(row.dir));
        // The count of 4 expected below stands for four separate passes over the file, which all
        // run even after the first has failed. Adding or merging passes changes that number.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(list.initialize()) << row.dir;
        // libxml2 may add its own diagnostics; ours comes once per pass.
        EXPECT_EQ(countOf(testing::internal::GetCapturedStderr(), row.stderrText), 4) << row.dir;
        // The getters may be called after a failed initialize and answer as for an empty
        // catalogue.
        EXPECT_TRUE(list.getSupportedFamilies().empty());
        EXPECT_TRUE(list.getSupportedOems().empty());
        EXPECT_TRUE(list.getTavixModelList().empty());
        EXPECT_EQ(list.getModelProfileName("M1"), "");
        EXPECT_FALSE(list.isOemHandler());
        EXPECT_TRUE(list.getQueryDevice("Alpha").first.base.empty());
        EXPECT_TRUE(list.getTestAuthentication().base.empty());
    }
}

TEST(ModelList, AttributeHelpersAnswerInTheirOwnSense) {
    static const char kAttrs[] = "<a n=\"12abc\" f=\"false\" t=\"no\" w=\" -7\"/>";
    // sizeof counts the terminating zero of the array, which is not part of the XML, hence the
    // minus one.
    xmlDocPtr doc = xmlReadMemory(kAttrs, sizeof kAttrs - 1, nullptr, nullptr, 0);
    ASSERT_NE(doc, nullptr);
    xmlNode* node = xmlDocGetRootElement(doc);

    int i = 99;
    // True means the attribute was found. Leading blanks are skipped and reading stops at the
    // first character that is no digit, so "12abc" gives 12.
    EXPECT_TRUE(getXmlPropertyInt(node, "n", &i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(getXmlPropertyInt(node, "w", &i));
    EXPECT_EQ(i, -7);
    i = 99;
    // A missing attribute leaves the output alone, so a caller can preset a default.
    EXPECT_FALSE(getXmlPropertyInt(node, "absent", &i));
    EXPECT_EQ(i, 99);

    long l = 99;
    // The sense is reversed here: false means the attribute was found, true that it is missing.
    // The two number helpers cannot be exchanged without turning the caller's test around.
    EXPECT_FALSE(getXmlPropertyLong(node, "n", &l));
    EXPECT_EQ(l, 12);
    l = 99;
    EXPECT_TRUE(getXmlPropertyLong(node, "absent", &l));
    EXPECT_EQ(l, 99);

    char c = 7;
    // This helper shares the reversed sense, and the value itself arrives through the pointer: 0
    // for "false".
    EXPECT_FALSE(getXmlPropertyTrueFalse(node, "f", &c));
    EXPECT_EQ(c, 0);
    EXPECT_FALSE(getXmlPropertyTrueFalse(node, "t", &c));
    // The text "no" is not taken for false and gives 1.
    EXPECT_EQ(c, 1);
    c = 7;
    EXPECT_TRUE(getXmlPropertyTrueFalse(node, "absent", &c));
    EXPECT_EQ(c, 7);

    EXPECT_EQ(getXmlPropertyString(node, "absent"), "");
    EXPECT_TRUE(isFoundXmlNode(node, "a", "t", "no"));
    EXPECT_FALSE(isFoundXmlNode(node, "a", "t", "No"));
    // A missing attribute does not match an empty text, although getXmlPropertyString returns ""
    // for it. Through that helper alone, missing and empty look the same.
    EXPECT_FALSE(isFoundXmlNode(node, "a", "absent", ""));
    xmlFreeDoc(doc);
}

TEST(ModelList, ContentIntReadsTheFirstDefaultValue) {
    const std::string xml = "<p><x>1</x><DefaultValue>42</DefaultValue><DefaultValue>7</DefaultValue></p>";
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
    int out = 0;
    std::string error;
    // The search passes over other elements and ends at the first DefaultValue, so x and the later
    // 7 have no effect.
    EXPECT_TRUE(getXmlContentInt(xmlDocGetRootElement(doc)->children, out, error));
    EXPECT_EQ(out, 42);
    xmlFreeDoc(doc);

    const std::string empty = "<p><DefaultValue/></p>";
    doc = xmlReadMemory(empty.data(), static_cast<int>(empty.size()), nullptr, nullptr, 0);
    out = 5;
    // An empty element fails and leaves the 5 in place, so the output may be used as a default
    // only if the result is checked as well.
    EXPECT_FALSE(getXmlContentInt(xmlDocGetRootElement(doc)->children, out, error));
    EXPECT_EQ(error, "DefaultValue is empty");
    EXPECT_EQ(out, 5);
    xmlFreeDoc(doc);
}
