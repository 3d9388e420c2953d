/*
 * Tests how access to folders is asked for, remembered and regained between launches, and how a
 * database with its companion files is removed or moved. The access tests replace the access
 * check, the chooser and the taking up of grants with hooks on one object, so they run without a
 * dialog; one test leaves the chooser alone and drives the real one. The moving tests replace the
 * rename step, a static hook that has to be cleared after each test, and compare the folders'
 * whole contents before and after.
 */
#include "TWPermittedLocations.h"

#include "Error.h"
#include "StoreFiles.h"
#include "UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <pwd.h>
#include <unistd.h>

namespace {

// Stands in for a confined process: a place is accessible when it lies in a granted folder; choosing a place in
// the chooser grants it, as does taking up a remembered grant.
struct FakeConfinement {
    QSet<QString> granted;
    // Null and empty differ here: isNull() is what marks a cancelled chooser.
    QString answer; // relative to the root; null = cancel
    QString root;
    // One entry for each time the chooser was run, cancelled runs included, so its size is the
    // number of panels.
    QList<TWPermittedLocations::OpenPanelRequest> requests;

    // The slash in the prefix keeps the match to whole folder names: a grant for "Music" covers
    // "Music/Collection" but not "Musical".
    bool allows(const QString &path) const
    {
        for (const QString &place : granted)
            if (path == place || path.startsWith(place + QLatin1Char('/')))
                return true;
        return false;
    }

    // The hooks capture this object, so it has to stay where it is for as long as they are called.
    // Reading and writing are not told apart: the flag handed to the access test is ignored.
    void install(TWPermittedLocations &locations)
    {
        locations.setAccessTest([this](const QString &path, bool) { return allows(path); });
        locations.setOpenPanelRunner([this](const TWPermittedLocations::OpenPanelRequest &request) {
            requests.append(request);
            if (answer.isNull())
                return QString();
            const QString chosen = root + QLatin1Char('/') + answer;
            // Choosing grants the place before it is returned, so an access test made right
            // afterwards already sees it.
            granted.insert(chosen);
            return chosen;
        });
        locations.setAccessStarter([this](const QString &path) {
            granted.insert(path);
            return true;
        });
    }
};

class TWPermittedLocationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        root = temporary.filePath(QStringLiteral("places"));
        // The requested folder lies inside "Music", so a test can grant either the folder itself
        // or its parent; "Elsewhere" serves as a place that contains neither.
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Music/Collection")));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Elsewhere")));
        // The defaults get a file of their own in the temporary folder, so no run depends on the
        // settings of another.
        defaults = std::make_unique<foundation::UserDefaults>(temporary.filePath(QStringLiteral("defaults.conf")));
    }

    // A key that was not written gives an empty list, the same as a saved empty one.
    QStringList saved(const QString &key) const { return defaults->objectForKey(key).toStringList(); }

    // Declared first and so destroyed last, after the defaults whose file lies in it.
    QTemporaryDir temporary;
    QString root;
    std::unique_ptr<foundation::UserDefaults> defaults;
};

// One row of the table below: what is granted beforehand, what is asked for, what the user picks,
// and what must come back and be remembered.
struct RequestCase {
    const char *name;
    const char *alreadyGranted; // relative to the root; "" = nothing
    bool writeAccess;
    bool save;
    const char *answer; // nullptr = cancel
    // True when the requested folder itself can be used afterwards, which is not the same as the
    // user having picked something.
    bool expectedResult;
    int expectedPanels;
    QStringList expectedReadWrite; // relative to the root
    QStringList expectedReadOnly;
};

class TWPermittedLocationsRequestTest : public TWPermittedLocationsTest,
                                        public ::testing::WithParamInterface<RequestCase> {};

