// The list's columns, kept per shelf: loaded from the shelf object whenever it or the custom fields change, saved
// after every toggle, move and resize, and chosen from a menu of the key catalogue.

#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "BKMultiSortTableHeaderCell.h"
#include "BKMultiSortTableHeaderView.h"
#include "BKStringExtensions.h"
#include "LibraryDocument.h"
#include "LibraryDocumentMediumKeys.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWCustomFieldDescription.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedShelf.h"
#include "TWMediaListTableCellView.h"
#include "TWMediaTableColumnEntry.h"
#include "TWMediaTableView.h"
#include "TWMediumKeyPathHolder.h"
#include "TWTitleCreatorColumnTableHeaderCell.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

#include <cmath>

namespace {

// Loading puts this column first, and canUserRemoveMediaTableColumnWithKeyPath refuses to let it
// go. It is also the key that gets the two-name header cell.
const QString titleKey = QStringLiteral("title");
const QString creatorsKey = QStringLiteral("creatorsCompositeString");
// Columns without a known width take this one.
constexpr int defaultColumnWidth = 100;

// Key paths a column never shows: the title cell shows the creators, and the others have no cell of their own.
const QSet<QString> &keyPathsNeverShownAsColumns()
{
    // Built on the first call and shared from then on. Both loading and the column chooser reach
    // this set through canUserAddMediaTableColumnWithKeyPath, so a key path added here also drops
    // out of saved lists when they are loaded.
    static const QSet<QString> keys{creatorsKey, QStringLiteral("loan.daysOverdue"),
                                    QStringLiteral("plainTinyCoverImageOrPlaceholder")};
    return keys;
}

// The name a reader sees for a key path. An empty mediaTypes asks the catalogue for the general
// name, and a filled one for the name those types use. Without a catalogue, or when it answers
// with a null string, the key path itself is returned, so a header or menu item is not left
// without text.
QString localizedName(const LibraryDocumentMediumKeys *keys, const QString &keyPath, const QStringList &mediaTypes)
{
    if (!keys)
        return keyPath;
    const QString name = mediaTypes.isEmpty() ? keys->localizedNameForKeyPath(keyPath)
                                              : keys->localizedNameForKeyPath(keyPath, mediaTypes);
    return name.isNull() ? keyPath : name;
}

// Called before a heading is added. An empty menu gets no separator on top, and a menu that
// already ends in one does not get a second.
void appendSeparatorUnlessPresent(QMenu *menu)
{
    const QList<QAction *> actions = menu->actions();
    if (!actions.isEmpty() && !actions.constLast()->isSeparator())
        menu->addSeparator();
}

} // namespace

// Without a shelf the list is empty, which loading turns into a table with just the title column.
QVariantList TWShelfSourceViewController::mediaTableColumns() const
{
    const std::shared_ptr<TWManagedShelf> shelf = shelfManagedObject();
    return shelf ? shelf->mediaTableColumns() : QVariantList();
}

// Without a shelf the columns are dropped silently.
void TWShelfSourceViewController::setMediaTableColumns(const QVariantList &columns)
{
    if (const std::shared_ptr<TWManagedShelf> shelf = shelfManagedObject())
        shelf->setMediaTableColumns(columns);
}

// The title passes this test although it is always loaded anyway: that is how loading gets to read
// the width saved for it.
bool TWShelfSourceViewController::canUserAddMediaTableColumnWithKeyPath(const QString &keyPath)
{
    return !keyPath.isEmpty() && !keyPathsNeverShownAsColumns().contains(keyPath);
}

// The chooser disables the item of a key refused here, and toggling checks again before it removes
// anything.
bool TWShelfSourceViewController::canUserRemoveMediaTableColumnWithKeyPath(const QString &keyPath)
{
    return keyPath != titleKey;
}

