/*
 * Keeps a node of the source tree and derives from its children which are visible now, which are
 * visible outside editing mode, and a flattened list of each. A child's changed wish or a switch
 * of the root's editing state leads to updateVisibleChildSources, which replaces only lists that
 * differ. Each node observes its visible children's flattened lists, so a change deep in the tree
 * travels up to the root one level at a time. Index paths, visibility wishes and the lazily loaded
 * view build on the same state.
 */
#include "TWSourceViewController.h"

#include "Dispatch.h"
#include "KeyValueCoding.h"
#include "NotificationCenter.h"
#include "ObservationToken.h"
#include "Popover.h"
#include "ResponderChain.h"
#include "TWEditingPopoverViewController.h"
#include "TWPendingUserWorkToken.h"
#include "TWRootSource.h"

#include <QtWidgets/QWidget>

namespace {

// These strings are observed as keys on each child, so they must match the property names exactly.
const QString wantsStaticKey = QStringLiteral("wantsVisibilityWhenStatic");
const QString wantsEditingKey = QStringLiteral("wantsVisibilityWhenEditing");

// A source without a root counts as not editing.
bool editingNow(const TWSourceViewController *source)
{
    const TWRootSource *root = source->rootSource();
    return root && root->isEditing();
}

} // namespace

// The root is taken over from the parent, so the parent must already know its root at this point.
// A source made without a parent starts with no root and observes no editing state until
// setRootSource is called.
TWSourceViewController::TWSourceViewController(TWSourceViewController *parentSource,
                                               std::shared_ptr<TWManagedRootShelf> rootShelf)
    : m_parentSource(parentSource), m_rootSource(parentSource ? parentSource->rootSource() : nullptr),
      m_rootShelfManagedObject(std::move(rootShelf)),
      m_statusButtonTitleLastChangedDate(QDateTime::fromMSecsSinceEpoch(0))
{
    if (m_rootSource)
        m_ownObservers.append(
            m_rootSource->observe(QStringLiteral("editing"), {},
                                  [this](const foundation::KeyValueChange &) { updateVisibleChildSources(); }));
    startObservingStatusChanges();
    startObservingProgress();
}

// The observers' callbacks hold a plain pointer to this source, so every token is invalidated
// here. The editing popover can outlive the source and has its back pointer cleared.
TWSourceViewController::~TWSourceViewController()
{
    for (const auto &token : std::as_const(m_ownObservers))
        token->invalidate();
    for (const auto &token : std::as_const(m_childWishObservers))
        token->invalidate();
    if (m_flattenedVisibleObserver)
        m_flattenedVisibleObserver->invalidate();
    if (m_flattenedVisibleWhenStaticObserver)
        m_flattenedVisibleWhenStaticObserver->invalidate();
    if (m_editingPopoverViewController)
        m_editingPopoverViewController->setSourceViewController(nullptr);
    if (m_pendingWorkToken)
        m_pendingWorkToken->invalidate();
    if (m_objectsDidChangeObserver)
        foundation::NotificationCenter::defaultCenter().removeObserver(m_objectsDidChangeObserver);
    disconnect(m_mediaTypeFilterClickConnection);
    if (m_mediaTypeFilterSelectionObserver)
        m_mediaTypeFilterSelectionObserver->invalidate();
    // A view no window took is the source's own.
    if (m_view && !m_view->parent())
        delete m_view;
}

// The root cannot register in the constructor, where it has no root yet, so it begins to observe
// its own editing state here. Other sources registered with their parent's root when they were
// built.
void TWSourceViewController::setRootSource(TWRootSource *rootSource)
{
    m_rootSource = rootSource;
    if (rootSource == this)
        m_ownObservers.append(observe(QStringLiteral("editing"), {},
                                      [this](const foundation::KeyValueChange &) { updateVisibleChildSources(); }));
}

TWRootSource *TWSourceViewController::rootSource() const
{
    return m_rootSource;
}

// --- The tree ---

void TWSourceViewController::setChildSources(const TWSourceList &childSources)
{
    // The old children are let go before the list changes, so a child that has left can no longer
    // trigger an update here.
    for (const auto &token : std::as_const(m_childWishObservers))
        token->invalidate();
    m_childWishObservers.clear();
    changeValueForKey(QStringLiteral("childSources"), [&] { m_childSources = childSources; });
    for (const auto &child : std::as_const(m_childSources)) {
        // Both wishes are observed whatever the current mode, because the static list is
        // maintained during editing too.
        for (const QString &key : {wantsStaticKey, wantsEditingKey})
            m_childWishObservers.append(
                child->observe(key, {}, [this](const foundation::KeyValueChange &) { updateVisibleChildSources(); }));
    }
    // The observers report only later changes, so the lists for the new children are computed
    // directly.
    updateVisibleChildSources();
}