TEST_P(TWPermittedLocationsRequestTest, AnswersWithTheRequestedPlacesOwnAccess)
{
    const RequestCase &test = GetParam();
    TWPermittedLocations locations(*defaults);
    // A nullptr in the table becomes a null string and so a cancelled chooser.
    FakeConfinement confinement{{}, test.answer ? QString::fromUtf8(test.answer) : QString(), root};
    if (*test.alreadyGranted)
        confinement.granted.insert(root + QLatin1Char('/') + QString::fromUtf8(test.alreadyGranted));
    confinement.install(locations);

    const QString requested = root + QStringLiteral("/Music/Collection");
    EXPECT_EQ(
        locations.runModalSessionRequestingUserPermissionForPath(
            requested, true, test.writeAccess, QStringLiteral("Brambly Library is requesting access."), test.save),
        test.expectedResult);
    // Stops the test on a wrong count, so that first() below is not called on an empty list.
    ASSERT_EQ(confinement.requests.size(), test.expectedPanels);
    if (test.expectedPanels) {
        const auto &request = confinement.requests.first();
        EXPECT_EQ(request.startPath, requested);
        EXPECT_TRUE(request.choosesDirectories);
        EXPECT_EQ(request.message, QStringLiteral("Brambly Library is requesting access."));
        EXPECT_EQ(request.prompt, QStringLiteral("Confirm"));
    }
    // Turns the table's relative paths into full ones. The expected lists hold at most one path
    // each, so the unordered values of a set can be compared with them directly.
    const auto absolute = [this](const QStringList &relative) {
        QStringList paths;
        for (const QString &path : relative)
            paths.append(root + QLatin1Char('/') + path);
        return paths;
    };
    EXPECT_EQ(QStringList(locations.permittedReadWriteURLs().values()), absolute(test.expectedReadWrite));
    EXPECT_EQ(QStringList(locations.permittedReadOnlyURLs().values()), absolute(test.expectedReadOnly));
    // The defaults must agree with the sets in memory, so a grant is saved as part of the request
    // and needs no separate call.
    EXPECT_EQ(saved(TWPermittedLocations::readWriteDefaultsKey), absolute(test.expectedReadWrite));
    EXPECT_EQ(saved(TWPermittedLocations::readOnlyDefaultsKey), absolute(test.expectedReadOnly));
}

// With "Music" granted beforehand no panel appears and the answer is yes, so "Elsewhere" is not
// picked and nothing is recorded. Picking "Elsewhere" does grant that folder, but the request was
// for "Music/Collection", so the answer is no and the lists stay empty. In the last row the access
// counts for now, yet neither the sets nor the defaults keep it.
INSTANTIATE_TEST_SUITE_P(
    Requests, TWPermittedLocationsRequestTest,
    ::testing::Values(
        RequestCase{"InsideAGrantedFolderNeedsNoPanel", "Music", true, true, "Elsewhere", true, 0, {}, {}},
        RequestCase{"ConfirmedParentFolderIsRemembered", "", true, true, "Music", true, 1, {"Music"}, {}},
        RequestCase{
            "ReadOnlyGrantGoesToItsOwnList", "", false, true, "Music/Collection", true, 1, {}, {"Music/Collection"}},
        RequestCase{"UnrelatedFolderAnswersNoAndSavesNothing", "", true, true, "Elsewhere", false, 1, {}, {}},
        RequestCase{"CancelAnswersNo", "", true, true, nullptr, false, 1, {}, {}},
        RequestCase{"GrantNotToBeSavedIsNotRemembered", "", true, false, "Music", true, 1, {}, {}}),
    [](const ::testing::TestParamInfo<RequestCase> &info) { return std::string(info.param.name); });

TEST_F(TWPermittedLocationsTest, NextLaunchRegainsAGrantWithoutAPanel)
{
    const QString requested = root + QStringLiteral("/Music/Collection");
    {
        // The block ends the first launch, so only what reached the defaults is left for the
        // second.
        TWPermittedLocations firstLaunch(*defaults);
        FakeConfinement confinement{{}, QStringLiteral("Music"), root};
        confinement.install(firstLaunch);
        ASSERT_TRUE(firstLaunch.runModalSessionRequestingUserPermissionForPath(requested, true, true, QString()));
    }
    // A second object on the same settings file plays the restarted program.
    foundation::UserDefaults reopened(defaults->settingsFilePath());
    TWPermittedLocations nextLaunch(reopened);
    // Starts with no grants and would cancel any chooser, so a yes below can come only from the
    // remembered grant.
    FakeConfinement confinement{{}, QString(), root};
    confinement.install(nextLaunch);
    // Takes up "Music" through the access starter, which adds it to the granted places. The
    // request for "Music/Collection" then passes the access test without a panel.
    nextLaunch.loadPermittedURLsFromUserDefaults();
    EXPECT_EQ(nextLaunch.permittedReadWriteURLs(), QSet<QString>{root + QStringLiteral("/Music")});
    EXPECT_TRUE(nextLaunch.runModalSessionRequestingUserPermissionForPath(requested, true, true, QString()));
    EXPECT_TRUE(confinement.requests.isEmpty());
}