QString TWShelfSourceViewController::localizedTitleAndCreatorStringForMediaTypes(const QStringList &mediaTypes) const
{
    // Several types name no single kind of title or creator: the generic names serve.
    const QStringList types = mediaTypes.size() > 1 ? QStringList() : mediaTypes;
    // The title's name fills the first placeholder and the creators' name the second. One media
    // type gives both names in that type's wording; none, or two and more, gives the general
    // wording, because types is empty by then.
    const LibraryDocument *document = libraryDocument();
    const LibraryDocumentMediumKeys *keys = document ? document->mediumKeys() : nullptr;
    return foundation::stringWithFormat(foundation::localizedString(QStringLiteral("%@ and %@")),
                                        BK::iCapitalizedString(localizedName(keys, titleKey, types)),
                                        BK::iCapitalizedString(localizedName(keys, creatorsKey, types)));
}

// The tooltip uses the general names whatever the filter is, since it passes no media types. The
// title column names both things its cell shows, and an empty key gives an empty tooltip.
QString TWShelfSourceViewController::mediaTableColumnHeaderToolTip(const QString &key) const
{
    if (key.isEmpty())
        return {};
    if (key == titleKey)
        return localizedTitleAndCreatorStringForMediaTypes({});
    const LibraryDocument *document = libraryDocument();
    return BK::iCapitalizedString(localizedName(document ? document->mediumKeys() : nullptr, key, {}));
}

// The keys of the columns from left to right as the user sees them, which is the order that gets
// saved. The header reports the key because setMediaTableColumnKeys sets the column titles to the
// key paths. If logical columns title, a, b have b dragged to the front, visual 0 maps to logical
// 2 and the result is b, title, a. The list is empty while the table shows a model other than the
// shelf's controller.
QStringList TWShelfSourceViewController::mediaTableColumnIdentifiers() const
{
    TWMediaTableView *table = mediaTable();
    appkit::ArrayController *controller = shelfMediaArrayController();
    QStringList identifiers;
    if (!table || !controller || table->model() != controller)
        return identifiers;
    QHeaderView *header = table->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const QString key =
            controller->headerData(header->logicalIndex(visual), Qt::Horizontal, Qt::DisplayRole).toString();
        identifiers.append(key);
    }
    return identifiers;
}

// ---- Loading and saving --------------------------------------------------------------------------------------------

void TWShelfSourceViewController::loadMediaTableColumnsFromDatabase()
{
    // A save writes the columns and would otherwise reload itself.
    if (m_isLoadingOrSavingMediaTableColumns != 0)
        return;
    // Editing ends before anything is replaced, because the column under an open editor is about
    // to be rebuilt.
    ensureMediaTableViewIsNotEditing();
    // A counter and not a flag: setMediaTableColumnKeys and updateTableColumnForMediaType raise
    // and lower it again inside this call, and a flag would be cleared by the innermost of them. A
    // return added between the two ends must lower it too, or loading and saving stop for good.
    ++m_isLoadingOrSavingMediaTableColumns;
    const LibraryDocument *document = libraryDocument();
    const LibraryDocument::CustomAttributesDictionary customFields =
        document ? document->customAttributesDictionary() : LibraryDocument::CustomAttributesDictionary();
    // The title leads whatever position it was saved in: saved a, title, b loads as title, a, b.
    QStringList keys{titleKey};
    QHash<QString, double> widths;
    for (const QVariant &value : mediaTableColumns()) {
        // Entries that cannot be read as a column, or whose key may not be shown, are skipped one
        // by one, so a bad entry does not cost the user the rest of the list.
        const std::optional<TWMediaTableColumnEntry> entry = TWMediaTableColumnEntry::fromPropertyList(value);
        if (!entry || !canUserAddMediaTableColumnWithKeyPath(entry->key))
            continue;
        // A column of a custom field that was deleted is dropped; the next save forgets it.
        if (TWCustomFieldDescription::keyIsCustomField(entry->key) && !customFields.contains(entry->key))
            continue;
        // A key saved twice keeps its first position, but the later width wins: widths 80 and then
        // 120 give one column 120 wide.
        if (!keys.contains(entry->key))
            keys.append(entry->key);
        // A column without a saved width is left out of the hash and so starts at its initial
        // width.
        if (entry->width)
            widths.insert(entry->key, *entry->width);
    }
    // Going down to the title first means the other columns count as new in the next call, so they
    // start from their initial width and not from the one the previous shelf's column had. It also
    // runs the removal with m_isRemovingMediaTableColumns raised, which keeps a resulting sort
    // change out of the shelf.
    removeMediaTableColumnsExcludingIdentifiers({titleKey});
    setMediaTableColumnKeys(keys, widths);
    --m_isLoadingOrSavingMediaTableColumns;
}

