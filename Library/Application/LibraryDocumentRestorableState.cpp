// The library window's state across launches: the selected sources, the pane widths and which right panes stay
// open, written with the window's own geometry whenever they change and at quit.

#include "LibraryDocument.h"

#include "BKKeyValueObserver.h"
#include "DebouncedPerform.h"
#include "TWDocumentWindowController.h"
#include "TWLibraryWindow.h"
#include "TWPrimarySplitView.h"
#include "TWRootSource.h"
#include "TWSourceListOutlineView.h"

#include <QtCore/QSettings>
#include <QtWidgets/QLayout>

namespace {

// Both the writing and the reading side go through these constants, so renaming one makes the
// value saved under the old name count as missing at the next launch, and that part of the window
// keeps its default.
const QString selectedSourcesKey =
    QStringLiteral("LibraryDocument/primarySplitView/selectedSourcePersistentIdentifiers");
const QString leftDividerKey = QStringLiteral("LibraryDocument/primarySplitView/leftDividerDistanceToEdge");
const QString lastSourceListWidthKey = QStringLiteral("LibraryDocument/lastSourceListVisibleWidth");
const QString rightDividerKey = QStringLiteral("LibraryDocument/primarySplitView/rightDividerDistanceToEdge");
const QString lastRightPaneWidthKey = QStringLiteral("LibraryDocument/lastRightPaneVisibleWidth");
const QString rightPaneExpandedKey = QStringLiteral("LibraryDocument/rightPaneIsExpandedByClassName");
// The window's own state, as the platform keeps it.
const QString windowGeometryKey = QStringLiteral("NSWindow/geometry");
constexpr auto restorableStateSaveDelay = std::chrono::milliseconds(500);

// Where the window state lives: beside the preferences.
QSettings windowStateSettings()
{
    // A store with an application name of its own, apart from the preferences, lets
    // saveRestorableState() empty it completely before writing without touching a preference.
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brambly Kestrane"),
                     QStringLiteral("Brambly Library 3 Window State"));
}


} // namespace

// Without a window controller nothing is inserted. saveRestorableState() takes the empty map to
// mean that there is nothing to save and leaves the stored state alone.
void LibraryDocument::encodeRestorableStateWithCoder(QVariantMap &coder) const
{
    if (!m_windowController)
        return;
    QStringList identifiers;
    for (const auto &source : m_rootSource->selectedSources())
        identifiers.append(source->sourcePersistentIdentifier());
    // Pane 0 is the source list and pane 2 the right pane; the middle one is not saved, since it
    // gets what the other two leave. value() yields 0 for a pane that does not exist.
    const QList<int> sizes = m_windowController->outlets().primarySplitView->sizes();
    coder.insert(selectedSourcesKey, identifiers);
    coder.insert(leftDividerKey, double(sizes.value(0)));
    coder.insert(lastSourceListWidthKey, m_lastSourceListVisibleWidth);
    coder.insert(rightDividerKey, double(sizes.value(2)));
    coder.insert(lastRightPaneWidthKey, m_lastRightPaneVisibleWidth);
    coder.insert(rightPaneExpandedKey, m_rightPaneIsExpandedByClassName);
    coder.insert(windowGeometryKey, m_windowController->window()->saveGeometry());
}

