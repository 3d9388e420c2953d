/*
 * Runs the thumbnailer as a separate process and checks which cover it draws, at what size, and
 * what it does when there is nothing to draw. Every possible source has a colour of its own, so
 * the pixel at the centre of the result tells where the image came from. The fixture writes a
 * store and a matching stub before each test, and a test then replaces or removes the part it is
 * about. Two further tests check the preview's text in this process and the files that register
 * the stub type with the desktop.
 */
#include "GenerateThumbnailForURL.h"
#include "JPEG2000Codec.h"
#include "SpotlightFixtures.h"
#include "TWQuickLookViewController.h"
#include "TWSpotlightStubDictionary.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <gtest/gtest.h>

using namespace spotlight_fixtures;

namespace {

// The build passes in the path of the program, so no installed copy is picked up by accident.
const QString thumbnailer = QStringLiteral(BRAMBLY_THUMBNAILER_PATH);

QString pathIn(const QString &name)
{
    return QDir(temporaryFolder()).filePath(name);
}

QByteArray jp2Data(const QColor &color, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return JPEG2000Codec::write(image, 0.8);
}

// The colour at the thumbnail's centre, and its size, or a null image when no file was written.
QImage thumbnail(const QString &stub, int size, ProgramRun *run = nullptr)
{
    // The output name is the same for each call, so the old file must go first. Otherwise a run
    // that writes nothing would seem to return the previous image.
    const QString out = pathIn("out.png");
    QFile::remove(out);
    const ProgramRun result = runProgram(thumbnailer, {"-s", QString::number(size), stub, out});
    if (run)
        *run = result;
    // Loading a file that doesn't exist gives a null image, which is how the tests notice that
    // nothing was written.
    return QImage(out);
}

bool near(const QColor &a, const QColor &b)
{
    // Each channel may be off by up to 15, which leaves room for lossy compression and scaling.
    // The colours used here differ by 255 in at least one channel, so they can't be mistaken for
    // one another.
    return qAbs(a.red() - b.red()) < 16 && qAbs(a.green() - b.green()) < 16 && qAbs(a.blue() - b.blue()) < 16;
}

struct Thumbnailer : ::testing::Test {
    // The stored item: a red full cover and a green tiny cover; its stub carries a yellow tiny cover.
    QString itemStub = pathIn(fixtureUUID(1) + ".brambly3medium");

    void SetUp() override
    {
        // The stored covers are 40 x 60 and 400 x 600, both in portrait format, so the small one
        // would have to be enlarged to fill a large thumbnail.
        writeStore({{{{"uuidString", fixtureUUID(1)},
                      {"title", "Dune"},
                      {"coverImageTinyImageData", pngData(Qt::green, 40, 60)}},
                     pngData(Qt::red, 400, 600)}});
        writeStub(itemStub, {{TWQuickLookUUIDStringKey, fixtureUUID(1)},
                             {TWQuickLookTitleStringKey, "Dune"},
                             {TWQuickLookTinyCoverImageDataKey, jp2Data(Qt::yellow, 40, 60)}});
    }
};

TEST_F(Thumbnailer, DraggedOutStubUsesItsOwnCoverWithoutTheStore)
{
    const QString stub = pathIn("dragged.brambly3medium");
    // Twice the shape of the item's covers would prove nothing, so this one is landscape: 512 x
    // 341 scaled to fit 128 gives a width of 128 and a height of about 85.
    writeStub(stub, {{TWQuickLookUUIDStringKey, fixtureUUID(1)},
                     {TWQuickLookCoverImageDataKey, jp2Data(Qt::blue, 512, 341)}});
    // A store that cannot be read at all: the stub's cover must not need it.
    QFile store(storePath());
    // Overwrites the store from SetUp. Had the program needed the database, the run would not have
    // ended with the blue cover.
    ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
    store.write("not a database");
    store.close();
    ProgramRun run;
    const QImage image = thumbnail(stub, 128, &run);
    ASSERT_FALSE(image.isNull()) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_LE(qMax(image.width(), image.height()), 128);
    EXPECT_EQ(image.width(), 128);
    EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 2), Qt::blue));
}

TEST_F(Thumbnailer, SmallSizesUseTheStoredTinyCoverLargerOnesTheFullCover)
{
    const struct {
        int size;
        // 128 still belongs to the small sizes, and 129 is the first that takes the full cover.
        QColor expected;
    } cases[] = {{128, Qt::green}, {64, Qt::green}, {129, Qt::red}, {256, Qt::red}};
    for (const auto &c : cases) {
        ProgramRun run;
        const QImage image = thumbnail(itemStub, c.size, &run);
        ASSERT_FALSE(image.isNull()) << c.size << run.standardError.toStdString();
        EXPECT_LE(qMax(image.width(), image.height()), c.size);
        EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 2), c.expected)) << c.size;
    }
}

