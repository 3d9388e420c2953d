/*
 * Checks how the bibliography exporter turns library items into styled text and into an RTF file.
 * The fixture supplies an open library document and puts recorders in place of the exporter's
 * shared callbacks, so errors and revealed paths end up in two lists. Styles come from a hand-made
 * dictionary or from the bundled ones, and a user default picks one of them, which is why that key
 * is cleared around a test. The written file is read back as RTF and, where pandoc is installed,
 * by that program too.
 */
#include "TWBibliographyExporter.h"

#include "Error.h"
#include "OpenLibraryDocumentFixture.h"
#include "TWRichTextFormat.h"
#include "UserDefaults.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this printer by argument-dependent lookup. QString is a global type, so the
// function must stay outside the unnamed namespace below.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The joining text belongs to the name templates. Three authors give "Smith, Ann" from the first,
// "; Bob Jones" from the middle and " and Cid Moore" from the last template, then the terminator.
QVariantMap testStyle(const QString &format, const QString &defaultAuthor = {})
{
    return {{u"Format"_qs, format},
            {u"Reference"_qs, u"Sample"_qs},
            {u"Author"_qs, QVariantMap{{u"Initial separator"_qs, u". "_qs},
                                       {u"Format first"_qs, u"$LAST_NAME, $PARTIAL_NAME"_qs},
                                       {u"Format middle"_qs, u"; $PARTIAL_NAME $LAST_NAME"_qs},
                                       {u"Format last"_qs, u" and $PARTIAL_NAME $LAST_NAME"_qs},
                                       {u"Limit trigger"_qs, 4},
                                       {u"Limit display"_qs, 1},
                                       {u"Limit indicator"_qs, u", et al"_qs},
                                       {u"Terminator"_qs, u"."_qs},
                                       {u"Default"_qs, defaultAuthor}}}};
}

class BibliographyFixture : public OpenLibraryDocumentFixture {
protected:
    QStringList presented, revealed;
    QTemporaryDir folder;

    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        foundation::UserDefaults::standard().removeObjectForKey(TWBibliographyExporter::styleDefaultsKey);
        foundation::UserDefaults::standard().removeObjectForKey(u"TWExportInputSource"_qs);
        // The callbacks capture this fixture but live in shared state, so TearDown has to reset
        // them before the fixture is destroyed.
        TWExporter::interaction().presentError = [this](const foundation::Error &error) {
            presented.append(error.localizedDescription());
        };
        TWExporter::interaction().selectFileInFileViewer = [this](const QString &path) { revealed.append(path); };
    }
    void TearDown() override
    {
        TWExporter::resetInteraction();
        foundation::UserDefaults::standard().removeObjectForKey(TWBibliographyExporter::styleDefaultsKey);
        OpenLibraryDocumentFixture::TearDown();
    }
    static QString plain(const std::unique_ptr<QTextDocument> &document) { return document->toPlainText(); }
};

TEST_F(BibliographyFixture, AuthorRules)
{
    TWBibliographyExporter exporter(document);
    exporter.setBibliographyStylesDictionary({{u"MLA"_qs, testStyle(u"$AUTHOR <i>$TITLE</i>. $PUBLISHER, $YEAR."_qs)}});
    // One author uses the first template alone. Two authors use the first and the last and skip
    // the middle one.
    EXPECT_EQ(exporter.formattedAuthors(u"Frank Herbert"_qs), u"Herbert, Frank."_qs);
    EXPECT_EQ(exporter.formattedAuthors(u"Ann Smith\nBob Jones"_qs), u"Smith, Ann and Bob Jones."_qs);
    EXPECT_EQ(exporter.formattedAuthors(u"Ann Smith\nBob Jones\nCid Moore"_qs),
              u"Smith, Ann; Bob Jones and Cid Moore."_qs);
    // Four authors reach the limit: the first one, the indicator and the terminator.
    EXPECT_EQ(exporter.formattedAuthors(u"Ann Smith\nBob Jones\nCid Moore\nDee Lane"_qs), u"Smith, Ann, et al."_qs);
    // A one-word name: the template up to its first placeholder, then the name.
    EXPECT_EQ(exporter.formattedAuthors(u"Moebius"_qs), u"Moebius."_qs);
    // The terminator is not doubled.
    EXPECT_EQ(exporter.formattedAuthors(u"Bob Jones Jr."_qs).count(u".."_qs), 0);
}

