/*
 * Builds the inputs that the tests hand to the store reader and the programs: a library store on
 * disk, stub files, small PNG images and UUIDs. writeStore clears the old store, loads the current
 * model from the bundle and turns each item into a medium with its related objects, which a single
 * save commits together. runProgram starts a program as its own process and returns its exit code
 * and output. The store has one fixed path per data folder, so tests sharing that folder must not
 * run at the same time.
 */
#include "SpotlightFixtures.h"

#include "Bundle.h"
#include "Error.h"
#include "KeyValueCoding.h"
#include "LibraryDataFileLocation.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ModelVersions.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "PropertyListSerialization.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <gtest/gtest.h>

namespace spotlight_fixtures {

QString storePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(productName + QLatin1Char('/') + userLibrarySQLFileName);
}

void removeStore()
{
    // SQLite keeps its log, shared memory and journal beside the database under these suffixes. A
    // leftover log could be taken for part of the next store, so they go together; a file that
    // isn't there is simply skipped.
    for (const QString suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(storePath() + suffix);
}

void writeStore(const QList<FixtureItem> &items)
{
    removeStore();
    QDir().mkpath(QFileInfo(storePath()).absolutePath());
    foundation::Error error;
    const auto versions = coredata::ModelVersions::loadFromFolder(
        QDir(foundation::Bundle::main().resourcePath()).filePath(QStringLiteral("Models/Library")), &error);
    // A failed ASSERT returns from writeStore alone: the test is marked as failed, but its body
    // goes on after the call.
    ASSERT_TRUE(versions) << error.debugDescription().toStdString();
    auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(versions->currentModel());
    ASSERT_TRUE(coordinator->addPersistentStore(coredata::SQLiteStoreType, storePath(), {}, &error))
        << error.debugDescription().toStdString();
    {
        // The block releases the context before the coordinator, which itself goes when the
        // function returns, so nothing here holds the store open once a test starts reading.
        auto context = std::make_shared<coredata::ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        for (const FixtureItem &item : items) {
            auto medium = context->insertNewObjectForEntityForName(QStringLiteral("PhysicalMedium"));
            for (auto it = item.attributes.cbegin(); it != item.attributes.cend(); ++it)
                medium->setValueForKey(it.value(), it.key());
            if (!item.largeCover.isEmpty()) {
                auto holder = context->insertNewObjectForEntityForName(QStringLiteral("CoverImageDataHolder"));
                holder->setValueForKey(item.largeCover, QStringLiteral("compressedImageData"));
                medium->setValueForKey(foundation::objectValue(holder), QStringLiteral("coverImageDataHolder"));
            }
            // Null means no synopsis, while an empty but non-null string still creates one. The
            // cover and the borrower's names are tested for emptiness instead.
            if (!item.synopsisHTML.isNull()) {
                auto synopsis = context->insertNewObjectForEntityForName(QStringLiteral("UserSynopsis"));
                synopsis->setValueForKey(item.synopsisHTML, QStringLiteral("htmlString"));
                medium->setValueForKey(foundation::objectValue(synopsis), QStringLiteral("userSynopsis"));
            }
            if (!item.borrowerFirstName.isEmpty() || !item.borrowerLastName.isEmpty()) {
                auto friendObject = context->insertNewObjectForEntityForName(QStringLiteral("Friend"));
                friendObject->setValueForKey(item.borrowerFirstName, QStringLiteral("firstName"));
                friendObject->setValueForKey(item.borrowerLastName, QStringLiteral("lastName"));
                auto loan = context->insertNewObjectForEntityForName(QStringLiteral("Loan"));
                loan->setValueForKey(foundation::objectValue(friendObject), QStringLiteral("borrower"));
                medium->setValueForKey(foundation::objectValue(loan), QStringLiteral("loan"));
            }
        }
        ASSERT_TRUE(context->save(&error)) << error.debugDescription().toStdString();
    }
}

void writeStub(const QString &path, const QVariantMap &dictionary)
{
    const QByteArray data =
        foundation::PropertyListSerialization::dataWithPropertyList(dictionary, foundation::PropertyListFormat::Binary);
    ASSERT_FALSE(data.isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QString temporaryFolder()
{
    // Static, so the tests of one process share the folder and it is deleted when the process
    // ends; a file written under the same name replaces the earlier one.
    static QTemporaryDir folder;
    return folder.path();
}

QByteArray pngData(const QColor &color, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

ProgramRun runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    ProgramRun run;
    // Also false when the program could not be started. Both that and a timeout after 60 seconds
    // leave exitCode at its initial -1.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash is reported as -2, which keeps it apart from the exit code 1 that tests expect for
    // an ordinary failure.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}

QString fixtureUUID(int n)
{
    // Pads the number with zeros to 12 decimal digits, so 7 gives an ending of 000000000007.
    return QStringLiteral("0E1F2A3B-4C5D-4E6F-8A9B-%1").arg(n, 12, 10, QLatin1Char('0'));
}

} // namespace spotlight_fixtures
