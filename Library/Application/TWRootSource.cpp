/*
 * Builds the top of the source tree and keeps the selection from which the displayed source is
 * derived. Selection changes go through setSelectedSources, which filters the list and announces
 * both the selection and, when its first entry changes, the displayed source. The selection holds
 * plain pointers; the shared ownership lies in each parent's list of children, where sharedSource
 * finds it again. Observers read the headers, the displayed source and the editing mode by name
 * through valueForKey.
 */
#include "TWRootSource.h"

#include "TWLibraryHeaderSource.h"
#include "TWSourceListOutlineView.h"

TWRootSource::TWRootSource(LibraryDocument *libraryDocument)
    : m_libraryDocument(libraryDocument), m_libraryHeaderSource(std::make_shared<TWLibraryHeaderSource>(libraryDocument)),
      m_userShelvesHeaderSource(std::make_shared<TWSourceViewController>(QStringLiteral("Shelves"))),
      m_publishHeaderSource(std::make_shared<TWSourceViewController>(QStringLiteral("Publish"))),
      m_friendsHeaderSource(std::make_shared<TWSourceViewController>(QStringLiteral("Friends")))
{
    // The order of these calls is the order of the headers. They come before the first selection,
    // so the tree is complete when that is announced.
    addChildSource(m_libraryHeaderSource);
    addChildSource(m_userShelvesHeaderSource);
    addChildSource(m_publishHeaderSource);
    addChildSource(m_friendsHeaderSource);
    // A new window shows every owned item until the user or the saved window state chooses otherwise.
    selectSource(m_libraryHeaderSource->allOwnedItemsSource());
}

TWRootSource::~TWRootSource() = default;

QList<std::shared_ptr<TWManagedYourShelf>> TWRootSource::selectedYourShelfManagedObjectsInLibrary() const
{
    return {};
}

// Drops nulls, sources without a view and repeats, keeping the given order, since the first one
// left is displayed. If nothing is left, the selection becomes empty.
void TWRootSource::setSelectedSources(const QList<TWSourceViewController *> &sources)
{
    QList<TWSourceViewController *> selectable;
    for (TWSourceViewController *source : sources)
        if (source && source->hasView() && !selectable.contains(source))
            selectable.append(source);
    if (selectable == m_selectedSources)
        return;
    // value(0) is null for an empty list, so no special case is needed. Going from [A, B] to [A,
    // C] leaves the display alone, while [B, A] changes it.
    const bool displayChanges = selectable.value(0) != m_selectedSources.value(0);
    // The displayed source is computed from the selection, so its change has to be announced
    // before the selection is assigned and finished afterwards.
    if (displayChanges)
        willChangeValueForKey(QStringLiteral("sourceForDisplay"));
    changeValueForKey(QStringLiteral("selectedSources"), [&] { m_selectedSources = selectable; });
    if (displayChanges)
        didChangeValueForKey(QStringLiteral("sourceForDisplay"));
}

void TWRootSource::selectSource(TWSourceViewController *source)
{
    setSelectedSources(source ? QList<TWSourceViewController *>{source} : QList<TWSourceViewController *>{});
}

TWSourceViewController *TWRootSource::sourceForDisplay() const
{
    return m_selectedSources.value(0);
}

std::shared_ptr<TWSourceViewController> TWRootSource::sharedSourceForDisplay() const
{
    return sharedSource(sourceForDisplay());
}

// Looks the source up among its parent's children to share their ownership; making a new
// shared_ptr from the bare pointer would delete the source twice. A source without a parent, such
// as the root, gives null.
std::shared_ptr<TWSourceViewController> TWRootSource::sharedSource(TWSourceViewController *source) const
{
    if (!source)
        return {};
    const TWSourceViewController *parent = source->parentSource();
    if (!parent)
        return {};
    for (const auto &child : parent->childSources())
        if (child.get() == source)
            return child;
    return {};
}

// Searches the flattened tree in order, so the first match wins if two sources share an
// identifier.
TWSourceViewController *TWRootSource::sourceWithPersistentIdentifier(const QString &identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    for (TWSourceViewController *source : flattenedChildSources())
        if (source->sourcePersistentIdentifier() == identifier)
            return source;
    return nullptr;
}

QList<TWSourceViewController *> TWRootSource::flattenedVisibleWhenStaticChildSources() const
{
    QList<TWSourceViewController *> sources;
    for (TWSourceViewController *source : flattenedChildSources())
        if (source->wantsVisibilityWhenStatic())
            sources.append(source);
    return sources;
}

void TWRootSource::setEditing(bool editing, bool suppressInitialEditingPopover)
{
    Q_UNUSED(suppressInitialEditingPopover); // no source has an editing popover yet
    changeValueIfDifferent(QStringLiteral("editing"), m_editing, editing);
}

double TWRootSource::editingAnimationDuration()
{
    return 0.25;
}

// Without an outline view, or after it has been destroyed and the QPointer has cleared, the answer
// is false.
bool TWRootSource::scrollSourceToVisible(TWSourceViewController *source, bool animate)
{
    return m_outlineView && m_outlineView->scrollSourceToVisible(source, animate);
}

void TWRootSource::setSourceListOutlineView(TWSourceListOutlineView *outlineView)
{
    // Stored first, so that the new view is already in place if setRootSource asks this object for
    // it. Null detaches the view.
    m_outlineView = outlineView;
    if (outlineView)
        outlineView->setRootSource(this);
}

TWSourceListOutlineView *TWRootSource::sourceListOutlineView() const
{
    return m_outlineView;
}

QVariant TWRootSource::valueForKey(const QString &key) const
{
    // Cast to the base type so that all four headers reach observers as the same pointer type.
    if (key == u"libraryHeaderSource")
        return foundation::objectValue(std::static_pointer_cast<TWSourceViewController>(m_libraryHeaderSource));
    if (key == u"userShelvesHeaderSource")
        return foundation::objectValue(m_userShelvesHeaderSource);
    if (key == u"publishHeaderSource")
        return foundation::objectValue(m_publishHeaderSource);
    if (key == u"friendsHeaderSource")
        return foundation::objectValue(m_friendsHeaderSource);
    // Handed out as a shared pointer, so whoever holds the value keeps the source alive.
    if (key == u"sourceForDisplay")
        return foundation::objectValue(sharedSourceForDisplay());
    if (key == u"editing")
        return m_editing;
    return TWSourceViewController::valueForKey(key);
}