// Filters without reordering: the result keeps the order of the given children. It changes no
// state, and the caller decides which mode to ask for.
TWSourceList TWSourceViewController::arrangeVisibleChildSources(const TWSourceList &childSources, bool forEditing) const
{
    TWSourceList visible;
    for (const auto &child : childSources)
        if (forEditing ? child->wantsVisibilityWhenEditing() : child->wantsVisibilityWhenStatic())
            visible.append(child);
    return visible;
}

// The static list is settled first because a header's wantsVisibilityWhenStatic reads it.
// Comparing before setting keeps observers quiet when nothing changed, which also stops updates
// from travelling up the tree without need.
void TWSourceViewController::updateVisibleChildSources()
{
    const TWSourceList whenStatic = arrangeVisibleChildSources(m_childSources, false);
    if (whenStatic != m_visibleWhenStaticChildSources)
        setVisibleWhenStaticChildSources(whenStatic);
    const TWSourceList now = arrangeVisibleChildSources(m_childSources, editingNow(this));
    if (now != m_visibleChildSources)
        setVisibleChildSources(now);
}

namespace {

// Lists each child followed by its own descendants, depth first. Children A and B, where A shows
// A1 and A2, give A, A1, A2, B. It goes down one level only, since each child already keeps its
// own flattened list, and it relies on those lists being current.
TWSourceList flattened(const TWSourceList &children, bool whenStatic)
{
    TWSourceList sources;
    for (const auto &child : children) {
        sources.append(child);
        sources.append(whenStatic ? child->flattenedVisibleWhenStaticChildSources()
                                  : child->flattenedVisibleChildSources());
    }
    return sources;
}

} // namespace

// Publishes the new children, then renews the observation that keeps the flattened list in step
// with them.
void TWSourceViewController::setVisibleChildSources(const TWSourceList &sources)
{
    changeValueForKey(QStringLiteral("visibleChildSources"), [&] { m_visibleChildSources = sources; });
    if (m_flattenedVisibleObserver)
        m_flattenedVisibleObserver->invalidate();
    // One observation through the to-many key follows every visible child's flattened list.
    m_flattenedVisibleObserver = observe(QStringLiteral("visibleChildSources.flattenedVisibleChildSources"), {},
                                         [this](const foundation::KeyValueChange &) {
                                             const TWSourceList list = flattened(m_visibleChildSources, false);
                                             if (list != m_flattenedVisibleChildSources)
                                                 setFlattenedVisibleChildSources(list);
                                         });
    // The observation was made without an initial call, so the list for the new children is
    // computed here once.
    const TWSourceList list = flattened(m_visibleChildSources, false);
    if (list != m_flattenedVisibleChildSources)
        setFlattenedVisibleChildSources(list);
}

// Does the same for the static lists, which are kept apart so that they stay correct while editing
// mode shows a different set.
void TWSourceViewController::setVisibleWhenStaticChildSources(const TWSourceList &sources)
{
    changeValueForKey(QStringLiteral("visibleWhenStaticChildSources"),
                      [&] { m_visibleWhenStaticChildSources = sources; });
    if (m_flattenedVisibleWhenStaticObserver)
        m_flattenedVisibleWhenStaticObserver->invalidate();
    m_flattenedVisibleWhenStaticObserver =
        observe(QStringLiteral("visibleWhenStaticChildSources.flattenedVisibleWhenStaticChildSources"), {},
                [this](const foundation::KeyValueChange &) {
                    const TWSourceList list = flattened(m_visibleWhenStaticChildSources, true);
                    if (list != m_flattenedVisibleWhenStaticChildSources)
                        setFlattenedVisibleWhenStaticChildSources(list);
                });
    const TWSourceList list = flattened(m_visibleWhenStaticChildSources, true);
    if (list != m_flattenedVisibleWhenStaticChildSources)
        setFlattenedVisibleWhenStaticChildSources(list);
}

