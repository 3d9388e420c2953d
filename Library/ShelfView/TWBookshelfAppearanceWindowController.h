#pragma once

#include "KeyValueObject.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>
#include <vector>

class LibraryDocument;
class QWidget;
class TWSceneKitBookshelfView;
class TWShelfSourceViewController;
namespace foundation {
class ObservationToken;
}

// A small window about the bookshelf of the shelf the library window shows: the machine's model, the shelf, and
// the camera and light values of its bookshelf view while the shelf shows its covers, editable in place. It
// follows the displayed source until the library window closes. The document makes one on first use and owns it
// (as a child); main thread only.
class TWBookshelfAppearanceWindowController : public QObject, public foundation::KeyValueObject {
    Q_OBJECT
public:
    explicit TWBookshelfAppearanceWindowController(LibraryDocument *libraryDocument);
    ~TWBookshelfAppearanceWindowController() override;
    // Lets the document's "Bookshelf Appearance…" command make (once) and show the document's controller.
    static void installDocumentShower();

    LibraryDocument *libraryDocument() const;
    QString machineModelIdentifier() const { return m_machineModelIdentifier; }
    // The displayed source when it is a shelf; not owned.
    TWShelfSourceViewController *currentShelfSource() const;
    void setCurrentShelfSource(TWShelfSourceViewController *source);
    // The shelf's bookshelf view while it shows its covers, else null. Observers hear of it when the shelf or its
    // style changes.
    TWSceneKitBookshelfView *currentBookshelfView() const;
    // Whether it still follows the document's displayed source.
    bool followsDisplayedSource() const { return m_displayedSourceObserver != nullptr; }

    // Made on first use.
    QWidget *window();
    void showWindow();

    QVariant valueForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void updateWindow();
    void libraryWindowWillClose();

    QPointer<LibraryDocument> m_libraryDocument;
    QString m_machineModelIdentifier;
    QPointer<TWShelfSourceViewController> m_currentShelfSource;
    std::shared_ptr<foundation::ObservationToken> m_displayedSourceObserver;
    QPointer<QWidget> m_libraryWindow;
    std::shared_ptr<foundation::ObservationToken> m_currentBookshelfViewObserver;
    QPointer<QWidget> m_window;
};
