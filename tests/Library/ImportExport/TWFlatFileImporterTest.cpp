/*
 * Feeds delimited text to the importer and checks what comes back: the delimiter, brackets and
 * escaping guessed when the text is set, how nextRecord() splits the text under different
 * settings, and how files of several formats and encodings become text. Parser carries a text
 * through the first two, while the reading tests work on files in a temporary folder. The guesses
 * are made as the text goes in, so tests change settings after that and before they read. Reading
 * moves the scanner to 0, calls setCharactersToBeSkipped(), then calls nextRecord() until the
 * scanner is at its end.
 */
#include "TWFlatFileImporter.h"
#include "TWFlatFileTextReader.h"

#include "Error.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <ostream>

// Readable failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// An importer that reads the text and prepares the cursor as the preview and the import do.
struct Parser {
    TWFlatFileImporter importer;
    // Counts preview requests from construction on. Tests compare it with an earlier reading
    // instead of a fixed number, since setting the text may already have asked for previews.
    int previews = 0;

    explicit Parser(const QString &text)
    {
        // The callback goes in before the text, so requests made while the text is being set are
        // counted too. It captures this, so a Parser must stay where it was built; a copy would go
        // on counting in the old object.
        importer.previewRequested = [this] { ++previews; };
        importer.setImportedText(text);
    }
    void start()
    {
        // Rewinding lets records() run more than once on one Parser, which the bullet test uses to
        // read the same text again under other settings.
        importer.scanner().setScanLocation(0);
        importer.setCharactersToBeSkipped();
    }
    QList<QStringList> records()
    {
        start();
        QList<QStringList> all;
        // The loop relies on nextRecord() moving the scanner forward, even on malformed text. A
        // call that stayed in place would keep the test running forever.
        while (!importer.scanner().isAtEnd())
            all.append(importer.nextRecord());
        return all;
    }
};

TEST(TWFlatFileImporterDetection, GuessesDelimiterAndBracketsFromTheFirstLine)
{
    struct Case {
        QString text;
        QString opening, closing, fieldDelimiter;
        qint32 index;
    };
    // Index 0 goes with a tab and 1 with a bare comma; a comma plus space and a semicolon both
    // give 2. Text without any quotes still gets the double quote as its bracket. The last text
    // has one line but ends in a line break, which is enough to be valid.
    const Case cases[] = {
        {u"\"one\",\"two\",\"three\"\n\"a\",\"b\",\"c\"\n"_qs, u"\""_qs, u"\""_qs, u","_qs, 1},
        {u"one, two, three\na, b, c\n"_qs, u"\""_qs, u"\""_qs, u", "_qs, 2},
        {u"one\ttwo\tthree\na\tb\tc\n"_qs, u"\""_qs, u"\""_qs, u"\t"_qs, 0},
        {u"'one';'two';'three'\n"_qs, u"'"_qs, u"'"_qs, u";"_qs, 2},
    };
    for (const Case &c : cases) {
        Parser parser(c.text);
        EXPECT_FALSE(parser.importer.fileIsInvalid()) << c.text.toStdString();
        EXPECT_EQ(parser.importer.openingBracket(), c.opening) << c.text.toStdString();
        EXPECT_EQ(parser.importer.closingBracket(), c.closing) << c.text.toStdString();
        EXPECT_EQ(parser.importer.fieldDelimiter(), c.fieldDelimiter) << c.text.toStdString();
        EXPECT_EQ(parser.importer.selectedDelimiterIndex(), c.index) << c.text.toStdString();
    }
}

// The first line is a plain a,b in all three texts, so the answer has to come from the second
// line. A backslash before a quote, a doubled quote and no quotes at all give the three results.
TEST(TWFlatFileImporterDetection, EscapingFollowsTheWholeText)
{
    EXPECT_EQ(Parser(u"a,b\n\"x \\\" y\",z\n"_qs).importer.literalEscaping(), TWFlatFileImporter::EscapingBackslash);
    EXPECT_EQ(Parser(u"a,b\n\"x \"\"y\"\"\",z\n"_qs).importer.literalEscaping(), TWFlatFileImporter::EscapingDoubled);
    EXPECT_EQ(Parser(u"a,b\nx,z\n"_qs).importer.literalEscaping(), TWFlatFileImporter::EscapingNone);
}

