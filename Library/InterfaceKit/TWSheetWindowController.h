#pragma once

#include "Document.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>
#include <QtWidgets/QToolBar>

#include <memory>

class QAction;
class QActionGroup;
class QStackedWidget;

// The base of document-modal sheets with several pages (export formats, custom fields). Its toolbar's items act as
// tabs: selecting one puts the matching page into the sheet and resizes the sheet to the page, keeping its top edge
// and horizontal centre. The page of the tab X is the controller's property "XView" (a QWidget *), unless a subclass
// overrides selectedView. Toolbar items are actions whose object name is their identifier; the controller is the
// toolbar's delegate and answers which items it has. A shown sheet keeps its controller alive until it ends.
// Main thread only.
class TWSheetWindowController : public QObject, public std::enable_shared_from_this<TWSheetWindowController> {
    Q_OBJECT

public:
    static const QString FlexibleSpaceItemIdentifier;

    // A new controller of class T for the document (none without a document), with a new toolbar whose identifier
    // is a random UUID, showing icons and labels. Its window is built when first needed.
    template <class T> static std::shared_ptr<T> newSheetForLibraryDocument(appkit::Document *document)
    {
        if (!document)
            return nullptr;
        std::shared_ptr<T> controller(new T(), [](T *doomed) { doomed->deleteLater(); });
        controller->prepareNewSheet(document);
        return controller;
    }
    // newSheetForLibraryDocument followed by showSheet.
    template <class T> static std::shared_ptr<T> newRunningModalSheetForLibraryDocument(appkit::Document *document)
    {
        std::shared_ptr<T> controller = newSheetForLibraryDocument<T>(document);
        if (controller)
            controller->showSheet();
        return controller;
    }

    ~TWSheetWindowController() override;

    appkit::Document *libraryDocument() const { return m_libraryDocument; }
    void setLibraryDocument(appkit::Document *document) { m_libraryDocument = document; }
    QToolBar *toolbar() const { return m_toolbar; }
    void setToolbar(QToolBar *toolbar);
    // The sheet window, built (and its first tab selected) on first use.
    QDialog *window();
    bool isWindowLoaded() const { return m_window != nullptr; }

    QString selectedIdentifier() const { return m_selectedIdentifier; }
    // Ends editing in the window first; when a field refuses, the current tab stays.
    void setSelectedIdentifier(const QString &identifier);
    virtual QWidget *selectedView() const;

    // Keeps the controller alive and opens its window as a sheet on the document's window.
    void showSheet();
    // The sheet has ended: it gives up its focus, is hidden, and the controller is no longer kept alive. Subclasses
    // act on the return code and call this.
    virtual void sheetDidEnd(QDialog *sheet, int returnCode, void *contextInfo);
    // The action of the tab items: selects the item's identifier.
    void toolbarItemDidChange(QAction *item);

    // Toolbar delegate. Subclasses list their tabs and make their items.
    virtual QStringList toolbarSelectableItemIdentifiers(QToolBar *toolbar) const;
    // A flexible space, the tabs and a flexible space, which centres the tabs.
    virtual QStringList toolbarDefaultItemIdentifiers(QToolBar *toolbar) const;
    virtual QStringList toolbarAllowedItemIdentifiers(QToolBar *toolbar) const;
    virtual QAction *toolbarItemForItemIdentifier(QToolBar *toolbar, const QString &identifier,
                                                  bool willBeInsertedIntoToolbar);
    // The size a user's resize may give the window: the proposed width only when the page's width may change, the
    // proposed height only when its height may.
    QSize windowWillResize(QDialog *window, const QSize &proposedSize) const;
    // Brings the toolbar's items in line with the default identifiers.
    void updateToolbarToReflectNewSelectableItemIdentifiers();

    // The controller a toolbar asks for its items; null once that controller has gone.
    static TWSheetWindowController *toolbarDelegate(const QToolBar *toolbar);
    // Whether the controller is among the shown sheets kept alive.
    bool isShownSheet() const;

protected:
    TWSheetWindowController();

    // Builds the window's pages and tab items; the window and its content area exist. Nothing in the base class.
    virtual void loadInterface(QDialog *window);
    // After loading: the toolbar becomes the window's, and the first tab is selected.
    virtual void awakeFromNib();

private:
    void prepareNewSheet(appkit::Document *document);
    void installToolbar();
    QAction *newToolbarItem(const QString &identifier);
    QString toolbarSelectedItemIdentifier() const;
    void setToolbarSelectedItemIdentifier(const QString &identifier);
    void applyUserResizeLimits(QWidget *page, const QSize &windowSize, const QSize &chromeSize);

    QPointer<appkit::Document> m_libraryDocument;
    QString m_selectedIdentifier;
    QPointer<QToolBar> m_toolbar;
    QPointer<QToolBar> m_createdToolbar;
    QPointer<QDialog> m_window;
    QStackedWidget *m_contentView = nullptr;
    QActionGroup *m_tabGroup = nullptr;
    bool m_loadingWindow = false;
};