void TWSourceViewController::setFlattenedVisibleChildSources(const TWSourceList &sources)
{
    changeValueForKey(QStringLiteral("flattenedVisibleChildSources"),
                      [&] { m_flattenedVisibleChildSources = sources; });
}

void TWSourceViewController::setFlattenedVisibleWhenStaticChildSources(const TWSourceList &sources)
{
    changeValueForKey(QStringLiteral("flattenedVisibleWhenStaticChildSources"),
                      [&] { m_flattenedVisibleWhenStaticChildSources = sources; });
}

// Builds the path by recursing up to the root, each level appending its position among the visible
// siblings. The third visible child of the root's first visible child gets {0, 2}. The root itself
// has an empty path, which differs from no value: that means this source or one of its ancestors
// is not visible, or the chain does not end at the root.
std::optional<QList<int>> TWSourceViewController::visibleIndexPath() const
{
    if (!m_parentSource)
        return rootSource() == this ? std::optional<QList<int>>(QList<int>{}) : std::nullopt;
    const TWSourceList &siblings = m_parentSource->visibleChildSources();
    qsizetype index = -1;
    for (qsizetype i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this)
            index = i;
    if (index < 0)
        return std::nullopt;
    std::optional<QList<int>> path = m_parentSource->visibleIndexPath();
    if (!path)
        return std::nullopt;
    path->append(int(index));
    return path;
}

// The inverse of visibleIndexPath when called on the root: {0, 2} takes the first visible child
// and asks it for {2}. An empty path yields this source, and an index out of range at any level
// yields null.
TWSourceViewController *TWSourceViewController::visibleChildSourceAtIndexPath(const QList<int> &indexPath) const
{
    if (indexPath.isEmpty())
        return const_cast<TWSourceViewController *>(this);
    const int first = indexPath.constFirst();
    if (first < 0 || first >= m_visibleChildSources.size())
        return nullptr;
    return m_visibleChildSources[first]->visibleChildSourceAtIndexPath(indexPath.mid(1));
}

// --- Row shape ---

void TWSourceViewController::setToggledValue(bool toggledValue)
{
    changeValueIfDifferent(QStringLiteral("toggledValue"), m_toggledValue, toggledValue);
}

// The row view reads this flag in its setVisible, which keeps the dragged row hidden.
void TWSourceViewController::setDraggingToReorder(bool dragging)
{
    changeValueIfDifferent(QStringLiteral("isDraggingToReorder"), m_draggingToReorder, dragging);
}

// The order of the checks matters: a ghost source is refused before anything else, and a
// toggleable source follows its switch even if it is drawn as a header.
bool TWSourceViewController::wantsVisibilityWhenStatic() const
{
    if (isGhostSource())
        return false;
    if (canBeToggled())
        return m_toggledValue;
    if (!drawAsHeader())
        return true;
    // Judged by the children shown outside editing mode: a header whose only child is an "add" entry would
    // otherwise join the static list whenever editing mode shows that entry.
    return !m_visibleWhenStaticChildSources.isEmpty();
}

// Ghost and toggleable sources show in editing mode even when switched off, so the user can reach
// them.
bool TWSourceViewController::wantsVisibilityWhenEditing() const
{
    if (isGhostSource() || canBeToggled())
        return true;
    if (!drawAsHeader())
        return wantsVisibilityWhenStatic();
    // This list follows the current mode. A header with only ghost children therefore answers
    // false outside editing mode, and true once editing has filled the list.
    return !m_visibleChildSources.isEmpty();
}

// --- The view and the document's hooks ---

QWidget *TWSourceViewController::view()
{
    if (!hasView())
        return nullptr;
    // The flag is set before loadView runs, so a nested call to view() returns the current m_view
    // instead of loading a second one. It also means that a null result is not tried again.
    if (!m_viewLoaded) {
        m_viewLoaded = true;
        m_view = loadView();
    }
    return m_view;
}

// Editing is switched off before the selection is made, so selectSource runs in normal mode.
// Without a root nothing happens.
void TWSourceViewController::activateForUserNotification()
{
    if (TWRootSource *root = rootSource()) {
        root->setEditing(false);
        root->selectSource(this);
    }
}

// Offers only this source as the target; null tells the caller that it does not handle the action,
// which includes an empty action name.
QObject *TWSourceViewController::targetForAction(const QByteArray &action)
{
    return !action.isEmpty() && appkit::ResponderChain::respondsToAction(this, action) ? this : nullptr;
}