TEST_F(TWPermittedLocationsTest, DeletedOrForeignGrantsAreDroppedAndTheRestKept)
{
    const QString kept = root + QStringLiteral("/Music");
    const QString deleted = root + QStringLiteral("/Elsewhere");
    // Of these five entries one survives: the deleted folder, the relative path and the number are
    // dropped, and the repeated folder counts once.
    defaults->setObjectForKey(QVariantList{kept, deleted, QStringLiteral("relative/path"), 42, kept},
                              TWPermittedLocations::readWriteDefaultsKey);
    // A value of the wrong type must be read as no grants at all.
    defaults->setObjectForKey(QStringLiteral("not a list"), TWPermittedLocations::readOnlyDefaultsKey);
    ASSERT_TRUE(QDir(deleted).removeRecursively());

    // The native rules: the file system decides access, and a grant is taken up while its place exists.
    TWPermittedLocations locations(*defaults);
    locations.loadPermittedURLsFromUserDefaults();
    EXPECT_EQ(locations.permittedReadWriteURLs(), QSet<QString>{kept});
    EXPECT_TRUE(locations.permittedReadOnlyURLs().isEmpty());

    // Saving writes the sets as they are in memory, so the dropped entries leave the defaults as
    // well.
    locations._savePermittedURLs();
    EXPECT_EQ(saved(TWPermittedLocations::readWriteDefaultsKey), QStringList{kept});
    EXPECT_TRUE(saved(TWPermittedLocations::readOnlyDefaultsKey).isEmpty());
}

TEST_F(TWPermittedLocationsTest, AccessibleGrantThatLaterVanishesIsDroppedAtTheNextSave)
{
    TWPermittedLocations locations(*defaults);
    FakeConfinement confinement{{}, QStringLiteral("Elsewhere"), root};
    confinement.install(locations);
    // Asks without write access, so the grant goes to the read-only list.
    ASSERT_TRUE(locations.runModalSessionRequestingUserPermissionForPath(root + QStringLiteral("/Elsewhere"), true,
                                                                         false, QString()));
    ASSERT_EQ(saved(TWPermittedLocations::readOnlyDefaultsKey), QStringList{root + QStringLiteral("/Elsewhere")});
    confinement.granted.clear(); // no longer readable
    // Saving tests each remembered place again. With the grants cleared the test fails for
    // "Elsewhere", and the entry is left out.
    locations._savePermittedURLs();
    EXPECT_TRUE(saved(TWPermittedLocations::readOnlyDefaultsKey).isEmpty());
}

TEST_F(TWPermittedLocationsTest, ChooserIsAttachedToTheWindowAndStartsAtTheNearestFolder)
{
    TWPermittedLocations locations(*defaults);
    // Refusing every path forces the chooser to open. No runner is installed, so the real dialog
    // appears.
    locations.setAccessTest([](const QString &, bool) { return false; });
    QWidget window;
    window.show();
    QString title, directory, acceptLabel;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QFileDialog::Options options;
    Qt::WindowModality modality = Qt::NonModal;
    // The request below blocks in the dialog's own event loop, and this timer fires inside it. It
    // has to be started first, and the values are copied out because the dialog is finished by the
    // time they are checked.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        title = dialog->windowTitle();
        directory = dialog->directory().absolutePath();
        acceptLabel = dialog->labelText(QFileDialog::Accept);
        mode = dialog->fileMode();
        options = dialog->options();
        modality = dialog->windowModality();
        // Ends the blocking call; a dismissed dialog makes the request answer no.
        dialog->reject();
    });
    EXPECT_FALSE(locations.runModalSessionRequestingUserPermissionForPath(
        root + QStringLiteral("/Music/Not yet made"), true, true, QStringLiteral("Please confirm"), &window));
    EXPECT_EQ(title, QStringLiteral("Please confirm"));
    // "Not yet made" does not exist, so the dialog starts in "Music", the nearest folder above it
    // that does.
    EXPECT_EQ(directory, root + QStringLiteral("/Music"));
    EXPECT_EQ(acceptLabel, QStringLiteral("Confirm"));
    EXPECT_EQ(mode, QFileDialog::Directory);
    EXPECT_TRUE(options.testFlag(QFileDialog::ReadOnly)) << "no folder creation";
    EXPECT_TRUE(options.testFlag(QFileDialog::ShowDirsOnly));
    // Follows from passing the window as the last argument: the dialog blocks that window and not
    // the whole application.
    EXPECT_EQ(modality, Qt::WindowModal);
}

