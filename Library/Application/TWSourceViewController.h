#pragma once

#include "KeyValueObject.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QIcon>

#include <memory>

class LibraryDocument;
class TWRootSource;
class QWidget;

namespace coredata {
class ManagedObject;
}

// Items a source shows or selects.
using TWMediaList = QList<std::shared_ptr<coredata::ManagedObject>>;

// A source of the source list: its titles and persistent identifier, its place in the tree, the view it shows in
// the window's centre pane with its bottom bar and right-hand pane, the items it shows and selects, the media-type
// filter, the progress of an operation running on it, and the error text it shows instead of its content.
// Subclasses give the view and the items. Owned by its parent source (the root by the library document); the view
// is made on first use and belongs to whichever window shows it. Main thread only.
class TWSourceViewController : public QObject, public foundation::KeyValueObject {
    Q_OBJECT
public:
    explicit TWSourceViewController(QString title = {}, QString persistentIdentifier = {});
    ~TWSourceViewController() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    virtual QString titleForMenusAndUndo() const { return m_title; }
    // Names the source across launches ("Library/OwnedItems").
    QString sourcePersistentIdentifier() const { return m_persistentIdentifier; }
    virtual QIcon icon() const { return {}; }
    // Whether the source list shows the source outside its editing mode.
    virtual bool wantsVisibilityWhenStatic() const { return true; }

    // Whether a long operation (a download, publishing, a lookup, an import) runs on the source.
    bool hasOperationInProgress() const { return m_operationInProgress; }
    void setOperationInProgress(bool inProgress);
    // 0 to 1; exactly 0 when the operation gives no figure.
    double normalizedProgress() const { return m_normalizedProgress; }
    void setNormalizedProgress(double progress);

    // The media-type filter shown ("filterMediaType"); nil shows every type.
    QString filterMediaType() const { return m_filterMediaType; }
    void setFilterMediaType(const QString &mediaType);
    // Whether the source can show the filter; by default every media type, and nil, is accepted.
    virtual bool validateFilterMediaType(const QString &mediaType, QString *errorText) const;
    void setAcceptedFilterMediaTypes(const QStringList &mediaTypes) { m_acceptedFilterMediaTypes = mediaTypes; }
    // The filter that hides the fewest items the source accepts: nil unless the source only takes some types.
    virtual QString mostInclusiveFilterMediaType() const;

    QString localizedErrorString() const { return m_localizedErrorString; }
    void setLocalizedErrorString(const QString &text);

    // The tree.
    TWSourceViewController *parentSource() const { return m_parentSource; }
    TWRootSource *rootSource() const;
    LibraryDocument *libraryDocument() const;
    const QList<std::shared_ptr<TWSourceViewController>> &childSources() const { return m_childSources; }
    void addChildSource(std::shared_ptr<TWSourceViewController> source);
    // This source's children and theirs, depth first.
    QList<TWSourceViewController *> flattenedChildSources() const;
    // The same, of the sources the source list shows now.
    QList<TWSourceViewController *> flattenedVisibleChildSources() const;

    // The centre pane's content.
    virtual bool hasView() const { return false; }
    // Made on first use; null for a source without one.
    QWidget *view();
    // The bottom bar under the view, or null.
    virtual QWidget *baseboardView() { return nullptr; }
    // Where the keyboard focus goes when the source is shown.
    virtual QWidget *defaultFirstResponder() { return view(); }
    // The class name of the right-hand pane's controller ("rightPaneViewControllerClass"); empty for none.
    QString rightPaneViewControllerClass() const { return m_rightPaneViewControllerClass; }
    void setRightPaneViewControllerClass(const QString &className);

    virtual TWMediaList media() const { return {}; }
    virtual TWMediaList selectedMedia() const { return {}; }
    virtual void selectAndScrollToMedia(const TWMediaList &media) { Q_UNUSED(media); }

    // Told by the document as the source is swapped into and out of the window.
    virtual void viewWillBecomeVisible() {}
    virtual void viewDidBecomeVisible() {}
    virtual void viewWillResignVisible() {}
    virtual void viewDidResignVisible() {}

    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;

protected:
    virtual QWidget *loadView() { return nullptr; }

private:
    QString m_title;
    QString m_persistentIdentifier;
    bool m_operationInProgress = false;
    double m_normalizedProgress = 0;
    QString m_filterMediaType;
    QStringList m_acceptedFilterMediaTypes;
    QString m_localizedErrorString;
    QString m_rightPaneViewControllerClass;
    TWSourceViewController *m_parentSource = nullptr;
    QList<std::shared_ptr<TWSourceViewController>> m_childSources;
    QPointer<QWidget> m_view;
    bool m_viewLoaded = false;
};
