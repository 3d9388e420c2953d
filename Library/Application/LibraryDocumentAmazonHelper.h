#pragma once

#include "LibraryDocumentAmazonHelperInterface.h"
#include "LibraryDocumentHelper.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QComboBox;
class QMessageBox;
class TWManagedAbstractMedium;
class TWUpdateMediumOperation;

namespace coredata {
class ManagedObject;
}
namespace foundation {
class OperationQueue;
} // namespace foundation

// The document's helper for online lookups: it owns the one queue every lookup of the document runs on (two at a
// time) and holds a pending-work token while that queue is busy, keeps the default marketplace country, fills
// country menus, schedules refreshes and overwrites of existing items, and asks the user, one item at a time, for a
// media type when an item's store product group maps to none. Created first of the document's helpers and kept
// for the document's life. Main thread, except the queue's count observer, which runs on the queue's threads.
class LibraryDocumentAmazonHelper : public LibraryDocumentHelper, public LibraryDocumentAmazonHelperInterface {
    Q_OBJECT
public:
    static constexpr int maximumConcurrentLookups = 2;
    static inline const QString TWAmazonCountryCodeDefaultsKey = QStringLiteral("TWAmazonCountryCode");

    explicit LibraryDocumentAmazonHelper(LibraryDocument *libraryDocument = nullptr);
    ~LibraryDocumentAmazonHelper() override;

    // Cancels every queued and running lookup, then clears the back-reference.
    void invalidate() override;

    foundation::OperationQueue &lookupOperationQueue() const override { return *m_lookupOperationQueue; }

    // Always one of the available marketplaces; stored in the user defaults.
    QString defaultCountryCode() const override { return m_defaultCountryCode; }
    // Any code that is no available marketplace, empty included, becomes "us".
    void setDefaultCountryCode(const QString &countryCode);
    // The locale's country in lower case when it has a marketplace, else "us".
    static QString bestGuessLocalAmazonISOCountryCode();
    // One item per marketplace (name, flag, the code as data), sorted by name, the default selected.
    void populateCountryPopUpButton(QComboBox *popUpButton) const;

    // Queues a refresh (or the given kind of update) of the item; null when the item cannot be looked up.
    std::shared_ptr<TWUpdateMediumOperation>
    scheduledOperationToUpdateMedium(const std::shared_ptr<coredata::ManagedObject> &medium);
    std::shared_ptr<TWUpdateMediumOperation>
    scheduledOperationToUpdateMedium(const std::shared_ptr<coredata::ManagedObject> &medium, const QString &fetchType);
    void scheduleRefreshOfMedium(const std::shared_ptr<coredata::ManagedObject> &medium) override
    {
        scheduledOperationToUpdateMedium(medium);
    }

    // The type most often chosen in this library for the group, else the built-in table's, else empty.
    QString mediaTypeForAmazonProductGroup(const QString &productGroup) const override;

    // Queues the item for the choose-media-type sheet; items are asked about in the order they arrive.
    void beginSheetToSetMediaTypeForAbstractMediumWithUnmappedProductGroup(
        const std::shared_ptr<coredata::ManagedObject> &medium) override;
    void presentLookupError(const foundation::Error &error) override;
    void revealFailedCreationInScanPane() override;
    void speakString(const QString &text) override;

    // The items waiting for a sheet, next first; empty when no sheet is showing or waiting.
    QList<std::shared_ptr<TWManagedAbstractMedium>> queuedMediaWithUnmappedProductGroup() const;
    bool hasMediaTypeQueue() const { return m_hasMediaTypeQueue; }
    // The choose-media-type sheet while it is shown.
    QMessageBox *mediaTypeAlert() const;
    // Whether the pending-work token is held. Any thread.
    bool holdsOperationsInProgressToken() const;

    // Where spoken announcements go; until a speech service is installed they are only logged.
    static void setSpeaker(std::function<void(const QString &)> speaker);

    void _beginSheetForNextQueuedMediumWithUnmappedProductGroupIfNecessary();
    void _reallyBeginSheetToSetMediaTypeForAbstractMediumWithUnmappedProductGroup(
        const std::shared_ptr<TWManagedAbstractMedium> &medium);
    void _mediaTypeAlertSheetDidEnd(int returnCode, const std::shared_ptr<TWManagedAbstractMedium> &medium,
                                    int selectedIndex);

private:
    struct TokenState;

    std::unique_ptr<foundation::OperationQueue> m_lookupOperationQueue;
    std::shared_ptr<TokenState> m_tokenState;
    quint64 m_operationCountObserver = 0;
    QString m_defaultCountryCode;
    // Next medium last; m_hasMediaTypeQueue says whether the queue exists at all.
    QList<std::weak_ptr<TWManagedAbstractMedium>> m_queuedMediaWithUnmappedProductGroup;
    bool m_hasMediaTypeQueue = false;
    QPointer<QMessageBox> m_mediaTypeAlert;
};
