/*
 * Checks the batch naming helpers. Batch::unused gives each incoming name a free spelling by
 * adding a number, Batch::isJPEG picks photos by extension, and Batch::summary turns a list of
 * refusals into one sentence. The name cases run through one set that unused updates, so later
 * calls see earlier results.
 */
#include "FlennCore/Batch/Batch.h"
#include "FlennCore/Platform/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace flenn {
namespace {

struct UniqueNamesCase {
    const char *title;
    std::vector<std::string> reserved;
    std::vector<std::pair<std::string, bool>> names; // name, is a folder
    std::vector<std::string> expected;
};

void PrintTo(const UniqueNamesCase &c, std::ostream *out) {
    *out << c.title;
}

class UniqueNames : public testing::TestWithParam<UniqueNamesCase> {};

// Reserved names enter the set in Text::folded form, so Holiday blocks holiday, and é blocks e
// plus a combining accent. The test never inserts the given names, so unused must add each result
// to taken itself.
TEST_P(UniqueNames, NumberEveryCollisionIgnoringCaseAndComposition) {
    const UniqueNamesCase &c = GetParam();
    std::unordered_set<std::string> taken;
    for (const std::string &name : c.reserved)
        taken.insert(Text::folded(name));
    std::vector<std::string> given;
    for (const auto &[name, isFolder] : c.names)
        given.push_back(Batch::unused(name, isFolder, taken));
    EXPECT_EQ(given, c.expected);
}

// Numbering starts at 2 and goes before the last extension of the last path component. It goes
// after the whole name for folders and for names whose only dot leads or ends them. A taken number
// is skipped, so an existing a 2.jpg pushes the second a.jpg to a 3.jpg.
INSTANTIATE_TEST_SUITE_P(
    Batch, UniqueNames,
    testing::Values(
        UniqueNamesCase{
            "FolderTwice", {}, {{"Holiday", true}, {"Holiday", true}}, {"Holiday", "Holiday 2"}},
        UniqueNamesCase{"FileThrice",
                        {},
                        {{"a.jpg", false}, {"a.jpg", false}, {"a.jpg", false}},
                        {"a.jpg", "a 2.jpg", "a 3.jpg"}},
        UniqueNamesCase{"CaseOnly", {}, {{"a.jpg", false}, {"A.JPG", false}}, {"a.jpg", "A 2.JPG"}},
        UniqueNamesCase{"Reserved", {"Holiday"}, {{"holiday", true}}, {"holiday 2"}},
        UniqueNamesCase{"DottedFolder",
                        {},
                        {{"Trip.2020", true}, {"Trip.2020", true}},
                        {"Trip.2020", "Trip.2020 2"}},
        UniqueNamesCase{"DottedFile",
                        {},
                        {{"Trip.2020.jpg", false}, {"Trip.2020.jpg", false}},
                        {"Trip.2020.jpg", "Trip.2020 2.jpg"}},
        UniqueNamesCase{"ComposedThenDecomposed",
                        {},
                        {{"Caf\u00e9.jpg", false}, {"CAFE\u0301.JPG", false}},
                        {"Caf\u00e9.jpg", "CAFE\u0301 2.JPG"}},
        UniqueNamesCase{"NumberedVariantAlreadyTaken",
                        {},
                        {{"a 2.jpg", false}, {"a.jpg", false}, {"a.jpg", false}},
                        {"a 2.jpg", "a.jpg", "a 3.jpg"}},
        UniqueNamesCase{"RelativePath",
                        {},
                        {{"Holiday/day one/IMG.jpg", false}, {"Holiday/day one/IMG.jpg", false}},
                        {"Holiday/day one/IMG.jpg", "Holiday/day one/IMG 2.jpg"}},
        UniqueNamesCase{"DotOnlyInFolderPart",
                        {},
                        {{"Trip.2020/IMG", false}, {"Trip.2020/IMG", false}},
                        {"Trip.2020/IMG", "Trip.2020/IMG 2"}},
        UniqueNamesCase{
            "NoRealExtension",
            {},
            {{".profile", false}, {".profile", false}, {"draft.", false}, {"draft.", false}},
            {".profile", ".profile 2", "draft.", "draft. 2"}}),
    [](const testing::TestParamInfo<UniqueNamesCase> &info) { return info.param.title; });

// Only .jpg and .jpeg in any case count, judged on the final component. A jpg folder, a name
// ending .txt and a bare .jpg are all rejected.
TEST(Batch, IsJPEGByExtensionInAnyCase) {
    const std::pair<const char *, bool> cases[] = {
        {"/p/PHOTO.JPG", true},  {"/p/a.Jpeg", true},          {"/p/b.jpg", true},
        {"/p/c.jpe", false},     {"/p/d.jfif", false},         {"/p/photo", false},
        {"/p/x.jpg.txt", false}, {"/p/Trip.jpg/photo", false}, {"/p/.jpg", false},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(Batch::isJPEG(path), expected) << path;
}

// The first refusal's message is kept whole and the rest are only counted, with singular or plural
// wording. An empty list gives nullopt.
TEST(Batch, SummaryCountsTheOtherRefusals) {
    const Batch::Refusal first{"/p/x.jpg", "x.jpg is no longer available."};
    const Batch::Refusal other{"/p/Catalog.lrlibrary",
                               "Catalog is a library or app, so Flenned left it alone."};
    const std::pair<std::vector<Batch::Refusal>, std::optional<std::string>> cases[] = {
        {{}, std::nullopt},
        {{first}, "x.jpg is no longer available."},
        {{first, other}, "x.jpg is no longer available. 1 other item was skipped too."},
        {{first, other, other}, "x.jpg is no longer available. 2 other items were skipped too."},
    };
    for (const auto &[refusals, expected] : cases)
        EXPECT_EQ(Batch::summary(refusals), expected) << refusals.size() << " refusals";
}

} // namespace
} // namespace flenn
