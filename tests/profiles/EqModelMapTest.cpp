#include <profiles/eqModelMap.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using orvane::tavix_utility::v1_0::CTavixEqModelMap;

namespace {

std::string dataDir(const std::string& name) {
    return (std::filesystem::path(PROFILES_TEST_DATA_DIR) / name).string();
}

} // namespace

TEST(EqModelMap, AnswersTheFirstEntryOfAnExactName) {
    CTavixEqModelMap map(dataDir("eqmap_good"));
    struct Row {
        const char* model;
        const char* expected;
    } rows[] = {
        {"X100", "M1"},   // the second entry of X100 is ignored
        {"x100", ""},     // exact, letter case included
        {"EmptyEq", ""},  // listed with an empty "eq"
        {"NoEq", ""},     // listed without "eq"
        {"Y", ""},        // only "Model" elements count
        {"unlisted", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(map.searchEqModelMap(row.model), row.expected) << row.model;
}

TEST(EqModelMap, UnreadableFileAnswersEmptyOnEverySearch) {
    struct Row {
        const char* dir;
        const char* stderrText;
    } rows[] = {
        {"eqmap_missing", "Document not parsed successfully. \n"},
        {"eqmap_wrongroot", "document of the wrong type, root node != EQModelMap"},
    };
    for (const Row& row : rows) {
        CTavixEqModelMap map(dataDir(row.dir));
        testing::internal::CaptureStderr();
        EXPECT_EQ(map.searchEqModelMap("X100"), "");
        EXPECT_EQ(map.searchEqModelMap("X100"), "");
        // libxml2 may add its own diagnostics; ours comes once per search.
        const std::string err = testing::internal::GetCapturedStderr();
        const auto first = err.find(row.stderrText);
        ASSERT_NE(first, std::string::npos) << err;
        EXPECT_NE(err.find(row.stderrText, first + 1), std::string::npos) << err;
        EXPECT_FALSE(map.initEqModelMap());
    }
}
