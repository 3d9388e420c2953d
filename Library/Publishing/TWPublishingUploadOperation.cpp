/*
 * Holds what the publishing uploads share: choosing the concrete operation for a publish method,
 * taking over the built site and its pending covers, and reporting progress and outcome. Setup
 * copies the page's identifier and title into a status target, which later notifications read
 * instead of the page. Progress notices, cover rendering, user notifications and error texts are
 * all sent to the main thread; only cover rendering waits for the result.
 */
#include "TWPublishingUploadOperation.h"

#include "Dispatch.h"
#include "NotificationCenter.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWFTPPublishingUploadOperation.h"
#include "TWFolderPublishingUploadOperation.h"
#include "TWPublishingHTMLFileWrapperBuilder.h"
#include "TWPublishingSiteSourceViewControllerInterface.h"
#include "TWSourceUserNotificationInfo.h"
#include "TWSourceViewController.h"
#include "TWUserNotificationCenterDelegate.h"
#include "UserNotificationCenter.h"

// Method 0 gives the FTP operation, 1 and 2 both give the folder operation, and other values give
// null, which the caller must handle.
std::shared_ptr<TWPublishingUploadOperation> TWPublishingUploadOperation::publishingUploadOperationForPublishMethod(
    int publishMethod, const std::shared_ptr<TWPublishingSiteSourceViewControllerInterface> &page,
    const std::shared_ptr<TWPublishingHTMLFileWrapperBuilder> &builder, const foundation::FileWrapperPtr &fileWrapper,
    const QUrl &url)
{
    switch (publishMethod) {
    case 0:
        return publishingUploadOperationWithSiteSourceViewController<TWFTPPublishingUploadOperation>(page, builder,
                                                                                                     fileWrapper, url);
    case 1:
    case 2:
        return publishingUploadOperationWithSiteSourceViewController<TWFolderPublishingUploadOperation>(
            page, builder, fileWrapper, url);
    default:
        return nullptr;
    }
}

// Must run before progress or status is reported for a page, since the status target is filled
// here. Without a builder the cover members stay as they are, and setCoverImages can supply them
// separately.
void TWPublishingUploadOperation::setUp(const std::shared_ptr<TWPublishingSiteSourceViewControllerInterface> &page,
                                        const std::shared_ptr<TWPublishingHTMLFileWrapperBuilder> &builder,
                                        const foundation::FileWrapperPtr &fileWrapper, const QUrl &url)
{
    m_page = page;
    m_builder = builder;
    m_fileWrapper = fileWrapper;
    m_url = url;
    if (builder)
        setCoverImages(builder->generatedCoverImageFilenamesToGeneratingBlocks(), builder->coverImagesFileWrapper());
    // A page that is not a source view controller leaves the status target unchanged, so no error
    // text setter is installed for it.
    if (auto *source = dynamic_cast<TWSourceViewController *>(page.get())) {
        m_statusTarget.sourcePersistentIdentifier = source->sourcePersistentIdentifier();
        m_statusTarget.titleForMenusAndUndo = source->titleForMenusAndUndo();
        // The page is held by the operation, so it outlives this call.
        std::weak_ptr<TWSourceViewController> weakSource = source->shared_from_this();
        // Holds the page weakly, so a stored or queued setter does not keep it alive; once the
        // page is gone the text is dropped.
        m_statusTarget.setLocalizedErrorString = [weakSource](const QString &text) {
            if (const std::shared_ptr<TWSourceViewController> strong = weakSource.lock())
                strong->setLocalizedErrorString(text);
        };
    }
}

void TWPublishingUploadOperation::setCoverImages(const TWCoverImageGeneratingBlocks &blocks,
                                                 const foundation::FileWrapperPtr &coversFolder)
{
    m_coverBlocks = blocks;
    m_coversFolder = coversFolder;
}

