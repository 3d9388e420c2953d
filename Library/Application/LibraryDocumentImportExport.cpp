// The main menu's import and export commands that the library document takes.

#include "LibraryDocument.h"

#include "TWAllOwnedItemsShelfSourceViewController.h"
#include "TWExportSheetWindowController.h"
#include "TWLibrary15Exporter.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryV1Importer.h"
#include "TWLibraryV2Importer.h"
#include "TWLibraryV3Importer.h"
#include "TWRootSource.h"

namespace {

// The importer keeps itself alive while its open panel shows and its run is queued.
template <class Importer> void promptForFileAndImport(LibraryDocument *document)
{
    // The three import commands share this route and differ only in the importer class they name,
    // so what a version needs of its own belongs in that class.
    TWLibraryAbstractImporter::importerWithLibraryDocument<Importer>(document)->promptForFileAndImport();
}

} // namespace

void LibraryDocument::importFromVersion1(QObject *)
{
    promptForFileAndImport<TWLibraryV1Importer>(this);
}

void LibraryDocument::importFromVersion2(QObject *)
{
    promptForFileAndImport<TWLibraryV2Importer>(this);
}

void LibraryDocument::importFromVersion3(QObject *)
{
    promptForFileAndImport<TWLibraryV3Importer>(this);
}

void LibraryDocument::exportToApplication(QObject *)
{
    TWExportSheetWindowController::newRunningModalSheetForLibraryDocument(this);
}

void LibraryDocument::exportToLibrary1_5(QObject *)
{
    TWLibrary15Exporter::exportToLibrary15FromLibraryDocument(this);
}

// The export is run by the view controller of the shelf with all owned items, so the command walks
// down to it from the root source. Each step of the way can be null, for instance when the
// document has no root source, and the command then does nothing.
void LibraryDocument::exportToLibrary3(QObject *)
{
    if (TWRootSource *root = rootSource())
        if (TWLibraryHeaderSource *header = root->libraryHeaderSource())
            if (TWAllOwnedItemsShelfSourceViewController *allOwnedItems = header->allOwnedItemsSource())
                allOwnedItems->startExportToLibrary3();
}
