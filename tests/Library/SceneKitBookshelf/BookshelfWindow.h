#pragma once

#include "Camera.h"
#include "Node.h"
#include "TWOffsetInsteadOfBoundsScrollView.h"
#include "TWSceneKitBookshelfScene.h"
#include "TWSceneKitBookshelfView.h"
#include "TWSceneKitLightingAndAppearanceParameters.h"
#include "TWTrivialFlippedView.h"
#include "Transaction.h"

#include <QtGui/QOpenGLContext>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>

// The covers style as the shelf view shows it: the bookshelf view in its offsetting scroll view filling a window,
// the shipped appearance applied, and a scene on the given finish holding the given items.
struct BookshelfWindow {
    BookshelfWindow(const QSize &size, const std::shared_ptr<TWSceneKitWoodTexturePackage> &wood,
                    const TWSceneKitBookshelfScene::MediumNodeList &items)
    {
        window.setFixedSize(size);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        scrollView = new TWOffsetInsteadOfBoundsScrollView;
        scrollView->setDocumentView(new TWTrivialFlippedView);
        view = new TWSceneKitBookshelfView;
        scrollView->setOffsettingView(view);
        layout->addWidget(scrollView);
        appearance->readParametersFromResourceName();
        view->setSceneKitAppearance(appearance);
        appearance->applyToShelfView(view);
        scene = TWSceneKitBookshelfScene::initWithSceneView(view, wood, appearance);
        view->bookshelfPointOfView()->camera()->setZNear(3);
        view->bookshelfPointOfView()->camera()->setZFar(1200);
        scene->setMediumNodes(items);
    }

    // Shows the window scrolled to the top shelf; false when there is no usable OpenGL context to draw with.
    bool show()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window) || !view->context() || !view->context()->isValid())
            return false;
        view->adjustCameraAndCreateOnscreenBookshelfGeometryWithOldFrameSize(QSizeF(0, 0));
        QTest::qWait(50);
        view->scrollToBeginningOfDocument(nullptr);
        scenegraph::Transaction::flush();
        return true;
    }

    QWidget window;
    TWOffsetInsteadOfBoundsScrollView *scrollView = nullptr;
    TWSceneKitBookshelfView *view = nullptr;
    std::shared_ptr<TWSceneKitLightingAndAppearanceParameters> appearance =
        std::make_shared<TWSceneKitLightingAndAppearanceParameters>();
    std::shared_ptr<TWSceneKitBookshelfScene> scene;
};
