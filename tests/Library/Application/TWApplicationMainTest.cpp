/*
 * Checks how launch prepares the user defaults, working on a settings file in a temporary folder
 * so that the user's own settings stay untouched, and what the application's information
 * dictionary contains. The preparation works on the defaults object it is handed, so a test can
 * store values first, run it, and then read back what was removed, kept or filled in.
 */
#include "TWApplicationMain.h"

#include "UserDefaults.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(TWApplicationMain, LaunchClearsDebugSwitchesButKeepsTheTimingLog)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("defaults.conf"));
    {
        foundation::UserDefaults before(path);
        for (const char *key : {"periodicEventsLogWindow", "automaticDeletionsLogWindow", "insertUpdateDeleteLogWindow",
                                "amazonLookupLogWindow", "TimingLog", "com.apple.CoreData.SQLDebug"})
            before.setBoolForKey(true, QString::fromLatin1(key));
        before.synchronize();
    }
    // The first object is gone by now, so the switches reach this one through the file, like
    // values left by an earlier run.
    foundation::UserDefaults defaults(path);
    TWPrepareUserDefaultsForLaunch(defaults);
    // Asks whether a user value is left, which is stricter than reading false.
    for (const char *key : {"periodicEventsLogWindow", "automaticDeletionsLogWindow", "insertUpdateDeleteLogWindow",
                            "amazonLookupLogWindow", "com.apple.CoreData.SQLDebug"})
        EXPECT_FALSE(defaults.hasUserValueForKey(QString::fromLatin1(key))) << key;
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("TimingLog")));
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("NSQuitAlwaysKeepsWindows")));
}

TEST(TWApplicationMain, ShelfViewStyleDefaultsToCoversAndKeepsTheUsersChoice)
{
    QTemporaryDir folder;
    foundation::UserDefaults defaults(folder.filePath(QStringLiteral("defaults.conf")));
    TWPrepareUserDefaultsForLaunch(defaults);
    EXPECT_EQ(defaults.integerForKey(TWShelfSourceViewStyle), 2);
    defaults.setObjectForKey(1, TWShelfSourceViewStyle);
    // Stands for the next launch: the stored 1 must survive, although the same call gave 2 while
    // nothing was stored.
    TWPrepareUserDefaultsForLaunch(defaults);
    EXPECT_EQ(defaults.integerForKey(TWShelfSourceViewStyle), 1);
}

TEST(TWApplicationMain, InformationDictionaryCarriesTheVersion)
{
    const QVariantMap info = TWApplicationInfoDictionary();
    EXPECT_FALSE(info.value(QStringLiteral("BKComparableVersionDescription")).toString().isEmpty());
    EXPECT_EQ(info.value(QStringLiteral("CFBundleIdentifier")).toString(), QStringLiteral("com.bramblykestrane.library3"));
}

} // namespace