TEST_F(BibliographyFixture, EntryPlaceholders)
{
    TWBibliographyExporter exporter(document);
    exporter.setBibliographyStylesDictionary(
        {{u"MLA"_qs, testStyle(u"$AUTHOR <i>$TITLE</i>. $PUBLISHER, $YEAR. $PAGES pp."_qs)},
         {u"Short"_qs, testStyle(u"$AUTHOR $TITLE."_qs)}});
    // With a null title and no other values set, the entry shows a label where a value is absent:
    // Title, Publisher, Year and #Pages.
    auto medium = ownedItem(QString(), u"Book"_qs);
    const QString entry = plain(exporter.bibliographyForMedium(*medium));
    // No creators and an empty default: "$AUTHOR " goes with its space.
    EXPECT_EQ(entry, u"Title. Publisher, Year. #Pages pp."_qs);

    medium->setValueForKey(u"Dune"_qs, u"title"_qs);
    medium->setValueForKey(qint64(412), u"pages"_qs);
    medium->setValueForKey(u"Frank Herbert"_qs, u"creatorsCompositeString"_qs);
    // $YEAR takes just the year of the date, so 1 August 1965 prints as 1965. The publisher is
    // still unset and keeps its label.
    medium->setValueForKey(QDateTime(QDate(1965, 8, 1), QTime(12, 0)), u"publishDate"_qs);
    std::unique_ptr<QTextDocument> rich = exporter.bibliographyForMedium(*medium);
    EXPECT_EQ(rich->toPlainText(), u"Herbert, Frank. Dune. Publisher, 1965. 412 pp."_qs);
    // The title takes the italics of its placeholder.
    EXPECT_TRUE(rich->find(u"Dune"_qs).charFormat().fontItalic());

    // The style is looked up at each call, so the same exporter changes its output as soon as the
    // default changes.
    foundation::UserDefaults::standard().setObjectForKey(u"Short"_qs, TWBibliographyExporter::styleDefaultsKey);
    EXPECT_EQ(plain(exporter.bibliographyForMedium(*medium)), u"Herbert, Frank. Dune."_qs);
    // A style the file lacks falls back to MLA.
    foundation::UserDefaults::standard().setObjectForKey(u"Gone"_qs, TWBibliographyExporter::styleDefaultsKey);
    EXPECT_EQ(exporter.styleName(), u"MLA"_qs);
}

TEST_F(BibliographyFixture, BundledStylesHaveEveryPlaceholder)
{
    // No dictionary is set here, so the styles are those the exporter loads by itself.
    TWBibliographyExporter exporter(document);
    ASSERT_TRUE(exporter.styles().contains(u"MLA"_qs));
    for (const QString &name : exporter.styles()) {
        const QString format =
            exporter.bibliographyStylesDictionary().value(name).toMap().value(u"Format"_qs).toString();
        // The space after $AUTHOR is part of the check, because an empty author is removed
        // together with that space.
        for (const QString placeholder : {u"$AUTHOR "_qs, u"$TITLE"_qs, u"$PUBLISHER"_qs, u"$YEAR"_qs})
            EXPECT_TRUE(format.contains(placeholder)) << name.toStdString() << " " << placeholder.toStdString();
    }
}

TEST_F(BibliographyFixture, FileStartsWithTheHeaderAndReadsBackWithPandoc)
{
    auto medium = ownedItem(u"Dune"_qs, u"Book"_qs);
    medium->setValueForKey(u"Frank Herbert"_qs, u"creatorsCompositeString"_qs);
    document->libraryManagedObjectContext()->processPendingChanges();
    TWBibliographyExporter exporter(document);
    const QString path = folder.filePath(u"bibliography.rtf"_qs);
    exporter.exportToFile(path);
    EXPECT_TRUE(presented.isEmpty());
    EXPECT_EQ(revealed, QStringList{path});
    std::unique_ptr<QTextDocument> written = TW::attributedStringFromRTF([&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    ASSERT_TRUE(written);
    const QString text = written->toPlainText();
    EXPECT_TRUE(text.startsWith(u"Brambly Library Bibliography (MLA Style)\n\nHerbert, Frank. "_qs))
        << text.toStdString();

    // pandoc serves as a second, independent RTF reader. The checks above have run by now, so a
    // skip here gives up nothing but this part.
    const QString pandoc = QStandardPaths::findExecutable(u"pandoc"_qs);
    if (pandoc.isEmpty())
        GTEST_SKIP() << "pandoc is not installed";
    QProcess process;
    process.start(pandoc, {u"-f"_qs, u"rtf"_qs, u"-t"_qs, u"plain"_qs, path});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(out.contains(u"Brambly Library Bibliography (MLA Style)"_qs)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"Dune"_qs)) << out.toStdString();
}

TEST_F(BibliographyFixture, FailedWriteIsShownAndNotRevealed)
{
    TWBibliographyExporter exporter(document);
    // The parent folders do not exist in the new temporary folder, so the file cannot be opened
    // for writing.
    exporter.exportToFile(folder.filePath(u"no/such/folder.rtf"_qs));
    EXPECT_EQ(presented.size(), 1);
    EXPECT_TRUE(revealed.isEmpty());
}

} // namespace
