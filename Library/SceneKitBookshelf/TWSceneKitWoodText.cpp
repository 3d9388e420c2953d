/*
 * Wraps the text setters so that the wood transforms are recalculated once the base class holds
 * the new text, font or runs.
 */
#include "TWSceneKitWoodText.h"

void TWSceneKitWoodText::setString(const QString &text)
{
    scenegraph::TextGeometry::setString(text);
    recalculateWoodTextureContentsTransforms();
}

void TWSceneKitWoodText::setFont(const QFont &font)
{
    scenegraph::TextGeometry::setFont(font);
    recalculateWoodTextureContentsTransforms();
}

void TWSceneKitWoodText::setRuns(const QList<Run> &runs)
{
    scenegraph::TextGeometry::setRuns(runs);
    recalculateWoodTextureContentsTransforms();
}