// Writes key and current width of the columns in visual order. Nothing is written while columns
// are being loaded, rebuilt or already saved, since widths are then only halfway to their final
// values.
void TWShelfSourceViewController::saveMediaTableColumnsToDatabase()
{
    TWMediaTableView *table = mediaTable();
    if (m_isLoadingOrSavingMediaTableColumns != 0 || !shelfManagedObject() || !table)
        return;
    ++m_isLoadingOrSavingMediaTableColumns;
    QVariantList entries;
    QHeaderView *header = table->horizontalHeader();
    const QStringList identifiers = mediaTableColumnIdentifiers();
    for (int visual = 0; visual < identifiers.size(); ++visual) {
        // The identifiers are in visual order while sizes are asked by logical index, hence the
        // mapping back through the header.
        entries.append(
            TWMediaTableColumnEntry{identifiers.at(visual), double(header->sectionSize(header->logicalIndex(visual)))}
                .propertyList());
    }
    setMediaTableColumns(entries);
    --m_isLoadingOrSavingMediaTableColumns;
}

// Turns a list of what stays into a list of what goes and leaves the work to
// removeMediaTableColumnsWithIdentifiers. Identifiers that are not in the table have no effect.
void TWShelfSourceViewController::removeMediaTableColumnsExcludingIdentifiers(const QStringList &identifiers)
{
    QStringList removed;
    for (const QString &identifier : mediaTableColumnIdentifiers()) {
        if (!identifiers.contains(identifier))
            removed.append(identifier);
    }
    removeMediaTableColumnsWithIdentifiers(removed);
}

void TWShelfSourceViewController::removeMediaTableColumnsWithIdentifiers(const QStringList &identifiers)
{
    // With nothing to remove, the table is spared a complete rebuild.
    if (identifiers.isEmpty())
        return;
    // Nothing here protects the title column; the callers do, by keeping it out of the list.
    TWMediaTableView *table = mediaTable();
    if (!table)
        return;
    // The shelf's sort ignores whatever sort change the removal causes.
    ++m_isRemovingMediaTableColumns;
    // Removal is a rebuild with fewer columns. The columns that stay are collected in visual order
    // together with their widths, so the user's arrangement and sizes survive it.
    QStringList kept;
    QHash<QString, double> widths;
    QHeaderView *header = table->horizontalHeader();
    const QStringList present = mediaTableColumnIdentifiers();
    for (int visual = 0; visual < present.size(); ++visual) {
        if (identifiers.contains(present.at(visual)))
            continue;
        kept.append(present.at(visual));
        widths.insert(present.at(visual), header->sectionSize(header->logicalIndex(visual)));
    }
    setMediaTableColumnKeys(kept, widths);
    --m_isRemovingMediaTableColumns;
}

