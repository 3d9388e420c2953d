#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class LibraryDocument;
class TWFavoriteSourcesView;
class QButtonGroup;
class QLineEdit;

// The strip along the top of the library window: the shelf-style buttons, the favourite sources and the search
// field. The document adopts its parts when the window is wired. Owned by the library window; main thread only.
class TWTitlebarAccessoryViewController : public QWidget {
    Q_OBJECT
public:
    explicit TWTitlebarAccessoryViewController(QWidget *parent = nullptr);
    ~TWTitlebarAccessoryViewController() override;

    LibraryDocument *libraryDocument() const;
    void setLibraryDocument(LibraryDocument *libraryDocument);

    QLineEdit *searchField() const { return m_searchField; }
    QWidget *searchFieldContainer() const { return m_searchFieldContainer; }
    // The shelf-style buttons (covers, list, charts), one per column.
    QWidget *shelfViewStyleMatrix() const { return m_shelfViewStyleMatrix; }
    QButtonGroup *shelfViewStyleButtons() const { return m_shelfViewStyleButtons; }
    TWFavoriteSourcesView *favoriteSourcesView() const { return m_favoriteSourcesView; }
    // The room left of the style buttons, which keeps them over the centre pane.
    void setShelfStyleLeftInset(int inset);

private:
    QPointer<LibraryDocument> m_libraryDocument;
    QLineEdit *m_searchField;
    QWidget *m_searchFieldContainer;
    QWidget *m_shelfViewStyleMatrix;
    QButtonGroup *m_shelfViewStyleButtons;
    TWFavoriteSourcesView *m_favoriteSourcesView;
    QWidget *m_leftInset;
};
