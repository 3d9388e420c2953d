#pragma once

#include "TWImportProgressPump.h"
#include "TWLibraryAbstractImporter.h"

#include <QtCore/QUrl>

class TWHUDProgressPanelWindowController;

// Merges another library database of this version (such as a database copy) into the open library: shelves,
// friends, header settings, saved sorts, hidden recommendations, creation reasons and items. What the open library
// already has is matched (by UUID, header identifier, or all values) and updated with undo; the rest is created.
// Main thread only.
class TWLibraryV3Importer : public TWLibraryAbstractImporter {
public:
    explicit TWLibraryV3Importer(LibraryDocument *document);
    ~TWLibraryV3Importer() override;

    // "Brambly Library Items.bramblylibrary3" on the user's Desktop.
    static QUrl defaultDataFileURL();
    static QString localizedAppVersionString() { return QStringLiteral("3"); }

    // The clock of the progress pump, replaceable for tests.
    void setPumpClock(TWImportProgressPump::Clock clock) { m_pump = TWImportProgressPump(std::move(clock)); }
    // Called at every pump, after the save; for tests.
    void setPumpObserver(std::function<void()> observer) { m_pumpObserver = std::move(observer); }

protected:
    bool rawImportError(foundation::Error *error) override;
    bool isLibraryOfThisVersion(const QUrl &url, foundation::Error *error) const override;

private:
    bool loadFromURL(const QUrl &url, foundation::Error *error);

    std::shared_ptr<TWHUDProgressPanelWindowController> m_progressWindowController;
    TWImportProgressPump m_pump;
    std::function<void()> m_pumpObserver;
};
