/*
 * Runs the export sheet by making one exporter per identifier, giving each a toolbar item and
 * showing the view of the selected one. The identifier ties the parts together: it is the key in
 * m_exporters, the object name of the toolbar item and the value stored in the user defaults.
 * awakeFromNib fills the map before the base class sets up the toolbar and then picks the starting
 * format. A click runs through toolbarItemDidChange, which tells the exporter, stores the
 * identifier and leaves the switch of views to the base class.
 */
#include "TWExportSheetWindowController.h"

#include "LibraryDocument.h"
#include "TWBibliographyExporter.h"
#include "TWDelimitedTextExporter.h"
#include "TWExcelExporter.h"
#include "TWXMLExporter.h"
#include "UserDefaults.h"

#include <QtGui/QAction>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

TWExportSheetWindowController::TWExportSheetWindowController()
{
    // Registering in the constructor puts the fallback in place before awakeFromNib reads the
    // stored format.
    registerDefaults();
}

TWExportSheetWindowController::~TWExportSheetWindowController() = default;

std::shared_ptr<TWExportSheetWindowController>
TWExportSheetWindowController::newRunningModalSheetForLibraryDocument(LibraryDocument *document)
{
    return TWSheetWindowController::newRunningModalSheetForLibraryDocument<TWExportSheetWindowController>(document);
}

std::shared_ptr<TWExportSheetWindowController>
TWExportSheetWindowController::newSheetForLibraryDocument(LibraryDocument *document)
{
    return TWSheetWindowController::newSheetForLibraryDocument<TWExportSheetWindowController>(document);
}

void TWExportSheetWindowController::registerDefaults()
{
    foundation::UserDefaults::standard().registerDefaults({{selectedExporterDefaultsKey, u"TWExcelExporter"_qs}});
}

const QStringList &TWExportSheetWindowController::toolbarSelectableItemIdentifiers()
{
    // A new format needs an entry here and a branch in makeExporter; an identifier listed only
    // here would be mapped to a null exporter.
    static const QStringList identifiers{u"TWXMLExporter"_qs, u"TWBibliographyExporter"_qs,
                                         u"TWDelimitedTextExporter"_qs, u"TWExcelExporter"_qs};
    return identifiers;
}

QStringList TWExportSheetWindowController::toolbarSelectableItemIdentifiers(QToolBar *) const
{
    return toolbarSelectableItemIdentifiers();
}

std::unique_ptr<TWExporter> TWExportSheetWindowController::makeExporter(const QString &identifier,
                                                                        LibraryDocument *document)
{
    if (identifier == u"TWXMLExporter")
        return std::make_unique<TWXMLExporter>(document);
    if (identifier == u"TWBibliographyExporter")
        return std::make_unique<TWBibliographyExporter>(document);
    if (identifier == u"TWDelimitedTextExporter")
        return std::make_unique<TWDelimitedTextExporter>(document);
    if (identifier == u"TWExcelExporter")
        return std::make_unique<TWExcelExporter>(document);
    return nullptr;
}

LibraryDocument *TWExportSheetWindowController::document() const
{
    // The result is null when the base class holds no document or one of another type.
    return qobject_cast<LibraryDocument *>(libraryDocument());
}

void TWExportSheetWindowController::awakeFromNib()
{
    m_exporters.clear();
    // Items take their icon and label from the exporters, so these must exist before the base
    // class sets up the toolbar. The map turns each unique pointer into a shared one, which is
    // what lets exportAction keep an exporter alive.
    for (const QString &identifier : toolbarSelectableItemIdentifiers())
        m_exporters.insert(identifier, makeExporter(identifier, document()));
    TWSheetWindowController::awakeFromNib();
    const QString stored = foundation::UserDefaults::standard().stringForKey(selectedExporterDefaultsKey);
    // With nothing stored, the registered default selects TWExcelExporter; a stored name that is
    // not in the map selects the first identifier, TWXMLExporter.
    setSelectedIdentifier(m_exporters.contains(stored) ? stored : toolbarSelectableItemIdentifiers().first());
}

TWExporter *TWExportSheetWindowController::exporterForIdentifier(const QString &identifier) const
{
    // An unknown identifier yields an empty shared pointer and so null. The caller gets a plain
    // pointer that stays owned by the map.
    return m_exporters.value(identifier).get();
}

QAction *TWExportSheetWindowController::toolbarItemForItemIdentifier(QToolBar *toolbar, const QString &identifier,
                                                                     bool willBeInsertedIntoToolbar)
{
    if (QAction *item =
            TWSheetWindowController::toolbarItemForItemIdentifier(toolbar, identifier, willBeInsertedIntoToolbar))
        return item;
    const TWExporter *exporter = exporterForIdentifier(identifier);
    if (!exporter)
        return nullptr;
    auto *item = new QAction(exporter->toolbarItemImage(), exporter->toolbarItemLabel(), toolbar);
    // toolbarItemDidChange reads the identifier back from this name.
    item->setObjectName(identifier);
    // The item belongs to the toolbar and the connection to this controller, so it ends with
    // whichever of the two goes first.
    connect(item, &QAction::triggered, this, [this, item] { toolbarItemDidChange(item); });
    return item;
}

QWidget *TWExportSheetWindowController::selectedView() const
{
    const QString identifier = selectedIdentifier();
    if (identifier.isEmpty())
        return nullptr;
    TWExporter *exporter = exporterForIdentifier(identifier);
    return exporter ? exporter->view() : nullptr;
}

void TWExportSheetWindowController::toolbarItemDidChange(QAction *item)
{
    if (!item)
        return;
    const QString identifier = item->objectName();
    if (TWExporter *exporter = exporterForIdentifier(identifier))
        exporter->willBecomeActiveExporter();
    foundation::UserDefaults::standard().setObjectForKey(identifier, selectedExporterDefaultsKey);
    TWSheetWindowController::toolbarItemDidChange(item);
}