TEST_F(TWPermittedLocationsTest, RemovingADatabaseToleratesMissingCompanionFiles)
{
    const QString store = root + QStringLiteral("/Library.sqlite");
    // A database in write-ahead mode keeps its log and shared memory beside it, under the same
    // name with these endings.
    const QStringList files{store, store + QStringLiteral("-wal"), store + QStringLiteral("-shm")};
    for (const QString &path : files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(TWPermittedLocations::removeDatabaseAtURL(store));
    for (const QString &path : files)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    // The files are gone after the first call, so this one finds none of the three. An empty path
    // is different and counts as a failure.
    EXPECT_TRUE(TWPermittedLocations::removeDatabaseAtURL(store)) << "nothing left to remove is no failure";
    EXPECT_FALSE(TWPermittedLocations::removeDatabaseAtURL(QString()));
}

TEST(TWPermittedLocationsPathTest, LibraryResourcesOutsideTheContainerAreUnderTheRealHome)
{
    // Read from the user database, which does not follow the HOME variable as QDir::homePath()
    // does.
    const QString realHome = QString::fromLocal8Bit(::getpwuid(::getuid())->pw_dir);
    // With both homes equal, the comparisons below could not tell which one was used.
    ASSERT_NE(realHome, QDir::homePath()) << "the tests run with a temporary HOME";
    // The first part of the path decides the place: three known names map to folders of their own,
    // and others stay under "Library". "Application Supportive" begins like a known name but is
    // not one, so the match has to cover the whole part.
    const struct {
        const char *relative;
        QString expected;
    } cases[] = {
        {"Application Support/Brambly Library 2", realHome + "/.local/share/Brambly Library 2"},
        {"Caches/com.example", realHome + "/.cache/com.example"},
        {"Preferences/com.example.plist", realHome + "/.config/com.example.plist"},
        {"Logs/DiagnosticReports", realHome + "/Library/Logs/DiagnosticReports"},
        {"Application Supportive", realHome + "/Library/Application Supportive"},
    };
    for (const auto &test : cases)
        EXPECT_EQ(TWPermittedLocations::absolutePathToLibraryResourceOutsideContainer(QString::fromUtf8(test.relative)),
                  test.expected)
            << test.relative;
}

// The files of a store with its log and shared memory, each with its own contents.
QMap<QString, QByteArray> makeStoreAt(const QString &path)
{
    QMap<QString, QByteArray> contents;
    const QStringList paths = coredata::StoreFiles::constituentPaths(path);
    // Takes the first three paths of the store.
    for (qsizetype i = 0; i < 3; ++i) {
        QFile file(paths[i]);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Size and filling differ from file to file: 4102 bytes with "a", 8198 with "b", 12294
        // with "c". A shortened copy or two swapped files would therefore show up when contents
        // are compared.
        const QByteArray bytes =
            QByteArray("file ") + QByteArray::number(i) + QByteArray(4096 * (i + 1), char('a' + i));
        file.write(bytes);
        // Keyed by the bare file name, so a listing from another folder can be compared with it
        // directly.
        contents.insert(QFileInfo(paths[i]).fileName(), bytes);
    }
    return contents;
}

QMap<QString, QByteArray> storeFilesIn(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    // Hidden files are included, so a temporary file left behind under a dotted name is found too.
    // Folders are not listed.
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(info.filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        contents.insert(info.fileName(), file.readAll());
    }
    return contents;
}

// Moving a database aside into a folder on another file system, where rename(2) fails with EXDEV.
class MoveDatabaseAcrossFileSystemsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(library()));
        ASSERT_TRUE(QDir().mkpath(aside()));
        // Kept as the reference for every comparison: after a move it must match the new folder,
        // after a failed one the old folder.
        original = makeStoreAt(library() + QStringLiteral("/Library.sqlite"));
    }
    // The renamer is static and would carry over into later tests; the last test here depends on
    // none being set.
    void TearDown() override { TWPermittedLocations::setFileRenamer({}); }

    QString library() const { return temporary.filePath(QStringLiteral("library")); }
    QString aside() const { return temporary.filePath(QStringLiteral("aside")); }
    bool move(foundation::Error *error)
    {
        return TWPermittedLocations::moveDatabaseAtURL(library() + QStringLiteral("/Library.sqlite"),
                                                       aside() + QStringLiteral("/Library.sqlite"), error);
    }

    QTemporaryDir temporary;
    QMap<QString, QByteArray> original;
    QStringList renameAttempts;
};

