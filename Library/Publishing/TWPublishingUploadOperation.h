#pragma once

#include "Error.h"
#include "FileWrapper.h"
#include "Operation.h"
#include "TWCoverImageGeneratingBlock.h"
#include "UserNotification.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <atomic>
#include <functional>
#include <memory>

class TWPublishingHTMLFileWrapperBuilder;
class TWPublishingSiteSourceViewControllerInterface;

namespace usernotifications {
class UserNotificationCenter;
}

// Posted on the main queue whenever an upload's progress changed; the object is the upload operation.
inline const QString TWPublishingUploadOperationProgressChangedNotification =
    QStringLiteral("TWPublishingUploadOperationProgressChangedNotification");

// One upload of a generated site to its destination, run once on the site page's operation queue: renders the
// promised covers (on the main thread, one at a time, while the operation's thread waits), brings the tree to the
// destination and ends with a user notification of success or failure, or none when cancelled. Progress is
// written by the operation's thread and read from any; progress notifications and the page's error text go to the
// main queue. The main thread never waits for an upload. Subclasses upload by FTP or into a folder.
class TWPublishingUploadOperation : public foundation::Operation {
public:
    // What of the page the upload reports to, taken on the main thread when the upload is made.
    struct StatusTarget {
        QString sourcePersistentIdentifier;
        QString titleForMenusAndUndo;
        // Run on the main thread with the page's new error text.
        std::function<void(const QString &)> setLocalizedErrorString;
    };

    // A new upload of the class for the page (read on the main thread), its builder (covers folder and cover
    // promises), the tree's root and the destination.
    template <typename UploadClass>
    static std::shared_ptr<UploadClass> publishingUploadOperationWithSiteSourceViewController(
        const std::shared_ptr<TWPublishingSiteSourceViewControllerInterface> &page,
        const std::shared_ptr<TWPublishingHTMLFileWrapperBuilder> &builder,
        const foundation::FileWrapperPtr &fileWrapper, const QUrl &url)
    {
        auto operation = std::make_shared<UploadClass>();
        operation->setUp(page, builder, fileWrapper, url);
        return operation;
    }

    // An upload of the class the publish method asks for (0 FTP or FTPS, 1 folder, 2 synced folder).
    static std::shared_ptr<TWPublishingUploadOperation> publishingUploadOperationForPublishMethod(
        int publishMethod, const std::shared_ptr<TWPublishingSiteSourceViewControllerInterface> &page,
        const std::shared_ptr<TWPublishingHTMLFileWrapperBuilder> &builder,
        const foundation::FileWrapperPtr &fileWrapper, const QUrl &url);

    const std::shared_ptr<TWPublishingSiteSourceViewControllerInterface> &publishingSiteSourceViewController() const
    {
        return m_page;
    }
    const foundation::FileWrapperPtr &fileWrapper() const { return m_fileWrapper; }
    const QUrl &URL() const { return m_url; }
    double progress() const { return m_progress; }

    // The covers to render and where they go; taken from the builder, or given by tests and callers without one.
    const TWCoverImageGeneratingBlocks &coverImageGeneratingBlocks() const { return m_coverBlocks; }
    void setCoverImages(const TWCoverImageGeneratingBlocks &blocks, const foundation::FileWrapperPtr &coversFolder);
    const StatusTarget &statusTarget() const { return m_statusTarget; }
    void setStatusTarget(StatusTarget target) { m_statusTarget = std::move(target); }
    // The centre notifications go to: the process's default unless set (tests use their own). Not owned.
    void setUserNotificationCenter(usernotifications::UserNotificationCenter *center) { m_center = center; }

    // Makes the notification this site's only delivered status notification.
    void postStatusUserNotification(usernotifications::UserNotification notification);
    // Reports the failure to the user ("Publish Failed") and on the page; answers NO (do not retry).
    bool presentError(const foundation::Error &error);

protected:
    void setProgress(double progress);
    // Renders one cover on the main thread; empty when it gave nothing.
    QByteArray renderCover(const TWCoverImageGeneratingBlock &block);
    // The success notification with its action button.
    void postSuccess(const QString &actionButtonTitle);

    foundation::FileWrapperPtr m_coversFolder;
    TWCoverImageGeneratingBlocks m_coverBlocks;

private:
    void setUp(const std::shared_ptr<TWPublishingSiteSourceViewControllerInterface> &page,
               const std::shared_ptr<TWPublishingHTMLFileWrapperBuilder> &builder,
               const foundation::FileWrapperPtr &fileWrapper, const QUrl &url);

    std::shared_ptr<TWPublishingSiteSourceViewControllerInterface> m_page;
    std::shared_ptr<TWPublishingHTMLFileWrapperBuilder> m_builder;
    foundation::FileWrapperPtr m_fileWrapper;
    QUrl m_url;
    std::atomic<double> m_progress = 0.0;
    StatusTarget m_statusTarget;
    usernotifications::UserNotificationCenter *m_center = nullptr;
};