// The table's columns become `keys`, in that order, each with its width when one is given (else its initial width).
// The controller's columns are replaced at once, so the table's selection is carried over by hand.
void TWShelfSourceViewController::setMediaTableColumnKeys(const QStringList &keys, const QHash<QString, double> &widths)
{
    TWMediaTableView *table = mediaTable();
    appkit::ArrayController *controller = shelfMediaArrayController();
    if (!table || !controller || table->model() != controller)
        return;
    // While this is raised, a resize that reaches tableViewColumnDidResize saves nothing, so a
    // half-built set of columns does not overwrite the stored one.
    ++m_isLoadingOrSavingMediaTableColumns;
    // Selection, current row and widths have to be read before the controller gets its new
    // columns, for they describe the old ones.
    const QList<int> selection = controller->selectionIndexes();
    const QModelIndex current = table->currentIndex();
    QHeaderView *header = table->horizontalHeader();
    QHash<QString, int> previousWidths;
    const QStringList previous = mediaTableColumnIdentifiers();
    for (int visual = 0; visual < previous.size(); ++visual)
        previousWidths.insert(previous.at(visual), header->sectionSize(header->logicalIndex(visual)));

    // From here on the model answers with the new columns. Key paths and titles are the same list,
    // which lets mediaTableColumnIdentifiers read the keys back from the header.
    controller->setColumnKeyPaths(keys);
    // The header cells draw the names; the model's titles are the identifiers.
    controller->setColumnTitles(keys);
    // The width is settled in steps. A column that was there gets its previous width back, then
    // updateTableColumnForMediaType fits it to its limits or gives a new column its initial width,
    // and last comes the width asked for. A column standing at 120 with 120.4 asked for stays as
    // it is; one standing at 80 is set to 120.
    for (int column = 0; column < keys.size(); ++column) {
        const QString &key = keys.at(column);
        installMediaTableColumn(column, key);
        header->resizeSection(column, previousWidths.value(key, header->sectionSize(column)));
        // The header cell is new: it takes its names even when the column stays, keeping that column's width.
        updateTableColumnForMediaType(column, filterMediaType(), previousWidths.contains(key));
        // Rounding differences leave a column as it is.
        const auto width = widths.constFind(key);
        if (width != widths.constEnd() && std::abs(*width - header->sectionSize(column)) >= 1)
            header->resizeSection(column, int(std::lround(*width)));
    }
    table->addTableColumn(0);
    // Setting the selection only when it has changed avoids a needless change notice.
    if (controller->selectionIndexes() != selection)
        controller->setSelectionIndexes(selection);
    // The current row is kept but its column becomes 0, as the old column may be gone. NoUpdate
    // moves the current index without touching the selection just restored.
    if (current.isValid() && table->selectionModel())
        table->selectionModel()->setCurrentIndex(controller->index(current.row(), 0), QItemSelectionModel::NoUpdate);
    --m_isLoadingOrSavingMediaTableColumns;
}

// A column's cell, header cell and sort; the cell is kept by the table under the key path.
void TWShelfSourceViewController::installMediaTableColumn(int logicalIndex, const QString &key)
{
    // The new header cell has no names yet, so updateTableColumnForMediaType has to follow for the
    // same column.
    TWMediaTableView *table = mediaTable();
    TWMediaListTableCellView *cell = TWMediaListTableCellView::makeTableCellViewForMediaTableView(table, key);
    // There may be no cell for a key. The column is then installed without one, and its header
    // keeps the default alignment.
    if (cell) {
        cell->setEarlyEditDelegate(this);
        cell->adjustSizeForMediaTableViewRowSizeStyle(m_mediaTableViewRowSizeStyle > 0 ? m_mediaTableViewRowSizeStyle
                                                                                       : 2);
    }
    table->setCellForColumn(logicalIndex, cell);
    BKMultiSortTableHeaderView *header = table->multiSortHeaderView();
    std::shared_ptr<BKMultiSortTableHeaderCell> headerCell;
    if (key == titleKey) {
        headerCell = std::make_shared<TWTitleCreatorColumnTableHeaderCell>();
    } else {
        headerCell = std::make_shared<BKMultiSortTableHeaderCell>();
        // Headers line up with their column's text.
        if (cell)
            headerCell->setAlignment(cell->valueKind() == TWMediumValueTypeInteger ||
                                             cell->valueKind() == TWMediumValueTypeDecimal ||
                                             cell->valueKind() == TWMediumValueTypeCurrency
                                         ? Qt::AlignRight
                                         : Qt::AlignLeft);
    }
    header->setCell(logicalIndex, headerCell);
    // A column can sort by another key path than the one it shows, so the descriptor takes the
    // sorting key and not the column's identifier.
    header->setSortDescriptorPrototype(logicalIndex, foundation::SortDescriptor(TW::keyPathForSorting(key)));
}

