#include "UserDefaults.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString path() const { return folder.filePath(QStringLiteral("defaults.conf")); }
};

TEST_F(UserDefaultsTest, RegisteredValuesAnswerUntilTheUserSetsOne)
{
    foundation::UserDefaults defaults(path());
    defaults.registerDefaults({{QStringLiteral("style"), 2}});
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("style")), 2);
    EXPECT_FALSE(defaults.hasUserValueForKey(QStringLiteral("style")));
    defaults.setObjectForKey(1, QStringLiteral("style"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("style")), 1);
    defaults.removeObjectForKey(QStringLiteral("style"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("style")), 2);
}

TEST_F(UserDefaultsTest, ValuesSurviveInTheFile)
{
    {
        foundation::UserDefaults defaults(path());
        defaults.setBoolForKey(true, QStringLiteral("flag"));
        defaults.setObjectForKey(QByteArray("\x00\x01", 2), QStringLiteral("data"));
        defaults.setObjectForKey(QStringList{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("list"));
        defaults.synchronize();
    }
    foundation::UserDefaults reread(path());
    EXPECT_TRUE(reread.boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(reread.dataForKey(QStringLiteral("data")), QByteArray("\x00\x01", 2));
    EXPECT_EQ(reread.stringArrayForKey(QStringLiteral("list")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(reread.boolForKey(QStringLiteral("absent")));
}

TEST_F(UserDefaultsTest, ChangesAreSignalledOncePerRealChange)
{
    foundation::UserDefaults defaults(path());
    QSignalSpy spy(&defaults, &foundation::UserDefaults::changed);
    defaults.setBoolForKey(true, QStringLiteral("flag"));
    defaults.setBoolForKey(true, QStringLiteral("flag"));
    defaults.removeObjectForKey(QStringLiteral("flag"));
    defaults.removeObjectForKey(QStringLiteral("flag"));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("flag"));
}

} // namespace