TEST(TWFlatFileImporterDetection, DropsTheExportPrefixAndRefusesASingleLine)
{
    // The bracketed prefix and the tab after it are dropped, so the first line yields two fields,
    // Title and Author, and matches the column count of 2.
    Parser prefixed(u"<Ruvu Ridedode D Ode>\tTitle\tAuthor\nA\tB\n"_qs);
    prefixed.importer.setNumberOfColumns(2);
    const QList<QStringList> records = prefixed.records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0], (QStringList{u"Title"_qs, u"Author"_qs}));
    EXPECT_EQ(prefixed.importer.fieldDelimiter(), u"\t"_qs);

    // There is no line break here, so the text is refused. The refusal must not leave a preview
    // hold behind.
    Parser single(u"a,b,c"_qs);
    EXPECT_TRUE(single.importer.fileIsInvalid());
    EXPECT_EQ(single.importer.previewHoldCount(), 0);
}

TEST(TWFlatFileImporterParsing, BracketedFieldsKeepDelimitersAndUnescapeQuotes)
{
    Parser doubled(u"\"x\",\"y\",\"z\"\n\"a\",\"b, c\",\"say \"\"hi\"\"\"\n"_qs);
    doubled.importer.setNumberOfColumns(3);
    // The numbers are those setLiteralEscaping() takes: 1 for doubled quotes, 2 for a backslash.
    EXPECT_EQ(doubled.importer.literalEscaping(), 1);
    ASSERT_EQ(doubled.records(),
              (QList<QStringList>{{u"x"_qs, u"y"_qs, u"z"_qs}, {u"a"_qs, u"b, c"_qs, u"say \"hi\""_qs}}));

    // An escaped delimiter inside an unbracketed field before the last one.
    Parser backslash(u"\"x\",\"y\",\"z\"\n\"a\",x\\,y,\"say \\\"hi\\\"\"\n"_qs);
    backslash.importer.setNumberOfColumns(3);
    EXPECT_EQ(backslash.importer.literalEscaping(), 2);
    ASSERT_EQ(backslash.records(),
              (QList<QStringList>{{u"x"_qs, u"y"_qs, u"z"_qs}, {u"a"_qs, u"x,y"_qs, u"say \"hi\""_qs}}));
}

TEST(TWFlatFileImporterParsing, BulletSequenceStaysInsideAField)
{
    // Tab, bullet, tab counts as text by default, so the second line splits at its last tab only:
    // the first field keeps both tabs around the bullet and z is the second.
    Parser parser(u"a\tb\tc\nx\t\u2022\ty\tz\n"_qs);
    parser.importer.setNumberOfColumns(2);
    const QList<QStringList> records = parser.records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1], (QStringList{u"x\t\u2022\ty"_qs, u"z"_qs}));

    // With bullets no longer special the same line has four fields. The first line has just three,
    // so the demand for equal rows is lifted as well, or its last field would run on into the next
    // line.
    parser.importer.setIgnoreBullets(false);
    parser.importer.setNumberOfColumns(4);
    parser.importer.setAllRowsHaveTheSameNumberOfColumns(false);
    EXPECT_EQ(parser.records()[1], (QStringList{u"x"_qs, u"\u2022"_qs, u"y"_qs, u"z"_qs}));
}

