#pragma once

#include "TWGeometryWood.h"

#include "TextGeometry.h"

// Lettering cut from wood (the crown text): its faces take the finish's materials, without per-face grain
// transforms. Main thread only.
class TWSceneKitWoodText : public scenegraph::TextGeometry, public TWGeometryWood {
public:
    using scenegraph::TextGeometry::TextGeometry;

    // Set the text or font, then recalculate the wood transforms.
    void setString(const QString &text);
    void setFont(const QFont &font);
    void setRuns(const QList<Run> &runs);

protected:
    scenegraph::Geometry &woodGeometry() override { return *this; }
};