TEST_F(MoveDatabaseAcrossFileSystemsTest, FilesAreCopiedWholeAndTheOriginalsRemovedWhenRenameCannotCross)
{
    // The renamer answers as rename(2) does through errno: 0 for success, otherwise the error
    // code. Returning EXDEV for each file pretends that the two folders lie on different file
    // systems.
    TWPermittedLocations::setFileRenamer([this](const QString &from, const QString &) {
        renameAttempts.append(QFileInfo(from).fileName());
        return EXDEV;
    });
    foundation::Error error;
    ASSERT_TRUE(move(&error)) << error.debugDescription().toStdString();
    EXPECT_EQ(storeFilesIn(aside()), original);
    EXPECT_TRUE(storeFilesIn(library()).isEmpty());
    // The database last.
    EXPECT_EQ(renameAttempts, (QStringList{QStringLiteral("Library.sqlite-shm"), QStringLiteral("Library.sqlite-wal"),
                                           QStringLiteral("Library.sqlite")}));
}

TEST_F(MoveDatabaseAcrossFileSystemsTest, AFailedCopyLeavesTheStoreWhereItWasAndNothingBehindInTheNewPlace)
{
    // The database's copy fails: something is in its way by the time it is copied.
    TWPermittedLocations::setFileRenamer([](const QString &, const QString &to) {
        // The companions end in "-shm" and "-wal" and pass by. When the turn comes to the
        // database, a folder is put at its target, so no file can be written under that name.
        if (to.endsWith(u".sqlite"))
            QDir().mkpath(to);
        return EXDEV;
    });
    foundation::Error error;
    EXPECT_FALSE(move(&error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(storeFilesIn(library()), original);
    // The companions come before the database, so copies of them may already exist when it fails,
    // and they have to be cleared away. The folder planted by the renamer does not count, since
    // only files are listed.
    EXPECT_TRUE(storeFilesIn(aside()).isEmpty());
}

TEST_F(MoveDatabaseAcrossFileSystemsTest, OtherRenameFailuresPutBackWhatWasMoved)
{
    TWPermittedLocations::setFileRenamer([](const QString &from, const QString &to) {
        // Refuses the database alone. The companions are really renamed, and their way back works
        // too, because neither direction has a source ending in ".sqlite".
        if (from.endsWith(u".sqlite"))
            return EACCES;
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0 : errno;
    });
    foundation::Error error;
    EXPECT_FALSE(move(&error));
    // The code of the failed rename reaches the caller unchanged; unlike EXDEV it does not lead to
    // copying.
    EXPECT_EQ(error.code(), EACCES);
    EXPECT_EQ(storeFilesIn(library()), original);
    EXPECT_TRUE(storeFilesIn(aside()).isEmpty());
}

// Both folders lie in the same temporary folder and no renamer is set, so the plain path is taken.
TEST_F(MoveDatabaseAcrossFileSystemsTest, WithinOneFileSystemFilesAreRenamed)
{
    foundation::Error error;
    ASSERT_TRUE(move(&error)) << error.debugDescription().toStdString();
    EXPECT_EQ(storeFilesIn(aside()), original);
    EXPECT_TRUE(storeFilesIn(library()).isEmpty());
}

} // namespace