// Gives a column its names for a media type and works out its width limits. With keepCurrentWidth
// the present width is kept as far as the limits allow; otherwise the initial width is taken.
void TWShelfSourceViewController::updateTableColumnForMediaType(int logicalIndex, const QString &mediaType,
                                                                bool keepCurrentWidth)
{
    TWMediaTableView *table = mediaTable();
    appkit::ArrayController *controller = shelfMediaArrayController();
    if (!table || !controller)
        return;
    BKMultiSortTableHeaderView *header = table->multiSortHeaderView();
    BKMultiSortTableHeaderCell *headerCell = header->cell(logicalIndex);
    const QString key = controller->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    const QStringList types = mediaType.isEmpty() ? QStringList() : QStringList{mediaType};
    const LibraryDocument *document = libraryDocument();
    const LibraryDocumentMediumKeys *keys = document ? document->mediumKeys() : nullptr;
    const QString name = BK::iCapitalizedString(localizedName(keys, key, types));
    qreal minimumHeaderWidth = 0;
    qreal fullHeaderWidth = 0;
    // The title header holds two strings, and its header widths stay 0, so its limits come from
    // the cell's figures alone. A missing header cell fails both branches and is passed over.
    if (auto *titleCell = dynamic_cast<TWTitleCreatorColumnTableHeaderCell *>(headerCell)) {
        titleCell->setStringValue(name);
        titleCell->setCreatorStringValue(BK::iCapitalizedString(localizedName(keys, creatorsKey, types)));
    } else if (headerCell) {
        // The narrowest header shows the first word and an ellipsis: "Release Date" is measured as
        // "Release…" for the minimum and in full for the maximum. The full name is set last
        // because it is the one that has to remain in the cell.
        const QStringList words = name.split(QLatin1Char(' '));
        headerCell->setStringValue(words.size() >= 2 ? words.constFirst() + QStringLiteral("…") : name);
        minimumHeaderWidth = headerCell->cellSize().width();
        headerCell->setStringValue(name);
        fullHeaderWidth = headerCell->cellSize().width();
    }
    header->viewport()->update();

    // Without figures for this key the names are still updated, but width, limits and resize mode
    // stay as they were.
    double initial = 0, minimum = 0, maximum = 0;
    if (!TWMediaListTableCellView::getTableColumnInitialWidth(&initial, &minimum, &maximum, key))
        return;
    const QHeaderView *view = table->horizontalHeader();
    // An initial width of 0 states no preference: the column keeps the width it has.
    double width = keepCurrentWidth || initial <= 0 ? view->sectionSize(logicalIndex) : std::ceil(initial);
    // The header can raise both limits but not lower them. With a cell minimum of 40 and maximum
    // of 60, and header widths of 52.3 and 95.1, the column may go from 53 to 96.
    maximum = std::ceil(std::max(fullHeaderWidth, maximum));
    minimum = std::ceil(std::max(minimumHeaderWidth, minimum));
    m_mediaTableColumnWidthLimits.insert(key, {minimum, maximum});
    // Equal limits leave nothing to drag, so the column becomes fixed.
    table->horizontalHeader()->setSectionResizeMode(logicalIndex,
                                                    minimum == maximum ? QHeaderView::Fixed : QHeaderView::Interactive);
    // std::clamp needs a lower bound no greater than the upper one, hence the inner max. All
    // values are whole numbers by now, so the cast below loses nothing.
    width = std::clamp(width, minimum, std::max(minimum, maximum));
    ++m_isLoadingOrSavingMediaTableColumns;
    table->horizontalHeader()->resizeSection(logicalIndex, int(width));
    --m_isLoadingOrSavingMediaTableColumns;
}

