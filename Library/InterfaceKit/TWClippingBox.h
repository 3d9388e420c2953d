#pragma once

#include "Box.h"

class QPainterPath;

// A box whose content is cut to its rounded border: its own drawing and its subviews' are kept within its bounds
// inset by the border width, with corners of its corner radius. Main thread.
class TWClippingBox : public appkit::Box {
    Q_OBJECT
public:
    explicit TWClippingBox(QWidget *parent = nullptr);

    // The shape the content is clipped to, in the box's coordinates.
    QPainterPath clippingPath() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void boxGeometryChanged() override;

private:
    void updateMask();
};
