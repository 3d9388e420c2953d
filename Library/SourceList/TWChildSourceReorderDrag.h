#pragma once

#include "TWSourceViewController.h"

#include <QtCore/QObject>
#include <QtCore/QPersistentModelIndex>
#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtGui/QImage>

#include <QtWidgets/QLabel>
class QMouseEvent;
class QTimer;
class QTreeView;
class TWOrderedHeaderSourceViewController;

// One reorder drag of an ordered header's child by its grabber: the row is replaced by a floating ghost image in
// the outline view that follows the mouse within the header's fetched children, the other rows make way as the
// header's forced order changes, the view scrolls every 100 ms while the mouse is beyond it, and the release
// stores the new order. The mouse is followed through an application event filter, since the grabber that took
// the press keeps the mouse grab. States: idle → tracking (begin) → idle (finished, after applying or aborting).
// Owned by the header; main thread only.
class TWChildSourceReorderDrag : public QObject {
    Q_OBJECT
public:
    TWChildSourceReorderDrag(TWOrderedHeaderSourceViewController *header, TWSourceViewController *child);
    ~TWChildSourceReorderDrag() override;

    // Starts tracking from the press on the child's grabber; false (nothing changed) when the child has no row
    // widget in the source list's outline view.
    bool begin(const QMouseEvent &pressEvent);
    bool isRunning() const { return m_running; }
    QLabel *ghostImageView() const { return m_ghostImageView; }

    // The ghost of a row snapshot: 12 points taller, the snapshot 4 points from the top with a soft shadow, a
    // faint line above it and a darker one below.
    static QImage ghostImageForRowSnapshot(const QImage &snapshot);
    // The row drawn over white at 75 % opacity.
    static QImage snapshotOfRowWidget(QWidget *rowWidget);
    // The index of the source's row in the tree view's model (found by the model's internal pointers), or none.
    static QModelIndex indexOfSource(const QTreeView *outlineView, const TWSourceViewController *source);

signals:
    void finished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void track();
    void autoscroll();
    void end(bool apply);
    QRect rowRectOfSource(const TWSourceViewController *source) const;
    int rowHeight() const;
    // The ghost's limits in viewport coordinates, from the first and last fetched child's rows.
    bool limits(int *highest, int *lowest) const;
    // The limits, and the last mouse position's y in viewport coordinates.
    bool limitsAndMouseY(int *highest, int *lowest, double *mouseY) const;

    QPointer<TWOrderedHeaderSourceViewController> m_header;
    QPointer<TWSourceViewController> m_child;
    QPointer<QTreeView> m_outlineView;
    QPointer<QLabel> m_ghostImageView;
    QTimer *m_periodicTimer = nullptr;
    TWSourceList m_startingOrder;
    QPointF m_lastMouseGlobalPosition;
    double m_grabOffset = 0;
    bool m_running = false;
};
