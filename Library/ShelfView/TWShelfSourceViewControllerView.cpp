// The shelf's view: one page per view style, the empty-shelf message over them, and the bottom bar with the status
// line and the sorts button.

#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "StringTable.h"
#include "TWOffsetInsteadOfBoundsScrollView.h"
#include "TWSceneKitBookshelfView.h"
#include "TWShelfChartsView.h"
#include "TWStatusLineButton.h"
#include "TWTrivialFlippedView.h"
#include "TWWhyNoMediaView.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableView>

namespace {

// The page of one style in the tab view: the style's view filling it, and room for the empty-shelf message above.
QWidget *makeStylePage(QWidget *styleView)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(styleView);
    return page;
}

// Shows the controller's arranged items, sharing its selection with every other view of the shelf.
void attachToArrayController(QAbstractItemView *view, appkit::ArrayController *controller)
{
    if (!view || !controller || view->model() == controller)
        return;
    view->setModel(controller);
    QItemSelectionModel *own = view->selectionModel();
    view->setSelectionModel(controller->selectionModel());
    if (own && own != controller->selectionModel())
        own->deleteLater();
}

} // namespace

QWidget *TWShelfSourceViewController::loadView()
{
    auto *shelfView = new QWidget;
    shelfView->setAccessibleName(title());
    auto *layout = new QVBoxLayout(shelfView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_tabView = new QStackedWidget(shelfView);
    layout->addWidget(m_tabView);

    QTableView *table = makeMediaTableView();
    table->setAccessibleName(foundation::localizedString(QStringLiteral("List")));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setShowGrid(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    m_mediaTableView = table;
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(table, &QWidget::customContextMenuRequested, table, [this, table](const QPoint &position) {
        showMediaActionContextMenu(table->viewport(), position);
    });

    // The bookshelf lies over the scroll view's clip view, whose document only gives the bookcase's height. Without
    // OpenGL the covers stay empty.
    m_sceneScrollView = new TWOffsetInsteadOfBoundsScrollView;
    m_sceneScrollView->setDocumentView(new TWTrivialFlippedView);
    if (TWSceneKitBookshelfView::canRender()) {
        m_sceneView = new TWSceneKitBookshelfView;
        m_sceneScrollView->setOffsettingView(m_sceneView);
    }
    m_chartsWebView = new TWShelfChartsView;
    // Page index = style - 1.
    for (QWidget *styleView : {static_cast<QWidget *>(table), static_cast<QWidget *>(m_sceneScrollView.data()),
                               static_cast<QWidget *>(m_chartsWebView.data())})
        m_tabView->addWidget(makeStylePage(styleView));

    m_whyNoMediaView = new TWWhyNoMediaView(m_tabView->currentWidget());
    m_whyNoMediaView->hide();

    // The bottom bar reads as one line: "12 Books," and, a space apart, in the same colour and font, the sorts
    // button's "by Title".
    auto *baseboard = new QWidget;
    auto *baseboardLayout = new QHBoxLayout(baseboard);
    baseboardLayout->setContentsMargins(8, 2, 8, 2);
    m_statusTextField = new QLabel(baseboard);
    m_statusTextField->setAccessibleName(foundation::localizedString(QStringLiteral("Status")));
    m_editSortsButton = new TWStatusLineButton(baseboard);
    m_editSortsButton->setAccessibleName(foundation::localizedString(QStringLiteral("Sorts")));
    m_editSortsButton->setFont(m_statusTextField->font());
    m_editSortsButton->setPalette(m_statusTextField->palette());
    baseboardLayout->setSpacing(m_statusTextField->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    baseboardLayout->addStretch(1);
    baseboardLayout->addWidget(m_statusTextField);
    baseboardLayout->addWidget(m_editSortsButton);
    baseboardLayout->addStretch(1);
    m_baseboardView = baseboard;
    // The window's bottom bar holds it only while the shelf is shown; otherwise it goes with the shelf's view.
    QObject::connect(shelfView, &QObject::destroyed, baseboard, [baseboard] {
        if (!baseboard->parent())
            delete baseboard;
    });

    // The views below show the visible controller, which the arrangement makes once (it may exist already).
    loadShelfMediaArrayController();
    awakeFromNib();
    showFirstPageWhileFetching();

    addObserver(QStringLiteral("statusLabelString"), foundation::KeyValueObservingOption::Initial,
                [this](const foundation::KeyValueChange &) {
                    if (m_statusTextField)
                        m_statusTextField->setText(statusLabelString());
                });
    addObserver(QStringLiteral("titleForSortsButton"), foundation::KeyValueObservingOption::Initial,
                [this](const foundation::KeyValueChange &) {
                    if (m_editSortsButton)
                        m_editSortsButton->setText(titleForSortsButton());
                });
    // The page shown is always the one of the current style.
    addObserver(QStringLiteral("shelfSourceViewStyle"), foundation::KeyValueObservingOption::Initial,
                [this](const foundation::KeyValueChange &) {
                    const int style = shelfSourceViewStyle();
                    if (m_tabView && style >= ListViewStyle && style <= ChartsViewStyle)
                        m_tabView->setCurrentIndex(style - 1);
                });

    // The controller's columns are title, creators and kind.
    if (appkit::ArrayController *controller = shelfMediaArrayController()) {
        attachToArrayController(table, controller);
    }
    awakeWhyNoMediaView();
    return shelfView;
}

QWidget *TWShelfSourceViewController::baseboardView()
{
    view();
    return m_baseboardView;
}
