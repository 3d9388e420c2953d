#pragma once

#include "TWSheetWindowController.h"

#include <QtCore/QMap>
#include <QtCore/QStringList>

#include <memory>

class LibraryDocument;
class TWExporter;

// The export sheet: one toolbar item per format, in a fixed order, each showing its exporter's view; the last chosen
// format is remembered and shown again. The sheet owns its exporters. Main thread only.
class TWExportSheetWindowController : public TWSheetWindowController {
    Q_OBJECT

public:
    static inline const QString selectedExporterDefaultsKey = QStringLiteral("TWExportSelectedExporter");

    // Opens the export sheet on the document's window and answers it (none without a document).
    static std::shared_ptr<TWExportSheetWindowController>
    newRunningModalSheetForLibraryDocument(LibraryDocument *document);
    static std::shared_ptr<TWExportSheetWindowController> newSheetForLibraryDocument(LibraryDocument *document);

    ~TWExportSheetWindowController() override;

    static void registerDefaults();
    // The formats' identifiers (their class names), in toolbar order.
    static const QStringList &toolbarSelectableItemIdentifiers();
    static std::unique_ptr<TWExporter> makeExporter(const QString &identifier, LibraryDocument *document);

    LibraryDocument *document() const;
    TWExporter *exporterForIdentifier(const QString &identifier) const;
    TWExporter *selectedExporter() const { return exporterForIdentifier(selectedIdentifier()); }
    // The user picked a format's item: its exporter is told, the choice stored, then the view switches.
    void toolbarItemDidChange(QAction *item);

    QStringList toolbarSelectableItemIdentifiers(QToolBar *toolbar) const override;
    QAction *toolbarItemForItemIdentifier(QToolBar *toolbar, const QString &identifier,
                                          bool willBeInsertedIntoToolbar) override;
    // The selected format's exporter view.
    QWidget *selectedView() const override;

protected:
    // Creates the exporters, sets up the toolbar, then shows the stored format (the first one for a name that
    // names none).
    void awakeFromNib() override;

private:
    friend class TWSheetWindowController;
    TWExportSheetWindowController();

    QMap<QString, std::shared_ptr<TWExporter>> m_exporters;
};
