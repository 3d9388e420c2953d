/*
 * Presents the items of one entity that match a predicate as a read-only table backed by a single
 * array controller. mediaArrayController() builds that controller on first demand and keeps it, so
 * the table, media() and selectAndScrollToMedia() share the same rows and selection. Changes to
 * the media type filter reach the controller through an observation set up in the constructor.
 * Without a library document there is no controller, so there is no table and the lists come back
 * empty.
 */
#include "TWMediaTableSourceViewController.h"

#include "ArrayController.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "ManagedObject.h"
#include "StringTable.h"
#include "TWLibraryManagedObjectContext.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableView>

TWMediaTableSourceViewController::TWMediaTableSourceViewController(TWSourceViewController *parentSource,
                                                                   std::shared_ptr<TWManagedRootShelf> rootShelf,
                                                                   QString title, QString persistentIdentifier,
                                                                   QString entityName,
                                                                   foundation::PredicatePtr fetchPredicate)
    : TWSourceViewController(parentSource, std::move(rootShelf)),
      m_persistentIdentifier(std::move(persistentIdentifier)), m_entityName(std::move(entityName)),
      m_fetchPredicate(std::move(fetchPredicate))
{
    setTitle(title);
    // The filter may change before the controller exists; the handler then does nothing, because
    // the controller takes up the current filter when it is created.
    m_filterObservation = observe(QStringLiteral("filterMediaType"), {}, [this](const foundation::KeyValueChange &) {
        filterMediaTypeDidChange();
    });
}

TWMediaTableSourceViewController::~TWMediaTableSourceViewController() = default;

appkit::ArrayController *TWMediaTableSourceViewController::mediaArrayController() const
{
    if (m_arrayController)
        return m_arrayController.get();
    LibraryDocument *document = libraryDocument();
    if (!document)
        return nullptr;
    m_arrayController = appkit::ArrayController::sharedFetchingController(
        document->sharedLibraryManagedObjectContext(), m_entityName, m_fetchPredicate);
    m_arrayController->setUndoManager(document->undoManager());
    m_arrayController->setColumnKeyPaths({QStringLiteral("title"), QStringLiteral("creatorsCompositeString"),
                                          QStringLiteral("type")});
    m_arrayController->setColumnTitles({foundation::localizedString(QStringLiteral("Title")),
                                        foundation::localizedString(QStringLiteral("Creators")),
                                        foundation::localizedString(QStringLiteral("Kind"))});
    // Must follow the assignment of m_arrayController, since the handler returns early while it is
    // null. Without this call, a filter chosen earlier would not apply until its next change.
    filterMediaTypeDidChange();
    return m_arrayController.get();
}

QWidget *TWMediaTableSourceViewController::loadView()
{
    if (!mediaArrayController())
        return nullptr;
    m_tableView = new QTableView;
    m_tableView->setAccessibleName(title());
    m_tableView->setModel(m_arrayController.get());
    // Has to come after setModel(), which gives the view a new selection model of its own. Using
    // the controller's makes clicks in the table and selections set in code one and the same.
    m_tableView->setSelectionModel(m_arrayController->selectionModel());
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setShowGrid(false);
    m_tableView->setAlternatingRowColors(true);
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return m_tableView;
}

QWidget *TWMediaTableSourceViewController::defaultFirstResponder()
{
    // Only loadView() sets m_tableView, so the view is requested first; the result is still null
    // when no table could be made.
    view();
    return m_tableView;
}

void TWMediaTableSourceViewController::filterMediaTypeDidChange() const
{
    if (!m_arrayController)
        return;
    m_arrayController->setFilterPredicate(filterPredicateForMediaType(filterMediaType()));
}

TWMediaList TWMediaTableSourceViewController::media() const
{
    const appkit::ArrayController *controller = mediaArrayController();
    return controller ? mediaInValues(controller->arrangedObjects()) : TWMediaList();
}

TWMediaList TWMediaTableSourceViewController::selectedMedia() const
{
    // Reads the member directly, so asking for the selection never triggers a fetch; before the
    // controller exists the list is empty.
    return m_arrayController ? mediaInValues(m_arrayController->selectedObjects()) : TWMediaList();
}

void TWMediaTableSourceViewController::selectAndScrollToMedia(const TWMediaList &media)
{
    if (!mediaArrayController())
        return;
    QVariantList objects;
    for (const auto &medium : media)
        objects.append(foundation::objectValue(medium));
    m_arrayController->setSelectedObjects(objects);
    // Row numbers are read back from the controller after selecting. With rows 4 and 9 the table
    // scrolls to row 4; without a table the selection is still set and only the scrolling is
    // skipped.
    const QList<int> rows = m_arrayController->selectionIndexes();
    if (m_tableView && !rows.isEmpty())
        m_tableView->scrollTo(m_arrayController->index(rows.constFirst(), 0));
}
