#include "BKExtraCompares.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Sets the default locale for one test and puts the previous one back.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

TEST(BKExtraComparesTest, OrdersStringsAsTheFileBrowserDoes)
{
    const DefaultLocale locale(QLocale(QStringLiteral("en_US")));
    QStringList names{"file10", "File2", "file1", "acorn", "Banana", "file2"};
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return BK::bk_naturalCompare(a, b) < 0; });
    // Equal but for case still have an order, so sorting is deterministic.
    EXPECT_EQ(names, (QStringList{"acorn", "Banana", "file1", "file2", "File2", "file10"}));
    EXPECT_EQ(BK::bk_naturalCompare(QStringLiteral("Volume 9"), QStringLiteral("volume 10")), -1);
    EXPECT_EQ(BK::bk_naturalCompare(QStringLiteral("same"), QStringLiteral("same")), 0);
    EXPECT_NE(BK::bk_naturalCompare(QStringLiteral("a"), QStringLiteral("A")), 0);
}

TEST(BKExtraComparesTest, ComparesNumbersAndDatesByValue)
{
    const DefaultLocale locale(QLocale::c()); // natural order even without a language
    EXPECT_EQ(BK::bk_naturalCompare(QVariant(2), QVariant(10)), -1);
    EXPECT_EQ(BK::bk_naturalCompare(QVariant(2.5), QVariant(2)), 1);
    EXPECT_EQ(BK::bk_naturalCompare(QVariant(qint64(1) << 60), QVariant((qint64(1) << 60) + 1)), -1);
    EXPECT_EQ(BK::bk_naturalCompare(QVariant(3), QVariant(3.0)), 0);
    const QDateTime earlier = QDateTime::fromSecsSinceEpoch(1000);
    EXPECT_EQ(BK::bk_naturalCompare(QVariant(earlier), QVariant(earlier.addSecs(1))), -1);
    EXPECT_EQ(BK::bk_naturalCompare(QVariant(QStringLiteral("file10")), QVariant(QStringLiteral("file9"))), 1);
    EXPECT_EQ(BK::bk_naturalCompare(QVariant(), QVariant(1)), -1);
    // Mixed kinds still give a consistent order either way round.
    EXPECT_EQ(BK::bk_naturalCompare(QVariant(1), QVariant(earlier)),
              -BK::bk_naturalCompare(QVariant(earlier), QVariant(1)));
}

} // namespace
