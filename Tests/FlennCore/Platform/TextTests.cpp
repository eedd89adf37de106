#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>

#include <unicode/locid.h>

#include "FlennCore/Platform/Text.h"

namespace flenn {
namespace {

// Runs a check under another default locale and puts the previous one back.
template <typename Check> void inLocale(const char *name, Check check) {
    icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name), status);
    check();
    icu::Locale::setDefault(previous, status);
}

TEST(Text, GroupsDigitsInTheUsersLocale) {
    inLocale("de_DE", [] { EXPECT_EQ(Text::groupedInteger(1234567), "1.234.567"); });
    // The C locale expresses no preference; numbers still read as 1,234,567.
    inLocale("en_US_POSIX", [] {
        EXPECT_EQ(Text::groupedInteger(1234567), "1,234,567");
        EXPECT_EQ(Text::groupedInteger(999), "999");
        EXPECT_EQ(Text::plainNumber(120), "120");
    });
}

TEST(Text, RepairsInvalidUTF8) {
    EXPECT_EQ(Text::repairedUTF8("ok"), "ok");
    EXPECT_EQ(Text::repairedUTF8("a\xFF"
                                 "b"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Text, FoldsCaseAndComposition) {
    EXPECT_EQ(Text::folded("Caf\u00C9.JPG"), Text::folded("cafe\u0301.jpg"));
    EXPECT_NE(Text::folded("a.jpg"), Text::folded("b.jpg"));
}

// One reader for every number a user or a child program writes: whole text only, the same in
// every locale (a C library reader would take "1,5" under a German locale and skip white space).
TEST(Text, ReadsNumbersThatMakeUpTheWholeText) {
    struct Case {
        const char *text;
        std::optional<double> number;
    };
    for (const Case &c : std::initializer_list<Case>{{"87", 87},
                                                     {"-12.5", -12.5},
                                                     {"+1e2", 100},
                                                     {"0.25", 0.25},
                                                     {"", std::nullopt},
                                                     {" 80", std::nullopt},
                                                     {"80 ", std::nullopt},
                                                     {"1,5", std::nullopt},
                                                     {"+-1", std::nullopt},
                                                     {"++1", std::nullopt},
                                                     {"0x10", std::nullopt},
                                                     {"12abc", std::nullopt}})
        EXPECT_EQ(Text::number(c.text), c.number) << c.text;
    EXPECT_TRUE(std::isnan(Text::number("nan").value_or(0)));
    EXPECT_EQ(Text::integer("+3"), 3);
    EXPECT_EQ(Text::integer("-4"), -4);
    EXPECT_FALSE(Text::integer("2.5"));
    EXPECT_FALSE(Text::integer("99999999999"));
}

} // namespace
} // namespace flenn
