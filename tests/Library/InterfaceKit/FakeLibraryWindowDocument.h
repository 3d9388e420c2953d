#pragma once

#include "TWLibraryWindowDocument.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

// A library document as the window's views see it, counting what they ask of it.
class FakeLibraryWindowDocument : public QObject, public TWLibraryWindowDocument {
public:
    QStringList dragTypes{QStringLiteral("public.vcard"), QStringLiteral("public.url")};
    int startTrackingCount = 0;
    int stopTrackingCount = 0;
    int forceEndEditingCount = 0;

    QStringList libraryDocumentDragTypes() const override { return dragTypes; }
    void rootSourceStartTrackingDrag(const QDropEvent &) override { ++startTrackingCount; }
    void rootSourceStopTrackingDrag() override { ++stopTrackingCount; }
    void displayedSourceForceEndEditing() override { ++forceEndEditingCount; }
};
