#pragma once

#include "KeyValueObject.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>

class QWidget;
class TWSourceViewController;

// The content of the popover a source shows beside its row in editing mode, and the base of every such editor.
// Tied to one source (not owned: the source owns this controller until editing ends), it finishes text editing on
// commit, says whether OK is possible, and ends editing mode on OK and Cancel. Each concrete class is registered
// by its class name, which is what a source answers as its editingPopoverViewControllerClass. The view is made on
// first use; the popover that shows it takes it over. Main thread only.
class TWEditingPopoverViewController : public QObject,
                                       public foundation::KeyValueObject,
                                       public std::enable_shared_from_this<TWEditingPopoverViewController> {
    Q_OBJECT
public:
    using Factory = std::function<std::shared_ptr<TWEditingPopoverViewController>(TWSourceViewController *)>;

    // Made through a registered class: the source's createOrReturnEditingPopoverViewController uses this.
    static std::shared_ptr<TWEditingPopoverViewController> popoverWithClassName(const QString &className,
                                                                                TWSourceViewController *source);
    // The class-level title of a registered class (the name its ghost entry is listed under); null if none.
    static QString titleForPopoverClass(const QString &className);
    static void registerPopoverClass(const QString &className, Factory factory, std::function<QString()> title);
    // Null in the base.
    static QString title() { return {}; }
    static QString className() { return QStringLiteral("TWEditingPopoverViewController"); }

    explicit TWEditingPopoverViewController(TWSourceViewController *sourceViewController);
    ~TWEditingPopoverViewController() override;

    TWSourceViewController *sourceViewController() const;
    void setSourceViewController(TWSourceViewController *sourceViewController);

    // The content; made and set up (loadView, then awakeFromNib) on first use.
    QWidget *view();
    bool isViewLoaded() const { return m_viewLoaded; }

    // Null: the view's own title stands.
    virtual QString okButtonTitle() const { return {}; }
    virtual bool okButtonIsEnabled() const { return true; }
    // Whether the edited source is a ghost entry, so OK creates an object.
    bool shouldCreateShelf() const;

    // Menu commands sent in the popover reach the edited source.
    Q_INVOKABLE QObject *supplementalTargetForAction(const QByteArray &action, QObject *sender);

    // Ends text editing in the popover (the focus leaves its field); false when that failed.
    virtual bool commitEditing();
    // For a ghost entry, the entry's description is thrown away first.
    virtual void discardEditing();

    // Both end editing mode; subclasses commit in ok first.
    Q_INVOKABLE virtual void ok(QObject *sender);
    Q_INVOKABLE virtual void cancel(QObject *sender);
    // Editing mode is being left by other means: OK when possible, else Cancel.
    virtual void forceEndEditing();
    // Called by the root source before the popover shows and when it closes.
    virtual void popoverWillShow() {}
    virtual void popoverWillClose() {}
    // Discards, detaches from the source and turns the root's editing mode off.
    void endSourceEditingMode();

    QVariant valueForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

protected:
    // The view of the concrete class; a plain view here.
    virtual QWidget *loadView();
    virtual void awakeFromNib() {}

private:
    QPointer<TWSourceViewController> m_sourceViewController;
    QPointer<QWidget> m_view;
    bool m_viewLoaded = false;
};
