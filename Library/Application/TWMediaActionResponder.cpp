#include "TWMediaActionResponder.h"

#include "LibraryDocument.h"

TWMediaActionResponder::TWMediaActionResponder(LibraryDocument *libraryDocument, QObject *parent)
    : QObject(parent), m_libraryDocument(libraryDocument)
{
}

TWMediaActionResponder::~TWMediaActionResponder() = default;
