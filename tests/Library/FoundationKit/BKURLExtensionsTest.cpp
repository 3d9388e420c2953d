/*
 * Checks link resolution, the decoding of stored alias data and type matching for file URLs
 * against real files in a temporary folder. SetUp gives each test a fresh folder holding one text
 * file, a link to the directory above it and a second link that reaches the file through the
 * first. The tests build their URLs below the shared root and compare results with the URL of the
 * real file, so the root itself must be free of links.
 */
#include "BKURLExtensions.h"
#include "BKConformsToUTType.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class BKURLExtensionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The temporary folder may itself lie behind a link. Without canonicalPath the expected
        // URLs, which are built from root, would differ from the resolved ones.
        root = QDir(folder.path()).canonicalPath();
        // The directories have to exist before write runs, since QFile does not create missing
        // parents.
        QDir(root).mkpath(QStringLiteral("real/inner"));
        write(QStringLiteral("real/inner/file.txt"), "text");
        QFile::link(root + QStringLiteral("/real"), root + QStringLiteral("/link"));
        // Resolving "chain" takes two hops: first to link/inner/file.txt, then through "link" to
        // real/inner/file.txt.
        QFile::link(root + QStringLiteral("/link/inner/file.txt"), root + QStringLiteral("/chain"));
    }
    // A failed ASSERT_TRUE returns from this helper only; the test that called it goes on.
    void write(const QString &name, const QByteArray &content)
    {
        QFile file(root + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(root + u'/' + name); }

    QTemporaryDir folder;
    QString root;
};

TEST_F(BKURLExtensionsTest, ResolvesLinksAlongThePath)
{
    EXPECT_EQ(BK::URLByResolvingSymlinksAndAliasesInPath(url(QStringLiteral("chain"))),
              url(QStringLiteral("real/inner/file.txt")));
    // Only the part that exists can be resolved: "link" becomes "real", and the missing tail
    // "missing/deeper.txt" is kept as it is.
    EXPECT_EQ(BK::URLByResolvingSymlinksAndAliasesInPath(url(QStringLiteral("link/inner/missing/deeper.txt"))),
              url(QStringLiteral("real/inner/missing/deeper.txt")));
    // The ".." is there to show that a URL which is not a file URL comes back untouched, not even
    // normalised.
    const QUrl web(QStringLiteral("https://example.org/a/../b"));
    EXPECT_EQ(BK::URLByResolvingSymlinksAndAliasesInPath(web), web);
}

TEST_F(BKURLExtensionsTest, ResolvesStoredAliasData)
{
    const QUrl target = url(QStringLiteral("real/inner/file.txt"));
    // Alias data is accepted in two forms, a plain absolute path in UTF-8 and an encoded file URL.
    // Links are followed in both.
    EXPECT_EQ(BK::fileURLWithAliasData((root + QStringLiteral("/chain")).toUtf8()), target);
    EXPECT_EQ(BK::fileURLWithAliasData(url(QStringLiteral("link/inner/file.txt")).toEncoded()), target);
    EXPECT_TRUE(BK::fileURLWithAliasData(QByteArray()).isEmpty());
    EXPECT_TRUE(BK::fileURLWithAliasData((root + QStringLiteral("/gone.txt")).toUtf8()).isEmpty());
    EXPECT_TRUE(BK::fileURLWithAliasData("relative/path").isEmpty());
    EXPECT_TRUE(BK::fileURLWithAliasData("https://example.org/file").isEmpty());
    // The explicit length keeps the trailing null byte in the array; the bytes are not valid
    // UTF-8.
    EXPECT_TRUE(BK::fileURLWithAliasData(QByteArray("\xff\xfe\x00", 3)).isEmpty());
}

TEST_F(BKURLExtensionsTest, ConformsToTypesByContentNameOrExtension)
{
    // The same bytes are stored with and without an extension, so a match for "noextension" can
    // only come from the content.
    write(QStringLiteral("cover.png"), QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
    write(QStringLiteral("noextension"), QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
    write(QStringLiteral("notes.xml"), "<?xml version=\"1.0\"?><notes/>");
    const struct {
        QString name;
        QString type;
        bool expected;
    } cases[] = {
        {"cover.png", "public.image", true},
        {"cover.png", "public.png", true},
        {"cover.png", "public.data", true},
        {"cover.png", "public.item", true},
        {"cover.png", "public.jpeg", false},
        {"cover.png", "public.text", false},
        {"noextension", "public.image", true}, // an existing file is judged by its content
        {"notes.xml", "public.xml", true},
        {"notes.xml", "public.text", true},
        {"notes.xml", "public.image", false},
        {"missing.JPG", "public.image", true}, // a file that does not exist is judged by its extension
        {"missing.jpeg", "public.jpeg", true},
        {"The Hobbit.brambly3medium", "com.bramblykestrane.brambly3medium", true},
        {"missing.txt", "public.text", true},
        {"missing", "public.item", false},
        {"real", "public.image", false},
        {"cover.png", "org.example.unknown-type", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BK::conformsToUTType(url(c.name), c.type), c.expected)
            << c.name.toStdString() << " / " << c.type.toStdString();
    // The extension alone would match, as it does for missing files, but a URL that is not a file
    // URL is refused.
    EXPECT_FALSE(
        BK::conformsToUTType(QUrl(QStringLiteral("https://example.org/a.png")), QStringLiteral("public.image")));
}

} // namespace