void TWShelfSourceViewController::tableViewColumnDidResize(int logicalIndex, int newSize)
{
    TWMediaTableView *table = mediaTable();
    appkit::ArrayController *controller = shelfMediaArrayController();
    if (!table || !controller)
        return;
    // The limits are stored by key and not by position, so they stay right when columns are moved.
    const QString key = controller->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    const auto limits = m_mediaTableColumnWidthLimits.constFind(key);
    if (limits != m_mediaTableColumnWidthLimits.constEnd()) {
        // With limits 50 to 200, a drag to 240 is set back to 200 and this call ends there. Saving
        // is left to a call in which the size already fits.
        const int clamped = int(std::clamp<double>(newSize, limits->first, std::max(limits->first, limits->second)));
        if (clamped != newSize) {
            // A column never goes past its limits; the clamped size is what gets saved.
            table->horizontalHeader()->resizeSection(logicalIndex, clamped);
            return;
        }
    }
    saveMediaTableColumnsToDatabase();
}

// A header click sorts the table's controller; the sort belongs to the shelf, so it goes there, and the shelf's sort
// (followed by the standard order) comes back to the controller.
void TWShelfSourceViewController::forwardHeaderSortToShelf()
{
    appkit::ArrayController *controller = shelfMediaArrayController();
    if (!controller)
        return;
    // When controller and shelf agree there is nothing to pass on. This also ends the round trip
    // that starts when the shelf's sort is handed back below.
    const QList<foundation::SortDescriptor> wanted = mediaSortDescriptors();
    QList<foundation::SortDescriptor> sort = controller->sortDescriptors();
    if (sort == wanted)
        return;
    // During a column removal the shelf is left alone, and the comparison at the end gives the
    // controller the shelf's sort again.
    if (m_isRemovingMediaTableColumns == 0) {
        // Looks for the first unbroken run equal to the standard order and cuts it out. With
        // standard s, t and a controller sort of a, s, t, the run is found at 1 and a remains.
        const QList<foundation::SortDescriptor> standard =
            TWManagedPhysicalMedium::classObject().standardSortDescriptors();
        // The header keeps the standard order behind the shelf's keys; they are no part of the shelf's own sort.
        for (qsizetype start = 0; !standard.isEmpty() && start + standard.size() <= sort.size(); ++start) {
            if (sort.mid(start, standard.size()) == standard) {
                sort.remove(start, standard.size());
                break;
            }
        }
        setMediaSortDescriptorsWithoutDefaultSortDescriptors(sort);
    }
    // Read again from the shelf, since it may have just changed. The comparison keeps an equal
    // sort from being set and announced once more.
    if (controller->sortDescriptors() != mediaSortDescriptors())
        controller->setSortDescriptors(mediaSortDescriptors());
}

// ---- The column chooser --------------------------------------------------------------------------------------------

