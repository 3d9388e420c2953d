/*
 * Makes popover editors from a table of class names and runs their shared life cycle. A name leads
 * to a factory, the editor builds its view on first request, and ok, cancel and forceEndEditing
 * lead to endSourceEditingMode, which detaches editor and source from each other and turns the
 * root's editing off. The source is held weakly and may vanish at any time, so methods check it
 * before use. Source changes go through the setter, which notifies observers.
 */
#include "TWEditingPopoverViewController.h"

#include "ResponderChain.h"
#include "TWGhostedAddShelfSource.h"
#include "TWRootSource.h"
#include "TWSourceViewController.h"
#include "TWViewControllerDelegatingView.h"
#include "TWYourShelfEditingPopoverViewController.h"

#include <QtCore/QHash>
#include <QtWidgets/QApplication>

namespace {

// Either function may be empty; the lookups check before calling.
struct PopoverClass {
    TWEditingPopoverViewController::Factory factory;
    std::function<QString()> title;
};

// Built on the first call, so registration works even during static initialisation elsewhere. The
// reference is to the live table, which registerPopoverClass changes; there is no lock.
QHash<QString, PopoverClass> &popoverClasses()
{
    // The classes of this folder are listed here rather than registered by static objects, which a static
    // library would leave out of the program.
    static QHash<QString, PopoverClass> classes{
        {TWYourShelfEditingPopoverViewController::className(),
         {[](TWSourceViewController *source) -> std::shared_ptr<TWEditingPopoverViewController> {
              return std::make_shared<TWYourShelfEditingPopoverViewController>(source);
          },
          &TWYourShelfEditingPopoverViewController::title}},
    };
    return classes;
}

} // namespace

// Null for an unregistered name or an empty factory. Factories must return an object owned by a
// shared_ptr, because ending the editing calls shared_from_this.
std::shared_ptr<TWEditingPopoverViewController>
TWEditingPopoverViewController::popoverWithClassName(const QString &className, TWSourceViewController *source)
{
    const auto found = popoverClasses().constFind(className);
    if (found == popoverClasses().cend() || !found->factory)
        return nullptr;
    return found->factory(source);
}

QString TWEditingPopoverViewController::titleForPopoverClass(const QString &className)
{
    const auto found = popoverClasses().constFind(className);
    return found == popoverClasses().cend() || !found->title ? QString() : found->title();
}

// Registering a name again replaces its entry, built-in ones included.
void TWEditingPopoverViewController::registerPopoverClass(const QString &className, Factory factory,
                                                          std::function<QString()> title)
{
    popoverClasses().insert(className, {std::move(factory), std::move(title)});
}

TWEditingPopoverViewController::TWEditingPopoverViewController(TWSourceViewController *sourceViewController)
    : m_sourceViewController(sourceViewController)
{}

// The popover may already have destroyed the view it took over; the QPointer is then null and the
// delete does nothing.
TWEditingPopoverViewController::~TWEditingPopoverViewController()
{
    // The view refers to this controller as its delegate; it must not outlive it.
    delete m_view.data();
}

TWSourceViewController *TWEditingPopoverViewController::sourceViewController() const
{
    return m_sourceViewController;
}

void TWEditingPopoverViewController::setSourceViewController(TWSourceViewController *sourceViewController)
{
    if (m_sourceViewController == sourceViewController)
        return;
    // The dependency declared in keyPathsForValuesAffectingValueForKey ties shouldCreateShelf to
    // this key as well.
    changeValueForKey(QStringLiteral("sourceViewController"), [&] { m_sourceViewController = sourceViewController; });
}

QWidget *TWEditingPopoverViewController::view()
{
    if (!m_viewLoaded) {
        // Set before loading so that a call to view from awakeFromNib returns the new view instead
        // of loading another. It stays set, so once the view has been destroyed this returns null
        // rather than building a second one.
        m_viewLoaded = true;
        m_view = loadView();
        awakeFromNib();
    }
    return m_view;
}

QWidget *TWEditingPopoverViewController::loadView()
{
    auto *view = new TWViewControllerDelegatingView;
    view->setViewController(this);
    return view;
}

// False once the source is detached or gone, so ask before endSourceEditingMode clears it.
bool TWEditingPopoverViewController::shouldCreateShelf() const
{
    return m_sourceViewController && m_sourceViewController->isGhostSource();
}

QObject *TWEditingPopoverViewController::supplementalTargetForAction(const QByteArray &action, QObject *sender)
{
    if (m_sourceViewController)
        if (QObject *target =
                appkit::ResponderChain::targetConsideringSupplementForAction(m_sourceViewController, action, sender))
            return target;
    return nullptr;
}

// Taking the focus away makes a field finish its edit as if the user had left it. Focus outside
// this view is left alone, and without a view there is nothing to commit. The base has no failing
// case.
bool TWEditingPopoverViewController::commitEditing()
{
    if (!m_view)
        return true;
    QWidget *focus = QApplication::focusWidget();
    if (focus && m_view->isAncestorOf(focus))
        focus->clearFocus();
    return true;
}

// Does nothing for an ordinary source, or for a ghost source of another class than
// TWGhostedAddShelfSource.
void TWEditingPopoverViewController::discardEditing()
{
    if (shouldCreateShelf())
        if (auto *ghost = dynamic_cast<TWGhostedAddShelfSource *>(m_sourceViewController.data()))
            ghost->discardEditing();
}

// The same as cancel in the base. An override has to do its work before calling this, because the
// source is detached on return.
void TWEditingPopoverViewController::ok(QObject *sender)
{
    Q_UNUSED(sender);
    endSourceEditingMode();
}

void TWEditingPopoverViewController::cancel(QObject *sender)
{
    Q_UNUSED(sender);
    endSourceEditingMode();
}

void TWEditingPopoverViewController::forceEndEditing()
{
    // Committed first because an override of okButtonIsEnabled may depend on the text still being
    // typed. The result is not used.
    commitEditing();
    if (okButtonIsEnabled())
        ok(nullptr);
    else
        cancel(nullptr);
}

void TWEditingPopoverViewController::endSourceEditingMode()
{
    // The source holds the only strong reference; letting go of it below must not end this call.
    const auto keepAlive = shared_from_this();
    // Source and root are fetched before the detaching below, which would leave no way to reach
    // them, and held weakly because the calls in between may destroy them.
    const QPointer<TWSourceViewController> source = m_sourceViewController;
    const QPointer<TWRootSource> root = source ? source->rootSource() : nullptr;
    // Has to precede the detaching: shouldCreateShelf is false without a source, and the ghost's
    // description would stay.
    discardEditing();
    // A source that has meanwhile been given another editor keeps it.
    if (source && source->editingPopoverViewController() == this)
        source->setEditingPopoverViewController(nullptr);
    setSourceViewController(nullptr);
    // Last, so the root leaves editing mode when source and editor no longer refer to each other.
    if (root)
        root->setEditing(false);
}

QVariant TWEditingPopoverViewController::valueForKey(const QString &key) const
{
    if (key == u"sourceViewController")
        return foundation::unownedObjectValue(m_sourceViewController.data());
    if (key == u"okButtonTitle")
        return okButtonTitle();
    if (key == u"okButtonIsEnabled")
        return okButtonIsEnabled();
    if (key == u"shouldCreateShelf")
        return shouldCreateShelf();
    return KeyValueObject::valueForKey(key);
}

QStringList TWEditingPopoverViewController::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    if (key == u"shouldCreateShelf")
        return {QStringLiteral("sourceViewController")};
    return KeyValueObject::keyPathsForValuesAffectingValueForKey(key);
}
