#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtGui/QColor>

// Fixtures for the extractor and thumbnailer tests: a library store written with the library model in the test's
// data folder, stub files, small images, and the programs run as separate processes.
namespace spotlight_fixtures {

// One item of the fixture store: its attributes, plus the related objects the programs read.
struct FixtureItem {
    QVariantMap attributes;                      // must hold "uuidString"
    QByteArray largeCover;                       // stored in a cover-image holder
    QString synopsisHTML;                        // stored as the user's synopsis
    QString borrowerFirstName, borrowerLastName; // a loan to a friend when either is set
};

// The store's path in the test's data folder.
QString storePath();
// Writes a fresh store holding the items (any earlier store and its log files are removed first).
void writeStore(const QList<FixtureItem> &items);
void removeStore();

// A binary property list stub.
void writeStub(const QString &path, const QVariantMap &dictionary);
QString temporaryFolder();

QByteArray pngData(const QColor &color, int width, int height);

struct ProgramRun {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};
ProgramRun runProgram(const QString &program, const QStringList &arguments);

// A canonical UUID for fixture items.
QString fixtureUUID(int n);

} // namespace spotlight_fixtures
