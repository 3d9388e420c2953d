#pragma once

#include "ArrayController.h"
#include "KeyValueCoding.h"
#include "OpenLibraryDocumentFixture.h"
#include "TWAllOwnedItemsShelfSourceViewController.h"
#include "TWClipView.h"
#include "TWDetailsCommonSectionViewController.h"
#include "TWDetailsSeparatorButton.h"
#include "TWDetailsViewController.h"
#include "TWLibraryHeaderSource.h"
#include "TWPopoverContentView.h"
#include "TWRootSource.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

// An inspector in a window of its own (as in the detached panel) on a document that shows its library shelf; the
// tests select items on the shelf as the user does.
struct DetailsInspectorFixture : OpenLibraryDocumentFixture {
    std::unique_ptr<QWidget> window;
    TWDetailsViewController *inspector = nullptr;

    TWShelfSourceViewController *shelf() const
    {
        return document->rootSource()->libraryHeaderSource()->allOwnedItemsSource();
    }

    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        document->setDisplayedSource(shelf()->shared_from_this());
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        OpenLibraryDocumentFixture::TearDown();
    }

    // The inspector's view in a window of the given size, shown.
    void showInspector(const QSize &size = QSize(300, 400))
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        inspector = new TWDetailsViewController(document);
        layout->addWidget(inspector->view());
        window->resize(size);
        window->show();
        settle();
    }

    // Lets the main queue run what the inspector queued (focus moves, the first scroll, closing the popover).
    static void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    }

    // Selects the items on the shown shelf, in the given order.
    void select(const QList<std::shared_ptr<TWManagedPhysicalMedium>> &items)
    {
        document->libraryManagedObjectContext()->processPendingChanges();
        QCoreApplication::processEvents();
        appkit::ArrayController *controller = shelf()->shelfMediaArrayController();
        ASSERT_TRUE(controller);
        controller->rearrangeObjects();
        QList<int> indexes;
        for (const auto &item : items) {
            const int index = int(controller->arrangedObjects().indexOf(foundation::objectValue(item)));
            ASSERT_GE(index, 0) << "the item is not on the shelf";
            indexes.append(index);
        }
        shelf()->setShelfMediaSelectionIndexes(indexes);
        settle();
    }

    QList<TWDetailsCommonSectionViewController *> visibleSections() const
    {
        QList<TWDetailsCommonSectionViewController *> sections;
        for (TWDetailsSeparatorButton *separator : inspector->visibleSectionSeparatorButtons())
            sections.append(separator->sectionViewController());
        return sections;
    }

    // The y of a section's content in the clip view's document.
    int contentTop(TWDetailsCommonSectionViewController *section) const
    {
        return section->view()->mapTo(inspector->stackedDetailsContainerView(), QPoint(0, 0)).y();
    }

    // Scrolls as the scroll bars do: the clip view moves and the scroll view follows it.
    void scrollTo(double y)
    {
        TWClipView *clip = inspector->clipView();
        clip->setAnimatedScrollPoint(clip->constrainBoundsOrigin(QPointF(0, y)));
        settle();
    }
};