TEST(TWFlatFileImporterParsing, RecordsFollowTheColumnSetting)
{
    // The middle line has two fields where three are expected. Loose reading ends that record at
    // the line break and gives d and e.
    const QString text = u"a,b,c\nd,e\nf,g,h\n"_qs;
    Parser loose(text);
    loose.importer.setNumberOfColumns(3);
    loose.importer.setAllRowsHaveTheSameNumberOfColumns(false);
    EXPECT_EQ(loose.records(),
              (QList<QStringList>{{u"a"_qs, u"b"_qs, u"c"_qs}, {u"d"_qs, u"e"_qs}, {u"f"_qs, u"g"_qs, u"h"_qs}}));

    // Equal rows are the default, so the strict parser does not set them. A line break then ends a
    // record only at the last column.
    Parser strict(text);
    strict.importer.setNumberOfColumns(3);
    const QList<QStringList> records = strict.records();
    ASSERT_GE(records.size(), 2);
    // The short line runs on: its second field reaches the next delimiter, the third is the rest of that line.
    EXPECT_EQ(records[1], (QStringList{u"d"_qs, u"e\nf"_qs, u"g,h"_qs}));
}

TEST(TWFlatFileImporterParsing, SpacesAndEmptyLines)
{
    Parser parser(u"a,b\n  x  ,y\n\n\nz,w\n"_qs);
    parser.importer.setNumberOfColumns(2);
    const QList<QStringList> records = parser.records();
    // Leading spaces go, trailing ones before the delimiter stay; empty lines make no record.
    EXPECT_EQ(records, (QList<QStringList>{{u"a"_qs, u"b"_qs}, {u"x  "_qs, u"y"_qs}, {u"z"_qs, u"w"_qs}}));
}

TEST(TWFlatFileImporterParsing, UnclosedBracketRunsToTheEnd)
{
    // The comma and the line break both lie after the unmatched quote, so both belong to the first
    // field. Whatever follows it in the record is left unchecked.
    Parser parser(u"a,b\n\"open, never\nclosed"_qs);
    parser.importer.setNumberOfColumns(2);
    const QList<QStringList> records = parser.records();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[1].first(), u"open, never\nclosed"_qs);
}

TEST(TWFlatFileImporterSettings, SampleAndSettersAskForAPreviewOnlyOnChange)
{
    // The sample shows how a bracketed field with quotes inside would be written under the chosen
    // escaping; with 0 the inner quotes stay as they are.
    Parser parser(u"\"a\",\"b\"\n"_qs);
    parser.importer.setLiteralEscaping(1);
    EXPECT_EQ(parser.importer.sampleRecordString(), u"\"words \"\"inner quotes\"\" words\""_qs);
    parser.importer.setLiteralEscaping(2);
    EXPECT_EQ(parser.importer.sampleRecordString(), u"\"words \\\"inner quotes\\\" words\""_qs);
    parser.importer.setLiteralEscaping(0);
    EXPECT_EQ(parser.importer.sampleRecordString(), u"\"words \"inner quotes\" words\""_qs);

    // Escaping is 0 at this point and the column count is set to its own value, so neither call
    // changes anything and no preview is requested.
    const int before = parser.previews;
    parser.importer.setLiteralEscaping(0);
    parser.importer.setNumberOfColumns(parser.importer.numberOfColumns());
    EXPECT_EQ(parser.previews, before);
    // 300 is cut to the maximum of 200. That still differs from the old count, so exactly one
    // request follows.
    parser.importer.setNumberOfColumns(300);
    EXPECT_EQ(parser.importer.numberOfColumns(), 200u);
    EXPECT_EQ(parser.previews, before + 1);

    // A tab passed as a custom string becomes the tab choice, index 0, and leaves the custom
    // string empty. A semicolon has no choice of its own and selects index 2.
    parser.importer.setStringDelimiter(u"\t"_qs);
    EXPECT_EQ(parser.importer.selectedDelimiterIndex(), 0);
    EXPECT_TRUE(parser.importer.stringDelimiter().isEmpty());
    parser.importer.setStringDelimiter(u";"_qs);
    EXPECT_EQ(parser.importer.selectedDelimiterIndex(), 2);
    EXPECT_EQ(parser.importer.fieldDelimiter(), u";"_qs);
}

TEST(TWFlatFileImporterReading, UnreadableFilePresentsItsErrorAndStaysInvalid)
{
    QTemporaryDir folder;
    TWFlatFileImporter importer;
    int presented = 0;
    // The handler must be in place before the URL is set, because the file is read within that
    // call. The folder exists but the file does not.
    importer.presentError = [&presented](const foundation::Error &error) {
        ++presented;
        EXPECT_FALSE(error.isNull());
    };
    importer.setImportedFileURL(QUrl::fromLocalFile(folder.filePath(u"missing.txt"_qs)));
    EXPECT_EQ(presented, 1);
    EXPECT_TRUE(importer.fileIsInvalid());
}

