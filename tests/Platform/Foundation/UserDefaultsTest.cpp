/*
 * Exercises a key-value settings store kept in a file, through its typed getters and setters, its
 * changed signal and the file itself. Values go in through one object and come back either from
 * the same object or from a second one built on the same path, which can know them just from the
 * file. synchronize() stands between a set and a reread, because writing happens later and
 * elsewhere. The last two tests turn the direction round: the file is changed from outside, and
 * the running object has to pick the change up and announce the keys it touched.
 */
#include "UserDefaults.h"

#include <QtCore/QFile>
#include <QtCore/QLockFile>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for each test, so each starts with an empty folder of its own,
// which QTemporaryDir deletes again at the end.
class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString path() const { return folder.filePath(QStringLiteral("defaults.conf")); }
};

// The registered 2 answers first, the user's 1 then hides it, and removing the 1 uncovers the 2
// again. A key that is merely registered does not count as a user value.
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
        // The length has to be given: the first byte is zero, and without a length QByteArray
        // would stop there and be empty.
        defaults.setObjectForKey(QByteArray("\x00\x01", 2), QStringLiteral("data"));
        defaults.setObjectForKey(QStringList{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("list"));
        defaults.synchronize();
    }
    foundation::UserDefaults reread(path());
    EXPECT_TRUE(reread.boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(reread.dataForKey(QStringLiteral("data")), QByteArray("\x00\x01", 2));
    EXPECT_EQ(reread.stringArrayForKey(QStringLiteral("list")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(reread.boolForKey(QStringLiteral("absent")));
}

TEST_F(UserDefaultsTest, ChangesAreSignalledOncePerRealChange)
{
    foundation::UserDefaults defaults(path());
    QSignalSpy spy(&defaults, &foundation::UserDefaults::changed);
    // Four calls give two signals: the first set and the first removal change something, while the
    // repeated set and the repeated removal do not.
    defaults.setBoolForKey(true, QStringLiteral("flag"));
    defaults.setBoolForKey(true, QStringLiteral("flag"));
    defaults.removeObjectForKey(QStringLiteral("flag"));
    defaults.removeObjectForKey(QStringLiteral("flag"));
    // Fatal on purpose, since at(0) below needs at least one recorded signal.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("flag"));
}

// Writing the file waits for its lock and for the disk: never on the thread that set the value, nor on the event
// loop's.
TEST_F(UserDefaultsTest, AWriteWaitingForTheFileHoldsUpNoReaderAndLandsLater)
{
    foundation::UserDefaults defaults(path());
    // The lock's name must match the one the store takes for its file; otherwise nothing would
    // hold the write back and the file would appear during the wait.
    QLockFile heldByAnotherWriter(path() + QStringLiteral(".lock"));
    ASSERT_TRUE(heldByAnotherWriter.tryLock());
    defaults.setObjectForKey(QStringLiteral("sepia"), QStringLiteral("tint"));
    QTest::qWait(50);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("tint")), QStringLiteral("sepia"));
    EXPECT_FALSE(QFile::exists(path()));

    // The lock has to go before synchronize(), because the reread below needs the write to have
    // landed.
    heldByAnotherWriter.unlock();
    defaults.synchronize();
    EXPECT_EQ(foundation::UserDefaults(path()).stringForKey(QStringLiteral("tint")), QStringLiteral("sepia"));
}

// Another program's write: a new file renamed over the old one (as editors and `sed -i` do), or in place.
void writeAsAnotherProgram(const QString &path, const QByteArray &contents, bool replace)
{
    // commit() renames a temporary file over the path, so a watch tied to the old file no longer
    // follows what is found there.
    if (replace) {
        QSaveFile file(path);
        // A failed ASSERT leaves this helper but not the test that called it, which goes on to its
        // own waiting step.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        ASSERT_TRUE(file.commit());
    } else {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }
}

TEST_F(UserDefaultsTest, ValuesAnotherProgramWritesAreReadBackAndOnlyChangedKeysAnnounced)
{
    foundation::UserDefaults defaults(path());
    defaults.setBoolForKey(true, QStringLiteral("kept"));
    // Gets the object's own write out of the way before the spy starts, so that what the spy
    // records comes from the outside writes.
    defaults.synchronize();
    QSignalSpy spy(&defaults, &foundation::UserDefaults::changed);
    const QString log = QStringLiteral("amazonLookupLogWindow");
    struct Step {
        bool replace;
        QByteArray contents;
        // What the log key must read after the step; in the fourth step the key is gone from the
        // file and reads false.
        bool logOn;
    };
    // The third step is seen only if the file is watched again after being replaced.
    const Step steps[] = {
        {true, "[General]\nkept=true\namazonLookupLogWindow=true\n", true},
        {false, "[General]\nkept=true\namazonLookupLogWindow=false\n", false},
        {true, "[General]\nkept=true\namazonLookupLogWindow=true\n", true},
        {false, "[General]\nkept=true\n", false},
    };
    for (const Step &step : steps) {
        spy.clear();
        writeAsAnotherProgram(path(), step.contents, step.replace);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, 5000)) << step.contents.toStdString();
        // The wait above ends at the first signal. This one leaves time for a second, so a wrongly
        // announced "kept" would show up in the list.
        QTest::qWait(100);
        QStringList keys;
        for (const QList<QVariant> &arguments : spy)
            keys.append(arguments.at(0).toString());
        EXPECT_EQ(keys, QStringList{log}) << step.contents.toStdString();
        EXPECT_EQ(defaults.boolForKey(log), step.logOn) << step.contents.toStdString();
        EXPECT_TRUE(defaults.boolForKey(QStringLiteral("kept")));
    }
}

TEST_F(UserDefaultsTest, FileMadeByAnotherProgramAfterStartIsRead)
{
    // No file exists yet at this point, so the object has to notice one appearing, not just one
    // changing.
    foundation::UserDefaults defaults(path());
    QSignalSpy spy(&defaults, &foundation::UserDefaults::changed);
    writeAsAnotherProgram(path(), "[General]\nTimingLog=true\n", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, 5000));
    EXPECT_EQ(spy.first().first().toString(), QStringLiteral("TimingLog"));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("TimingLog")));
}

} // namespace
