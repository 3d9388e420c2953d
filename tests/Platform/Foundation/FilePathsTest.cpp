/*
 * Checks that a path is resolved through a link even where its tail does not exist:
 * link/not/yet/../there becomes real/not/there.
 */
#include "FilePaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FilePaths, ResolvesLinksInTheExistingPrefixAndKeepsTheRest)
{
    QTemporaryDir folder;
    // The temporary folder may itself lie behind a link, so the expected path starts from its
    // canonical form.
    const QString real = QDir(folder.path()).canonicalPath() + QStringLiteral("/real");
    QDir().mkpath(real);
    const QString link = folder.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_EQ(foundation::resolvingSymlinksInPath(link + QStringLiteral("/not/yet/../there")), real + QStringLiteral("/not/there"));
    EXPECT_EQ(foundation::resolvingSymlinksInPath(link), real);
}

} // namespace
