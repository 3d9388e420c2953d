/*
 * Puts collections of the mirror into the document's iTunes library store and derives their
 * scripting name from the stored media type.
 */
#include "TWManagedITunesCollection.h"

#include "LibraryDocumentInterface.h"

#include <QtCore/QHash>

const TWManagedPhysicalMediumClass &TWManagedITunesCollection::classObject()
{
    static const TWManagedPhysicalMediumClass collectionClass(QStringLiteral("TWManagedITunesCollection"),
                                                              &TWManagedPhysicalMedium::classObject(),
                                                              QStringLiteral("ITunesCollection"));
    return collectionClass;
}

coredata::PersistentStore *TWManagedITunesCollection::preferredPersistentStore() const
{
    LibraryDocumentInterface *document = libraryDocument();
    // Null while the object belongs to no document.
    return document ? document->iTunesLibraryStore() : nullptr;
}

QString TWManagedITunesCollection::className() const
{
    // Keyed by the stored type, not by the class, since one class serves all four kinds:
    // "iTunesAlbum" gives "iTunes music".
    static const QHash<QString, QString> namesByType{
        {QStringLiteral("iTunesAudiobook"), QStringLiteral("iTunes audiobook")},
        {QStringLiteral("iTunesMovie"), QStringLiteral("iTunes movie")},
        {QStringLiteral("iTunesAlbum"), QStringLiteral("iTunes music")},
        {QStringLiteral("iTunesShow"), QStringLiteral("iTunes show")},
    };
    // An empty or unlisted type still gets a usable name.
    return namesByType.value(type(), QStringLiteral("iTunes medium"));
}
