#pragma once

#include "TWShelfSourceViewController.h"

// The items of one media type in a library ("Books"), under the library header; shown only while the library has
// items of the type. A stand-in until the shelf sources are built. Owned by the library header; main thread only.
class TWAllMediaOfATypeShelfSourceViewController : public TWShelfSourceViewController {
    Q_OBJECT
public:
    TWAllMediaOfATypeShelfSourceViewController(TWSourceViewController *parentSource,
                                               std::shared_ptr<TWManagedRootShelf> rootShelf, QString mediaType);
    ~TWAllMediaOfATypeShelfSourceViewController() override;

    const QString &mediaType() const { return m_mediaType; }
    // "<root shelf identifier>/AllMediaOfAType/<type>".
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override;
    // Only while it has items; observable, follows the items.
    bool wantsVisibilityWhenStatic() const override;

private:
    QString m_mediaType;
    std::shared_ptr<foundation::ObservationToken> m_mediaObserver;
};
