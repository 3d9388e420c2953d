/*
 * Exports the library to XML, both as a plain property list and through an XSLT style sheet, and
 * checks the cases where no file may appear. The fixture records presented errors and revealed
 * files in two lists, so each test can compare what the user would see with what is on disk. The
 * style sheet is chosen through the shared user defaults, which are cleared before and after each
 * test. Where python3 or xsltproc is installed, it serves as an independent judge of the output.
 */
#include "TWXMLExporter.h"

#include "Error.h"
#include "OpenLibraryDocumentFixture.h"
#include "UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <ostream>

// Lets GoogleTest print a QString as readable text in failure messages. The lookup goes by the
// argument's namespace, so this must stay in the global one, outside the unnamed namespace below.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

class XMLExporterFixture : public OpenLibraryDocumentFixture {
protected:
    // Filled by the callbacks set in SetUp: error descriptions in the first, paths shown in the
    // file viewer in the second.
    QStringList presented, revealed;
    QTemporaryDir folder;

    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The defaults are shared state. A style sheet or input source left over from elsewhere
        // would change what the plain export writes.
        foundation::UserDefaults::standard().removeObjectForKey(TWXMLExporter::styleSheetDefaultsKey);
        foundation::UserDefaults::standard().removeObjectForKey(u"TWExportInputSource"_qs);
        TWExporter::interaction().presentError = [this](const foundation::Error &error) {
            presented.append(error.localizedDescription());
        };
        TWExporter::interaction().selectFileInFileViewer = [this](const QString &path) { revealed.append(path); };
    }
    void TearDown() override
    {
        // The callbacks hold a pointer to this fixture and must not outlive it.
        TWExporter::resetInteraction();
        foundation::UserDefaults::standard().removeObjectForKey(TWXMLExporter::styleSheetDefaultsKey);
        foundation::UserDefaults::standard().removeObjectForKey(u"TWExportInputSource"_qs);
        OpenLibraryDocumentFixture::TearDown();
    }

    // The file is closed when the function returns, so the contents are on disk before an exporter
    // reads them.
    QString write(const QString &name, const QByteArray &contents)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(contents);
        return path;
    }
    // Gives an empty array for a file that cannot be opened as well as for an empty one, so tests
    // for a missing file use QFile::exists instead.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void useStyleSheet(const QString &path)
    {
        // The setting holds a file URL as text, not a bare path.
        foundation::UserDefaults::standard().setObjectForKey(QUrl::fromLocalFile(path).toString(),
                                                             TWXMLExporter::styleSheetDefaultsKey);
    }
    // Runs python3 with the script and arguments; the standard output, or nullopt when python3 is missing.
    static std::optional<QByteArray> python(const QString &script, const QStringList &arguments)
    {
        const QString program = QStandardPaths::findExecutable(u"python3"_qs);
        if (program.isEmpty())
            return std::nullopt;
        QProcess process;
        // With -c the arguments follow the script, so the first one is sys.argv[1] there.
        process.start(program, QStringList{u"-c"_qs, script} + arguments);
        process.waitForFinished(30000);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }
};

TEST_F(XMLExporterFixture, PlainPropertyListParsesWithPlistlib)
{
    // U+0001 is not allowed in XML 1.0; a parser would reject the whole file if the exporter let
    // it through.
    auto medium = ownedItem(u"Dune\x01"_qs, u"Book"_qs);
    // A zero must be written as a value and not be taken for a missing one.
    medium->setValueForKey(qint64(0), u"pages"_qs);
    document->libraryManagedObjectContext()->processPendingChanges();
    TWXMLExporter exporter(document);
    const QString path = folder.filePath(u"out.xml"_qs);
    exporter.exportToFile(path);
    EXPECT_TRUE(presented.isEmpty());
    EXPECT_EQ(revealed, QStringList{path});
    const QByteArray data = read(path);
    // Neither of these keys may reach the exported file.
    EXPECT_FALSE(data.contains("coverImageTinyImageData"));
    EXPECT_FALSE(data.contains("includedShelves"));

    const auto out = python(uR"X(
import plistlib, sys
items = plistlib.load(open(sys.argv[1], "rb"))
item = items[0]
print(len(items), repr(item["title"]), "subtitle" in item, item["pages"], item["type"])
)X"_qs,
                            {path});
    // Skipping only here means the checks above still run on a machine without python3.
    if (!out)
        GTEST_SKIP() << "python3 is not installed";
    // A title and no subtitle; the forbidden control character is gone; 0 stays 0.
    EXPECT_EQ(out->trimmed(), "1 'Dune' False 0 Book");
}

// No item is added, so there is nothing to export. Not even an empty file may be created, and
// nothing may be revealed.
TEST_F(XMLExporterFixture, NothingToExportWritesNoFile)
{
    foundation::UserDefaults::standard().setObjectForKey(2, u"TWExportInputSource"_qs);
    TWXMLExporter exporter(document);
    const QString path = folder.filePath(u"none.xml"_qs);
    exporter.exportToFile(path);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(revealed.isEmpty());
}