TEST_F(Thumbnailer, ItemWithoutTinyCoverUsesTheFullCoverAtSmallSizes)
{
    // The new store has no tiny cover, while the stub still carries its yellow one. Red shows that
    // the stored full cover is preferred to the stub's tiny cover.
    writeStore({{{{"uuidString", fixtureUUID(1)}}, pngData(Qt::red, 400, 600)}});
    const QImage image = thumbnail(itemStub, 64);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(image.pixelColor(image.width() / 2, image.height() / 2), Qt::red));
}

TEST_F(Thumbnailer, UnreachableStoreFallsBackToTheStubsTinyCover)
{
    // Without a store, the yellow cover in the stub is the one source left.
    removeStore();
    const QImage image = thumbnail(itemStub, 256);
    ASSERT_FALSE(image.isNull());
    // 40 x 60 already fits into 256 and keeps its size, which makes (20, 30) the centre checked
    // below.
    EXPECT_EQ(image.size(), QSize(40, 60)) << "never enlarged";
    EXPECT_TRUE(near(image.pixelColor(20, 30), Qt::yellow));

    // A store that cannot be opened counts the same.
    QFile store(storePath());
    // This time the file exists but is filled with plain text, so the failure comes from opening
    // it and not from looking for it.
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(QByteArray(4096, 'x'));
    store.close();
    const QImage fallback = thumbnail(itemStub, 256);
    ASSERT_FALSE(fallback.isNull());
    EXPECT_TRUE(near(fallback.pixelColor(20, 30), Qt::yellow));
}

TEST_F(Thumbnailer, NoImageExitsNonZeroAndWritesNothing)
{
    // Neither the name nor the content gives a UUID, and there is no cover, so no source is left
    // to try.
    const QString stub = pathIn("bare.brambly3medium");
    writeStub(stub, {{TWQuickLookTitleStringKey, "Nothing to show"}});
    ProgramRun run;
    EXPECT_TRUE(thumbnail(stub, 128, &run).isNull());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_FALSE(QFile::exists(pathIn("out.png")));
}

TEST_F(Thumbnailer, UnknownItemAbandonsTheRequest)
{
    const QString stub = pathIn("unknown.brambly3medium");
    // The store can be read but doesn't know this UUID. Unlike with an unreachable store, the
    // stub's tiny cover must not be used then.
    writeStub(stub, {{TWQuickLookUUIDStringKey, fixtureUUID(9)},
                     {TWQuickLookTinyCoverImageDataKey, jp2Data(Qt::yellow, 4, 4)}});
    ProgramRun run;
    EXPECT_TRUE(thumbnail(stub, 128, &run).isNull());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.standardError.contains("Couldn't find uuid " + fixtureUUID(9).toUtf8() + " in database"));
}

TEST_F(Thumbnailer, DamagedStubsAndImagesEndWithoutACrashOrAFile)
{
    // A PNG header claiming 100000 x 100000 pixels.
    QByteArray hugePNG = pngData(Qt::red, 1, 1);
    // A PNG holds its width and height as two 4-byte numbers from byte 16 on, highest byte first;
    // hex 000186A0 is 100000.
    hugePNG.replace(16, 8, QByteArray::fromHex("000186A0000186A0"));
    const QString stubWithHugeImage = pathIn("huge.brambly3medium");
    writeStub(stubWithHugeImage, {{TWQuickLookCoverImageDataKey, hugePNG}});
    const QString stubWithGarbage = pathIn("garbage.brambly3medium");
    // The length 12 is given because the bytes begin with zeros, at which a plain C string would
    // end.
    writeStub(stubWithGarbage, {{TWQuickLookCoverImageDataKey,
                                 QByteArray("\x00\x00\x00\x0cjP  \r\n\x87\n", 12) + QByteArray(100, 'x')}});
    const QString truncated = pathIn("truncated.brambly3medium");
    {
        // The block closes the file, and so writes out its bytes, before the program reads it.
        QFile file(truncated);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bplist00\xd1\x01\x02");
    }
    for (const QString &stub : {stubWithHugeImage, stubWithGarbage, truncated}) {
        ProgramRun run;
        EXPECT_TRUE(thumbnail(stub, 128, &run).isNull()) << stub.toStdString();
        // Must be exactly 1, since runProgram returns -2 for a crash and -1 for a timeout.
        EXPECT_EQ(run.exitCode, 1) << stub.toStdString() << run.standardError.toStdString();
        EXPECT_FALSE(QFile::exists(pathIn("out.png")));
    }
}

