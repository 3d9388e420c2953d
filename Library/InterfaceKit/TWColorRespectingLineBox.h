#pragma once

#include "Box.h"

// A separator box whose line is drawn in its border colour (1 point through the middle, along its longer side);
// boxes of other types draw as usual. It is not opaque. Main thread.
class TWColorRespectingLineBox : public appkit::Box {
    Q_OBJECT
public:
    explicit TWColorRespectingLineBox(QWidget *parent = nullptr);

protected:
    void drawBox(QPainter &painter) override;
};
