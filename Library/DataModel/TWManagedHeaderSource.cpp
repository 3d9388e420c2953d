/*
 * Keeps two strings of a persistent object, a header's identifier and the identifier of its child
 * arrangement, as attributes read and written by key. The accessors hold no copy of their own, so
 * a change made by key shows up in the getters at once.
 */
#include "TWManagedHeaderSource.h"

namespace {
const QString headerIdentifierKey = QStringLiteral("headerIdentifier");
const QString arrangementKey = QStringLiteral("childSourceArrangementIdentifier");
} // namespace

const TWLibraryDocumentManagedObjectClass &TWManagedHeaderSource::classObject()
{
    // Built on the first call and kept for the program's life, so the parent's class object exists
    // by the time its address is taken.
    static const TWLibraryDocumentManagedObjectClass headerClass(QStringLiteral("TWManagedHeaderSource"),
                                                                 &TWLibraryDocumentManagedObject::classObject(),
                                                                 QStringLiteral("HeaderSource"));
    return headerClass;
}

QString TWManagedHeaderSource::headerIdentifier() const
{
    return valueForKey(headerIdentifierKey).toString();
}

void TWManagedHeaderSource::setHeaderIdentifier(const QString &identifier)
{
    setValueForKey(identifier, headerIdentifierKey);
}

QString TWManagedHeaderSource::childSourceArrangementIdentifier() const
{
    return valueForKey(arrangementKey).toString();
}

void TWManagedHeaderSource::setChildSourceArrangementIdentifier(const QString &identifier)
{
    setValueForKey(identifier, arrangementKey);
}