TEST_F(Thumbnailer, PreviewCardCarriesTheTitle)
{
    const QString out = pathIn("card.png");
    ProgramRun run = runProgram(thumbnailer, {"--preview", itemStub, out});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    QImage card(out);
    ASSERT_FALSE(card.isNull());
    EXPECT_EQ(card.size(), QSize(TWQuickLookViewController::cardWidth, TWQuickLookViewController::cardHeight));
    // The title is read from the text stored in the PNG, so the test doesn't have to recognise
    // letters in the picture.
    EXPECT_EQ(card.text("Title"), "Dune");
    // The stored full cover is shown.
    EXPECT_TRUE(near(card.pixelColor(130, TWQuickLookViewController::cardHeight / 2), Qt::red));

    const QString untitled = pathIn("untitled.brambly3medium");
    // A stub that can be read but has no title still gives a card, with an empty title.
    writeStub(untitled, {{TWQuickLookCreatorsStringKey, "Ann"}});
    // Removes the first card, whose title would otherwise be read again if the second run wrote
    // nothing.
    QFile::remove(out);
    run = runProgram(thumbnailer, {"--preview", untitled, out});
    ASSERT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(QImage(out).text("Title"), "");
}

TEST_F(Thumbnailer, UnreadableStubAbandonsThePreview)
{
    const QString stub = pathIn("unreadable.brambly3medium");
    QFile file(stub);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Not a property list, so unlike the untitled stub above it can't be read at all, and no card
    // may be written.
    file.write("garbage");
    file.close();
    const QString out = pathIn("card.png");
    QFile::remove(out);
    const ProgramRun run = runProgram(thumbnailer, {"--preview", stub, out});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.standardError.contains("Could not load metadata"));
    EXPECT_FALSE(QFile::exists(out));
}

TEST(TWQuickLookViewController, CreatorsShareOneLineUnderTheTitle)
{
    TWQuickLookViewController controller;
    // The creators come separated by a line break, as they are stored, and the description
    // contains angle brackets that must appear as text and not as markup.
    controller.setTexts("Dune", "Frank Herbert\nBrian Herbert", "A <desert> planet.");
    const QString html = controller.descriptionHTML();
    EXPECT_TRUE(html.contains("Frank Herbert, Brian Herbert"));
    // Checking the size and the title in one string ties the size to the title itself and not to
    // some other text on the card.
    EXPECT_TRUE(html.contains("font-size:24pt\">Dune<"));
    EXPECT_TRUE(html.contains("A &lt;desert&gt; planet."));
    // indexOf gives -1 for text that isn't found, which would satisfy this comparison; the checks
    // above make sure that both names are present.
    EXPECT_LT(html.indexOf("Dune"), html.indexOf("Frank Herbert"));
}

TEST(StubType, MimeDatabaseAndThumbnailerEntryNameOurType)
{
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty() ||
        QStandardPaths::findExecutable("update-mime-database").isEmpty())
        GTEST_SKIP() << "xdg-utils and shared-mime-info are installed by the setup script";
    QTemporaryDir dataHome;
    // update-mime-database expects the type descriptions in a packages folder below the mime
    // folder it is given.
    const QString packages = dataHome.filePath("mime/packages");
    ASSERT_TRUE(QDir().mkpath(packages));
    const QString resources = QStringLiteral(BRAMBLY_RESOURCES_SOURCE_DIR) + "/freedesktop/";
    ASSERT_TRUE(QFile::copy(resources + "com.bramblykestrane.brambly3medium.xml",
                            packages + "/com.bramblykestrane.brambly3medium.xml"));
    // Has to run before the query, which relies on the database built here from the copied
    // description.
    ASSERT_EQ(QProcess::execute("update-mime-database", {dataHome.filePath("mime")}), 0);
    const QString stub = pathIn(fixtureUUID(1) + ".brambly3medium");
    writeStub(stub, {{TWQuickLookTitleStringKey, "Dune"}});
    QProcess query;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Both variables point at the temporary folder, so the description from the source tree is
    // used and the user's own data folder stays out of it. The system folder is added for the
    // common types.
    environment.insert("XDG_DATA_HOME", dataHome.path());
    environment.insert("XDG_DATA_DIRS", dataHome.path() + ":/usr/share");
    query.setProcessEnvironment(environment);
    query.start("xdg-mime", {"query", "filetype", stub});
    ASSERT_TRUE(query.waitForFinished(30000));
    // xdg-mime ends its answer with a line break, which is trimmed before comparing.
    EXPECT_EQ(QString::fromUtf8(query.readAllStandardOutput()).trimmed(), "application/x-brambly3medium");

    QFile entry(resources + "brambly-library.thumbnailer");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.startsWith("[Thumbnailer Entry]\n"));
    // The line breaks at both ends make this match a whole line, so a longer or commented-out
    // entry doesn't pass.
    EXPECT_TRUE(text.contains("\nTryExec=brambly-thumbnailer\n"));
    // The desktop replaces %s with the size, %i with the input file and %o with the output file,
    // the same order in which thumbnail() passes its arguments.
    EXPECT_TRUE(text.contains("\nExec=brambly-thumbnailer -s %s %i %o\n"));
    EXPECT_TRUE(text.contains("\nMimeType=application/x-brambly3medium;\n"));
}

} // namespace