QMenu *TWShelfSourceViewController::popUpMenuForConfiguringTableColumns()
{
    // The present keys are kept as a list for the order of the last section and as a set for the
    // check marks.
    const QStringList presentKeys = mediaTableColumnIdentifiers();
    const QSet<QString> present(presentKeys.cbegin(), presentKeys.cend());
    QStringList types;
    if (!filterMediaType().isEmpty()) {
        types = {filterMediaType()};
    } else {
        // Without a filter the chooser offers the types found on the shelf, in the order
        // mediaTypes() gives them. When no type is represented, as on an empty shelf, all types
        // are offered.
        QList<std::shared_ptr<TWManagedAbstractMedium>> items;
        for (const auto &medium : media()) {
            if (auto item = std::dynamic_pointer_cast<TWManagedAbstractMedium>(medium))
                items.append(std::move(item));
        }
        const QSet<QString> represented = TWManagedPhysicalMedium::mediaTypesRepresentedInMedia(items);
        for (const QString &type : TWManagedPhysicalMedium::mediaTypes()) {
            if (represented.isEmpty() || represented.contains(type))
                types.append(type);
        }
    }
    // The menu has no parent, so it belongs to the caller, who must see to its deletion.
    auto *menu = new QMenu;
    const LibraryDocument *document = libraryDocument();
    const LibraryDocumentMediumKeys *keys = document ? document->mediumKeys() : nullptr;
    const QPointer<TWShelfSourceViewController> self(this);
    // Captures by reference because it runs only while the menu is being built. The inner handler
    // outlives this method and therefore copies what it needs.
    const auto appendItem = [&](const QString &keyPath) {
        const QString title = keyPath == titleKey ? localizedTitleAndCreatorStringForMediaTypes(types).toLower()
                                                  : localizedName(keys, keyPath, types);
        QAction *item = menu->addAction(title);
        item->setData(keyPath);
        item->setCheckable(true);
        item->setChecked(present.contains(keyPath));
        item->setProperty("indentationLevel", 1);
        // A column that cannot be removed is listed, checked, but cannot be chosen.
        item->setEnabled(canUserRemoveMediaTableColumnWithKeyPath(keyPath));
        QObject::connect(item, &QAction::triggered, this, [self, item] {
            if (self)
                self->toggleColumnWithAttributeKeyFromMenuItem(item);
        });
    };
    const auto appendHeading = [&](const QString &title) {
        appendSeparatorUnlessPresent(menu);
        menu->addAction(title)->setEnabled(false);
    };
    QSet<QString> seen;
    if (keys) {
        keys->enumerateKeyPathsForMediaTypes(
            types, true, [&](const QString &title, bool *) { appendHeading(title); },
            [&](const QString &keyPath, bool *) {
                // Noted before the test, so a key the catalogue lists but a column may not show
                // counts as dealt with.
                seen.insert(keyPath);
                if (canUserAddMediaTableColumnWithKeyPath(keyPath))
                    appendItem(keyPath);
            });
    }
    // Columns whose key belongs to none of the listed types would otherwise be missing from the
    // menu, and the user could not switch them off.
    QStringList others;
    for (const QString &key : presentKeys) {
        if (!seen.contains(key))
            others.append(key);
    }
    if (!others.isEmpty()) {
        appendHeading(foundation::localizedString(QStringLiteral("other types")));
        for (const QString &key : others)
            appendItem(key);
    }
    return menu;
}

void TWShelfSourceViewController::toggleColumnWithAttributeKeyFromMenuItem(QAction *menuItem)
{
    // Items without a key path, such as headings, carry no data and end here.
    const QString key = menuItem ? menuItem->data().toString() : QString();
    TWMediaTableView *table = mediaTable();
    if (key.isEmpty() || !table)
        return;
    const QStringList present = mediaTableColumnIdentifiers();
    if (!present.contains(key)) {
        if (canUserAddMediaTableColumnWithKeyPath(key)) {
            // The new column goes to the right end. The present ones pass their widths along
            // because all columns are rebuilt; the new one has no entry and takes its initial
            // width.
            QHash<QString, double> widths;
            QHeaderView *header = table->horizontalHeader();
            for (int visual = 0; visual < present.size(); ++visual)
                widths.insert(present.at(visual), header->sectionSize(header->logicalIndex(visual)));
            setMediaTableColumnKeys(present + QStringList{key}, widths);
        }
    } else if (canUserRemoveMediaTableColumnWithKeyPath(key)) {
        removeMediaTableColumnsWithIdentifiers({key});
    }
    // Saving comes after the rebuild, when the counter is down again; during it the save would be
    // refused.
    saveMediaTableColumnsToDatabase();
}

void TWShelfSourceViewController::popUpTableColumnConfiguringMenu(QWidget *sender)
{
    QMenu *menu = popUpMenuForConfiguringTableColumns();
    QFont font = menu->font();
    font.setPointSizeF(9);
    menu->setFont(font);
    // popup() returns at once, so the menu cannot be deleted here. It has no parent either, so it
    // deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Below the sender's lower left corner, or at the pointer when no widget asked for the menu.
    const QPoint at = sender ? sender->mapToGlobal(QPoint(0, sender->height())) : QCursor::pos();
    menu->popup(at);
}