// Stores the value at once but notifies later on the main thread, so after two quick calls an
// observer may see the second value both times. The operation must already be owned by a shared
// pointer, or shared_from_this fails.
void TWPublishingUploadOperation::setProgress(double progress)
{
    m_progress = progress;
    std::weak_ptr<foundation::Operation> weakSelf = shared_from_this();
    const void *object = this;
    // The raw pointer serves as the notification's object and is used only while the lock holds
    // the operation, so observers never receive the address of a destroyed one.
    foundation::dispatchAsyncMain([weakSelf, object] {
        if (const std::shared_ptr<foundation::Operation> self = weakSelf.lock())
            foundation::NotificationCenter::defaultCenter().postNotification(
                TWPublishingUploadOperationProgressChangedNotification, object);
    });
}

// Blocks the calling thread until the main thread has run the block, which is what makes capturing
// the local variables by reference valid. An empty block yields empty data.
QByteArray TWPublishingUploadOperation::renderCover(const TWCoverImageGeneratingBlock &block)
{
    QByteArray data;
    // The renderer's temporaries go with the block's frame, before the next cover starts.
    foundation::dispatchSyncMain([&] {
        if (block)
            data = block(2.0);
    });
    return data;
}

// Takes the notification by value because it fills in the subtitle and user info itself, replacing
// whatever the caller put there. Earlier notifications of the same source are removed, so only its
// latest status remains.
void TWPublishingUploadOperation::postStatusUserNotification(usernotifications::UserNotification notification)
{
    TWSourceUserNotificationInfo info;
    info.sourcePersistentIdentifier = m_statusTarget.sourcePersistentIdentifier;
    info.type = TWSourceUserNotificationInfo::publishStatusType;
    info.alwaysPresent = true;
    notification.subtitle = m_statusTarget.titleForMenusAndUndo;
    notification.userInfo = info.dictionary();
    // Copied into locals so that the queued block does not touch the operation, which may be gone
    // when it runs.
    usernotifications::UserNotificationCenter *center = m_center;
    const QString identifier = m_statusTarget.sourcePersistentIdentifier;
    // The centre belongs to the main thread.
    foundation::dispatchAsyncMain([center, identifier, notification] {
        usernotifications::UserNotificationCenter &target =
            center ? *center : usernotifications::UserNotificationCenter::defaultUserNotificationCenter();
        // The delegate does the removal only when no centre was set on the operation; with a
        // centre of its own, or another kind of delegate, the delivered notifications are searched
        // by identifier here.
        if (auto *delegate = dynamic_cast<TWUserNotificationCenterDelegate *>(target.delegate()); delegate && !center) {
            delegate->removeNotificationsWithSourcePersistentIdentifier(identifier);
        } else {
            for (const usernotifications::UserNotification &delivered : target.deliveredNotifications()) {
                if (TWSourceUserNotificationInfo::fromDictionary(delivered.userInfo).sourcePersistentIdentifier ==
                    identifier)
                    target.removeDeliveredNotification(delivered);
            }
        }
        // Delivery has to follow the removal: the new notification carries the same identifier and
        // would otherwise be removed too.
        target.deliverNotification(notification);
    });
}

// Reports a failure twice, as a user notification and as the page's error text, preferring the
// failure reason and falling back to the description when that is empty. The result is false on
// every path.
bool TWPublishingUploadOperation::presentError(const foundation::Error &error)
{
    const QString reason =
        error.localizedFailureReason().isEmpty() ? error.localizedDescription() : error.localizedFailureReason();
    usernotifications::UserNotification notification;
    notification.title = foundation::localizedString(QStringLiteral("Publish Failed"));
    notification.informativeText = reason;
    postStatusUserNotification(notification);
    const QString text =
        foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Publish Failed: %@")), {reason});
    // The setter is copied out of the status target, so the queued call works even if the
    // operation has ended.
    if (const auto setText = m_statusTarget.setLocalizedErrorString)
        foundation::dispatchAsyncMain([setText, text] { setText(text); });
    return false;
}

// The argument is a string table key, not finished text; it is localized here before it becomes
// the button's title.
void TWPublishingUploadOperation::postSuccess(const QString &actionButtonTitle)
{
    usernotifications::UserNotification notification;
    notification.title = foundation::localizedString(QStringLiteral("Publish Succeeded"));
    notification.hasActionButton = true;
    notification.actionButtonTitle = foundation::localizedString(actionButtonTitle);
    postStatusUserNotification(notification);
}