// The order matters: the window gets its size first, then the sources are selected, and the
// dividers follow once the width they are measured against is known. A key missing from the map
// leaves its part as it is.
void LibraryDocument::restoreStateWithCoder(const QVariantMap &coder)
{
    if (!m_windowController)
        return;
    TWLibraryWindow *window = m_windowController->window();
    if (coder.contains(windowGeometryKey))
        window->restoreGeometry(coder.value(windowGeometryKey).toByteArray());
    // Lays the window out now rather than on a later event, because panesWidth() is read below and
    // has to reflect the restored geometry.
    window->layout()->activate();

    if (coder.contains(selectedSourcesKey)) {
        const TWSourceList &visible = m_rootSource->flattenedVisibleChildSources();
        const auto isVisible = [&visible](const TWSourceViewController *source) {
            return std::any_of(visible.cbegin(), visible.cend(),
                               [source](const auto &shown) { return shown.get() == source; });
        };
        // Keeps the saved order and skips identifiers that no longer lead to a source, sources not
        // visible in the list, and repeats.
        TWSourceList sources;
        for (const QString &identifier : coder.value(selectedSourcesKey).toStringList())
            if (TWSourceViewController *source = m_rootSource->sourceWithPersistentIdentifier(identifier);
                source && isVisible(source) && !sources.contains(source->shared_from_this()))
                sources.append(source->shared_from_this());
        // When no saved source is left, the present selection stays instead of being emptied.
        if (!sources.isEmpty())
            m_rootSource->setSelectedSources(sources);
    }
    // Runs the observer's action by hand, so it also happens when the selection above did not
    // change. The cast requires that the member holds a BKKeyValueObserver.
    if (m_sourceForDisplayObserver)
        static_cast<BKKeyValueObserver &>(*m_sourceForDisplayObserver).fireActionWithObject(m_rootSource.get(), nullptr);

    if (coder.contains(rightPaneExpandedKey))
        m_rightPaneIsExpandedByClassName = coder.value(rightPaneExpandedKey).toMap();
    TWPrimarySplitView *split = m_windowController->outlets().primarySplitView;
    if (coder.contains(leftDividerKey))
        split->setPositionOfDividerAtIndex(qRound(coder.value(leftDividerKey).toDouble()), 0);
    // The right divider is saved as the pane's width and turned back into a position from the
    // left: with panes 1200 wide and 250 saved it goes to 950. The pane thus keeps its width when
    // the window's differs.
    if (coder.contains(rightDividerKey))
        split->setPositionOfDividerAtIndex(split->panesWidth() - qRound(coder.value(rightDividerKey).toDouble()), 1);
    if (coder.contains(lastSourceListWidthKey))
        m_lastSourceListVisibleWidth = coder.value(lastSourceListWidthKey).toDouble();
    if (coder.contains(lastRightPaneWidthKey))
        m_lastRightPaneVisibleWidth = coder.value(lastRightPaneWidthKey).toDouble();
    splitViewDidResizeSubviews();
    // Putting the panes back resized them; the remembered widths are the saved ones, not those.
    if (coder.contains(lastSourceListWidthKey))
        m_lastSourceListVisibleWidth = coder.value(lastSourceListWidthKey).toDouble();
    if (coder.contains(lastRightPaneWidthKey))
        m_lastRightPaneVisibleWidth = coder.value(lastRightPaneWidthKey).toDouble();
}

// Ignored until the nib is loaded, so that putting the window together does not replace the saved
// state with its initial one.
void LibraryDocument::invalidateRestorableState()
{
    if (!m_hasLoadedNib)
        return;
    if (!m_restorableStateSave)
        m_restorableStateSave = std::make_unique<foundation::DebouncedPerform>([this] { saveRestorableState(); });
    m_restorableStateSave->perform(restorableStateSaveDelay);
}

void LibraryDocument::saveRestorableState() const
{
    QVariantMap coder;
    encodeRestorableStateWithCoder(coder);
    if (coder.isEmpty())
        return;
    QSettings settings = windowStateSettings();
    // An empty key removes everything in the store, so entries no longer written do not linger.
    // The check for an empty map has to come before this, or a document without a window would
    // wipe the state.
    settings.remove(QString());
    for (auto entry = coder.constBegin(); entry != coder.constEnd(); ++entry)
        settings.setValue(entry.key(), entry.value());
}

// Gives an empty map when nothing was saved. The slashes in the keys are group separators to
// QSettings, but allKeys() returns full paths, so they match the constants again. Some formats
// hand numbers back as text, which is why restoring converts every value.
QVariantMap LibraryDocument::savedRestorableState()
{
    QSettings settings = windowStateSettings();
    QVariantMap coder;
    for (const QString &key : settings.allKeys())
        coder.insert(key, settings.value(key));
    return coder;
}