TEST(TWFlatFileImporterReading, RTFAndHTMLGiveTheirPlainText)
{
    QTemporaryDir folder;
    const QString rtf = folder.filePath(u"table.rtf"_qs);
    QFile rtfFile(rtf);
    ASSERT_TRUE(rtfFile.open(QIODevice::WriteOnly));
    // The final \par leaves a line break at the end, which the trimmed() below removes before the
    // comparison.
    rtfFile.write("{\\rtf1\\ansi Title\\tab Author\\par Dune\\tab Herbert\\par}");
    rtfFile.close();
    foundation::Error error;
    EXPECT_EQ(TWFlatFileTextReader::plainTextOfFile(rtf, &error).value_or(QString()).trimmed(),
              u"Title\tAuthor\nDune\tHerbert"_qs);

    const QString html = folder.filePath(u"table.html"_qs);
    QFile htmlFile(html);
    ASSERT_TRUE(htmlFile.open(QIODevice::WriteOnly));
    // The image names a local file whose content must not reach the text; on Unix systems that
    // file has an entry for root.
    htmlFile.write("<html><body><p>Title,Author</p><p>Dune,Herbert</p><img src=\"file:///etc/passwd\"></body></html>");
    htmlFile.close();
    const QString text = TWFlatFileTextReader::plainTextOfFile(html, &error).value_or(QString());
    EXPECT_TRUE(text.startsWith(u"Title,Author\nDune,Herbert"_qs)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"root"_qs));
}

// The same rows saved by Python's csv module in three encodings read back as the same records.
TEST(TWFlatFileImporterReading, EncodingsFromPythonsCSVModuleReadAlike)
{
    const QString python = QStandardPaths::findExecutable(u"python3"_qs);
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir folder;
    // With -c, sys.argv[0] is "-c" itself, so the three paths start at index 1. Python's utf-16
    // codec writes a byte order mark, while utf-8 and cp1252 write none. In cp1252 the characters
    // Œ and € lie in the range that Latin-1 gives to control characters, so reading that file as
    // Latin-1 would fail the comparison.
    const QString script = uR"(
import csv, sys
rows = [["Title", "Author", "Notes"], ["Café crème", "Müller", "with, comma"], ["Œuvres", "Zoë", "€ 5"]]
for path, encoding in ((sys.argv[1], "utf-8"), (sys.argv[2], "utf-16"), (sys.argv[3], "cp1252")):
    with open(path, "w", newline="", encoding=encoding) as f:
        csv.writer(f, lineterminator="\n").writerows(rows)
)"_qs;
    const QStringList files{folder.filePath(u"utf8.csv"_qs), folder.filePath(u"utf16.csv"_qs),
                            folder.filePath(u"cp1252.csv"_qs)};
    QProcess process;
    process.start(python, QStringList{u"-c"_qs, script} + files);
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const QList<QStringList> expected{{u"Title"_qs, u"Author"_qs, u"Notes"_qs},
                                      {u"Café crème"_qs, u"Müller"_qs, u"with, comma"_qs},
                                      {u"Œuvres"_qs, u"Zoë"_qs, u"€ 5"_qs}};
    for (const QString &file : files) {
        // A new importer for each file keeps guesses made for one encoding from helping the next.
        TWFlatFileImporter importer;
        importer.setImportedFileURL(QUrl::fromLocalFile(file));
        ASSERT_FALSE(importer.fileIsInvalid()) << file.toStdString();
        importer.setNumberOfColumns(3);
        importer.scanner().setScanLocation(0);
        importer.setCharactersToBeSkipped();
        QList<QStringList> records;
        while (!importer.scanner().isAtEnd())
            records.append(importer.nextRecord());
        EXPECT_EQ(records, expected) << file.toStdString();
    }
}

} // namespace
