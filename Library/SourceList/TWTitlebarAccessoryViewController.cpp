/*
 * Builds a single row of widgets in its constructor: an adjustable inset, the style buttons, the
 * favourite sources, a stretch and the search field. After that the object mostly hands these
 * parts out to others. A click on a style button changes nothing here; it is sent as a named
 * action through the responder chain, starting from the strip's current window.
 */
#include "TWTitlebarAccessoryViewController.h"

#include "LibraryDocument.h"
#include "ResponderChain.h"
#include "StringTable.h"
#include "TWFavoriteSourcesView.h"
#include "TWMediaSearchField.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

// The widgets start without a parent and pass to this one as they enter the layouts. The button
// group is in no layout, so it gets its parent directly.
TWTitlebarAccessoryViewController::TWTitlebarAccessoryViewController(QWidget *parent)
    : QWidget(parent), m_searchField(new TWMediaSearchField), m_searchFieldContainer(new QWidget),
      m_shelfViewStyleMatrix(new QWidget), m_shelfViewStyleButtons(new QButtonGroup(this)),
      m_favoriteSourcesView(new TWFavoriteSourcesView), m_leftInset(new QWidget)
{
    using foundation::localizedString;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addWidget(m_leftInset);

    auto *matrixLayout = new QHBoxLayout(m_shelfViewStyleMatrix);
    matrixLayout->setContentsMargins(0, 0, 0, 0);
    matrixLayout->setSpacing(0);
    const std::pair<const char *, const char *> styles[] = {{"Covers", "viewShelfSourceAsCovers:"},
                                                            {"List", "viewShelfSourceAsList:"},
                                                            {"Charts", "viewShelfSourceAsCharts:"}};
    for (const auto &[title, action] : styles) {
        auto *button = new QToolButton;
        button->setText(localizedString(QString::fromLatin1(title)));
        button->setAccessibleName(localizedString(QString::fromLatin1(title)));
        button->setCheckable(true);
        // The lambda keeps its own copy of the name, and window() is asked at the click, as the
        // strip may join a window after construction.
        const QByteArray actionName(action);
        connect(button, &QToolButton::clicked, this,
                [this, actionName] { appkit::ResponderChain::sendAction(actionName, window(), this); });
        // Without an id the group assigns negative ones from -2 down, so an id is not a column
        // number.
        m_shelfViewStyleButtons->addButton(button);
        matrixLayout->addWidget(button);
    }
    m_shelfViewStyleMatrix->setAccessibleName(localizedString(QStringLiteral("Shelf Style")));
    layout->addWidget(m_shelfViewStyleMatrix);
    layout->addSpacing(12);
    m_favoriteSourcesView->setAccessibleName(localizedString(QStringLiteral("Favorite Shelves")));
    layout->addWidget(m_favoriteSourcesView);
    layout->addStretch();

    auto *searchLayout = new QHBoxLayout(m_searchFieldContainer);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    m_searchField->setPlaceholderText(localizedString(QStringLiteral("Search")));
    m_searchField->setAccessibleName(localizedString(QStringLiteral("Search")));
    m_searchField->setClearButtonEnabled(true);
    // The cast holds because the initialiser list made this very type.
    static_cast<TWMediaSearchField *>(m_searchField)->setRecentsAutosaveName(QStringLiteral("TWMediaSearchFieldRecents"));
    m_searchField->setMinimumWidth(200);
    searchLayout->addWidget(m_searchField);
    layout->addWidget(m_searchFieldContainer);
}

TWTitlebarAccessoryViewController::~TWTitlebarAccessoryViewController() = default;

LibraryDocument *TWTitlebarAccessoryViewController::libraryDocument() const
{
    return m_libraryDocument;
}

void TWTitlebarAccessoryViewController::setLibraryDocument(LibraryDocument *libraryDocument)
{
    // Held weakly: the getter returns null once the document is destroyed.
    m_libraryDocument = libraryDocument;
}

void TWTitlebarAccessoryViewController::setShelfStyleLeftInset(int inset)
{
    // Negative insets count as 0, so -5 gives no room.
    m_leftInset->setFixedWidth(qMax(0, inset));
}
