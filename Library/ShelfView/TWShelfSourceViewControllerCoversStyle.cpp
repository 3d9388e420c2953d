// The covers style until the bookshelf arrives: a grid of covers over the shelf's arranged items.

#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "TWShelfCoversView.h"

#include <QtWidgets/QSlider>

#include <cmath>

namespace {

// The slider works in whole steps; the zoom runs from 0 to 1.
constexpr int zoomSliderSteps = 1000;

} // namespace

void TWShelfSourceViewController::awakeSceneKitBookshelf()
{
    if (m_sceneKitBookshelfAwake || !m_sceneView)
        return;
    m_sceneKitBookshelfAwake = true;
    m_sceneView->setKeyDownHandler([this](QKeyEvent *event) { return bookshelfViewKeyDown(event); });
}

void TWShelfSourceViewController::sceneKitBookshelfViewDidBecomeVisible()
{
    if (!m_sceneView || !m_sceneView->model())
        return;
    // Arrow keys move on from the selection's start.
    const QList<int> selection = shelfMediaSelectionIndexes();
    if (!selection.isEmpty())
        m_sceneView->selectionModel()->setCurrentIndex(m_sceneView->model()->index(selection.constFirst(), 0),
                                                       QItemSelectionModel::NoUpdate);
}

void TWShelfSourceViewController::sceneKitBookshelfViewDidResignVisible()
{
    // Nothing of the covers runs while another style shows.
    if (m_sceneView)
        m_sceneView->stopFlashing();
}

void TWShelfSourceViewController::flashSelectedSceneKitMediumNodes()
{
    if (m_shelfSourceViewStyle == CoversViewStyle && m_sceneView)
        m_sceneView->flashSelectedMediumNodes();
}

void TWShelfSourceViewController::configureZoomSliderForSceneKitBookshelf(QSlider *slider)
{
    if (!slider || !m_sceneView)
        return;
    QObject::disconnect(slider, &QSlider::valueChanged, nullptr, nullptr);
    slider->setRange(0, zoomSliderSteps);
    slider->setSingleStep(zoomSliderSteps / 20);
    slider->setPageStep(zoomSliderSteps / 10);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setValue(int(std::lround(m_sceneView->normalizedZoom() * zoomSliderSteps)));
    const QPointer<TWShelfCoversView> covers = m_sceneView;
    connect(slider, &QSlider::valueChanged, this, [covers](int value) {
        if (covers)
            covers->setNormalizedZoom(double(value) / zoomSliderSteps);
    });
}
