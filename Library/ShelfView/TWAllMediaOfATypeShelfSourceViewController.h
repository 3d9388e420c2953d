#pragma once

#include "TWShelfSourceViewController.h"

class TWManagedAllMediaOfATypeShelf;

// Every item of one media type in a root shelf ("Books" of the user's library, of the media library or of a
// friend's). Dropping items of another type of the user's library on it changes their type once the user
// confirms. Owned by the library header or a friend's source; main thread only.
class TWAllMediaOfATypeShelfSourceViewController : public TWShelfSourceViewController {
    Q_OBJECT
public:
    // Fetches or inserts the root shelf's shelf object of the type.
    TWAllMediaOfATypeShelfSourceViewController(TWSourceViewController *parentSource,
                                               std::shared_ptr<TWManagedRootShelf> rootShelf, const QString &mediaType);
    TWAllMediaOfATypeShelfSourceViewController(TWSourceViewController *parentSource,
                                               std::shared_ptr<TWManagedAllMediaOfATypeShelf> shelf);
    ~TWAllMediaOfATypeShelfSourceViewController() override;

    QString mediaType() const;
    // "<root shelf identifier>/AllMediaOfAType/<type>".
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override;
    QString title() const override;
    QIcon icon() const override;
    // Only while it has items; observable, follows the items.
    bool wantsVisibilityWhenStatic() const override;
    bool isReorderableByUser() const override;
    // Keeps the shelf object's item count (by which the type shelves are ordered) current.
    void refreshMedia() override;
    // In the user's own library the given items that are on the shelf; elsewhere nothing.
    TWMediaList mediaThatCanBeDeletedInMedia(const TWMediaList &media) const;
    TWMediaList mediaThatCanBeDuplicatedInMedia(const TWMediaList &media) const
    {
        return mediaThatCanBeDeletedInMedia(media);
    }
    TWDragOperationMask
    dragOperationMaskForMediumPasteboardProxy(const TWMediumAttributesPasteboardProxy &proxy) const override;
    // Asks whether to change the dropped items of other types into this type; the drop is taken before the answer.
    bool acceptDrop(const QDropEvent &drop, QWidget *view) override;

    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

private:
    void addDraggedInItemsAlertDidEnd(int returnCode, const TWMediaList &media);
};