// One exporter is used three times, plain, styled and plain again, which shows that the style
// sheet setting is followed on each export and not fixed at construction.
TEST_F(XMLExporterFixture, TextStyleSheetMatchesXsltprocAndClearGoesBackToThePlainList)
{
    ownedItem(u"Dune"_qs, u"Book"_qs);
    ownedItem(u"Emma"_qs, u"Book"_qs);
    TWXMLExporter exporter(document);
    // Exported before the style sheet is set, because xsltproc needs the untransformed list as its
    // input below.
    const QString plain = folder.filePath(u"plain.xml"_qs);
    exporter.exportToFile(plain);

    // For each dict the sheet takes the first string after the key "title" and adds a line feed,
    // so two books give "Dune" and "Emma" on a line each.
    const QString style = write(u"titles.xsl"_qs, R"X(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:for-each select="plist/array/dict">
      <xsl:value-of select="key[.='title']/following-sibling::string[1]"/>
      <xsl:text>&#10;</xsl:text>
    </xsl:for-each>
  </xsl:template>
</xsl:stylesheet>
)X");
    useStyleSheet(style);
    const QString transformed = folder.filePath(u"titles.txt"_qs);
    exporter.exportToFile(transformed);
    EXPECT_TRUE(presented.isEmpty()) << presented.join(u' ').toStdString();
    const QByteArray ours = read(transformed);
    EXPECT_EQ(ours, "Dune\nEmma\n");

    const QString xsltproc = QStandardPaths::findExecutable(u"xsltproc"_qs);
    if (!xsltproc.isEmpty()) {
        QProcess process;
        // Applies the same sheet to the plain export; the two results must agree byte for byte.
        process.start(xsltproc, {style, plain});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.readAllStandardOutput(), ours);
    }

    exporter.clearXSLT();
    const QString again = folder.filePath(u"again.xml"_qs);
    exporter.exportToFile(again);
    // Text output would begin with "Dune", so an XML declaration at the start shows that the plain
    // list is back.
    EXPECT_TRUE(read(again).startsWith("<?xml"));
    // Comes last so that a missing xsltproc skips nothing but the comparison.
    if (xsltproc.isEmpty())
        GTEST_SKIP() << "xsltproc is not installed";
}

TEST_F(XMLExporterFixture, EmptyResultAndForbiddenFileAccessWriteNothing)
{
    ownedItem(u"Dune"_qs, u"Book"_qs);
    TWXMLExporter exporter(document);
    const QString secret = write(u"secret.xml"_qs, "<secret>hidden</secret>");

    // All the cases must leave no output file. The flag separates an empty result, which passes
    // silently, from refused file access, which presents one error.
    struct Case {
        const char *name;
        QByteArray styleSheet;
        bool presentsError;
    };
    const Case cases[] = {
        {"empty", R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/><xsl:template match="/"/></xsl:stylesheet>)X",
         false},
        {"reads", R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="document('SECRET')"/></xsl:template>
</xsl:stylesheet>)X",
         true},
        {"writes", R"X(<xsl:stylesheet version="1.1" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="/"><xsl:document href="OUT"><x/></xsl:document><y/></xsl:template>
</xsl:stylesheet>)X",
         true},
    };
    const QString sideEffect = folder.filePath(u"side-effect.xml"_qs);
    for (const Case &c : cases) {
        // Works on a copy because the table is const. The file URLs are known only at run time,
        // since they lie in the temporary directory. The replacement is case-sensitive, so OUT
        // does not touch the "output" in xsl:output.
        QByteArray styleSheet = c.styleSheet;
        styleSheet.replace("SECRET", QUrl::fromLocalFile(secret).toEncoded());
        styleSheet.replace("OUT", QUrl::fromLocalFile(sideEffect).toEncoded());
        useStyleSheet(write(QString::fromLatin1(c.name) + u".xsl"_qs, styleSheet));
        // The lists gather entries over the whole test; without clearing them, an error from one
        // case would be counted in the next.
        presented.clear();
        revealed.clear();
        const QString path = folder.filePath(QString::fromLatin1(c.name) + u".out"_qs);
        exporter.exportToFile(path);
        EXPECT_FALSE(QFile::exists(path)) << c.name;
        EXPECT_TRUE(revealed.isEmpty()) << c.name;
        EXPECT_EQ(presented.size(), c.presentsError ? 1 : 0) << c.name;
    }
    // The "writes" sheet also yields an ordinary result element, so finding neither file shows
    // that the whole export was dropped, not just the extra document.
    EXPECT_FALSE(QFile::exists(sideEffect));
}

TEST_F(XMLExporterFixture, RefusedPermissionWritesNothing)
{
    ownedItem(u"Dune"_qs, u"Book"_qs);
    const QString style = write(
        u"any.xsl"_qs,
        R"X(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:output method="text"/><xsl:template match="/">x</xsl:template></xsl:stylesheet>)X");
    useStyleSheet(style);
    QString asked;
    // Keeps the question for the check below and answers no. It refers to a local variable, so it
    // must be replaced before this test ends.
    TWXMLExporter::requestReadPermission() = [&asked](const QString &, const QString &message) {
        asked = message;
        return false;
    };
    TWXMLExporter exporter(document);
    const QString path = folder.filePath(u"refused.txt"_qs);
    exporter.exportToFile(path);
    // Puts an agreeing callback in place, as the fixture's TearDown does not touch this one
    // explicitly.
    TWXMLExporter::requestReadPermission() = [](const QString &, const QString &) { return true; };
    EXPECT_EQ(asked, u"Brambly Library is requesting permission to read the XSLT file."_qs);
    EXPECT_FALSE(QFile::exists(path));
    // A refusal is the user's own choice, so it ends the export without presenting an error.
    EXPECT_TRUE(presented.isEmpty());
}

} // namespace
