/*
 * Checks joining keys into a dotted key path and splitting the first key off again, including
 * paths with empty parts.
 */
#include "BKKeyPathFunctions.h"

#include <gtest/gtest.h>

namespace {

TEST(BKKeyPathFunctionsTest, KeyPathFromKeys)
{
    EXPECT_EQ(BKKeyPathFromKeys({QStringLiteral("title")}), QStringLiteral("title"));
    EXPECT_EQ(BKKeyPathFromKeys({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}),
              QStringLiteral("a.b.c"));
}

TEST(BKKeyPathFunctionsTest, SplitFirstKey)
{
    struct Case {
        const char *keyPath;
        const char *first;
        const char *rest; // null: no rest
    };
    // The split is at the first dot only. "a." has an empty but non-null rest, while "a" has a
    // null one, so callers can tell the two apart.
    const Case cases[] = {
        {"a.b.c", "a", "b.c"}, {"a", "a", nullptr}, {"creators.name", "creators", "name"},
        {"a.", "a", ""},       {".a", "", "a"},     {"", "", nullptr},
    };
    for (const Case &c : cases) {
        // Filled beforehand, so a function that left the rest untouched when there is none would
        // fail the null check.
        QString rest = QStringLiteral("unchanged");
        EXPECT_EQ(BKKeyPathSplitFirstKey(QString::fromLatin1(c.keyPath), &rest), QString::fromLatin1(c.first))
            << c.keyPath;
        EXPECT_EQ(rest.isNull(), c.rest == nullptr) << c.keyPath;
        if (c.rest)
            EXPECT_EQ(rest, QString::fromLatin1(c.rest)) << c.keyPath;
    }
    // The second argument may be left out when only the first key matters.
    EXPECT_EQ(BKKeyPathSplitFirstKey(QStringLiteral("x.y")), QStringLiteral("x"));
}

} // namespace
