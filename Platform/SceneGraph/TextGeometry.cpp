/*
 * Turns text into a solid mesh. Setters only store their value and mark the mesh dirty;
 * buildMesh() does the work. It lays the text out as a painter path, flattens that into contours,
 * and lets the GLU tessellator fill them with triangles. Those triangles are used twice, for front
 * and back, while the side walls come straight from the contours, so both must share the same
 * coordinates.
 */
#include "TextGeometry.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainterPath>

#include <GL/glu.h>

#include <cmath>
#include <deque>

namespace scenegraph {

namespace {
// Collects the triangles the tessellator makes from the glyph outlines.
struct Tessellation {
    std::deque<QVector2D> points; // stable addresses for the tessellator's vertex data
    std::vector<QVector2D> triangles;
};

void GLAPIENTRY onVertex(void *vertex, void *data)
{
    static_cast<Tessellation *>(data)->triangles.push_back(*static_cast<QVector2D *>(vertex));
}

// Called where outlines cross or points merge: the new point joins the deque, and its address
// comes back later through onVertex(). Neighbours and weights are ignored, as a point carries
// nothing but its position.
void GLAPIENTRY onCombine(GLdouble coordinates[3], void *[4], GLfloat[4], void **out, void *data)
{
    auto *tessellation = static_cast<Tessellation *>(data);
    tessellation->points.emplace_back(float(coordinates[0]), float(coordinates[1]));
    *out = &tessellation->points.back();
}

// Only an edge-flag callback makes the tessellator emit plain triangles (no fans or strips).
void GLAPIENTRY onEdgeFlag(GLboolean) {}
// Begin and end carry no news here: with plain triangles, three vertices in a row make one.
void GLAPIENTRY onBegin(GLenum) {}
void GLAPIENTRY onEnd() {}
} // namespace

TextGeometry::TextGeometry(const QString &text, const QFont &font, float extrusionDepth)
    : m_text(text), m_font(font), m_depth(extrusionDepth)
{
    markMeshDirty();
}

void TextGeometry::setString(const QString &text)
{
    m_text = text;
    // buildMesh() prefers runs over the string, so runs left behind would hide the new text.
    m_runs.clear();
    markMeshDirty();
}

void TextGeometry::setRuns(const QList<Run> &runs)
{
    m_runs = runs;
    // Keeps string() in step: runs "ab" and "cd" give "abcd". An empty list leaves an empty text
    // in font().
    m_text.clear();
    for (const Run &run : runs)
        m_text += run.text;
    markMeshDirty();
}

void TextGeometry::setFont(const QFont &font)
{
    m_font = font;
    markMeshDirty();
}

void TextGeometry::setExtrusionDepth(float depth)
{
    m_depth = depth;
    markMeshDirty();
}

void TextGeometry::buildMesh() const
{
    QPainterPath path;
    if (m_runs.isEmpty()) {
        path.addText(0, 0, m_font, m_text);
    } else {
        qreal x = 0;
        for (const Run &run : m_runs) {
            path.addText(x, 0, run.font, run.text);
            // The next run starts where this one's advance ends: after a first run 30 wide, the
            // second begins at x = 30.
            x += QFontMetricsF(run.font).horizontalAdvance(run.text);
        }
    }
    // Painter paths grow downwards; the geometry's y grows upwards.
    const QList<QPolygonF> contours = path.toSubpathPolygons(QTransform::fromScale(1, -1));

    // The points are copied in contour order first, and the tessellator loop below walks them in
    // that same order. It is given their addresses, so they must stay in place until the polygon
    // ends.
    Tessellation tessellation;
    for (const QPolygonF &contour : contours)
        for (const QPointF &point : contour)
            tessellation.points.emplace_back(float(point.x()), float(point.y()));
    if (GLUtesselator *tessellator = gluNewTess()) {
        gluTessCallback(tessellator, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&onVertex));
        gluTessCallback(tessellator, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&onCombine));
        gluTessCallback(tessellator, GLU_TESS_EDGE_FLAG, reinterpret_cast<_GLUfuncptr>(&onEdgeFlag));
        gluTessCallback(tessellator, GLU_TESS_BEGIN, reinterpret_cast<_GLUfuncptr>(&onBegin));
        gluTessCallback(tessellator, GLU_TESS_END, reinterpret_cast<_GLUfuncptr>(&onEnd));
        // Either rule keeps the hole of an "O" open: inside it two outlines are crossed, which is
        // even, and as they turn opposite ways their windings add up to 0.
        gluTessProperty(tessellator, GLU_TESS_WINDING_RULE,
                        path.fillRule() == Qt::WindingFill ? GLU_TESS_WINDING_NONZERO : GLU_TESS_WINDING_ODD);
        gluTessNormal(tessellator, 0, 0, 1);
        gluTessBeginPolygon(tessellator, &tessellation);
        auto point = tessellation.points.begin();
        for (const QPolygonF &contour : contours) {
            gluTessBeginContour(tessellator);
            for (int i = 0; i < contour.size(); ++i, ++point) {
                GLdouble coordinates[3] = {point->x(), point->y(), 0.0};
                gluTessVertex(tessellator, coordinates, &*point);
            }
            gluTessEndContour(tessellator);
        }
        gluTessEndPolygon(tessellator);
        gluDeleteTess(tessellator);
    }

    std::vector<float> positions, normals, uvs;
    std::vector<quint32> front, back, sides;
    // Measured before any vertex is added, since addVertex() needs the full extent for its texture
    // coordinates.
    const BoundingBox outline = [&] {
        BoundingBox box;
        for (const QVector2D &p : tessellation.triangles)
            box.unite(QVector3D(p, 0.0f));
        return box;
    }();
    const QVector3D size = outline.size();
    // Appends a vertex and returns its index. Texture coordinates span the whole text with v = 0
    // at the top: for an outline from x = 2 to 12, x = 7 gives u = 0.5. A side of no length gives
    // 0 rather than a division by zero.
    const auto addVertex = [&](const QVector3D &position, const QVector3D &normal) {
        positions.insert(positions.end(), {position.x(), position.y(), position.z()});
        normals.insert(normals.end(), {normal.x(), normal.y(), normal.z()});
        uvs.push_back(size.x() > 0 ? (position.x() - outline.min.x()) / size.x() : 0.0f);
        uvs.push_back(size.y() > 0 ? (outline.max.y() - position.y()) / size.y() : 0.0f);
        return quint32(positions.size() / 3 - 1);
    };
    // Adding to i instead of subtracting from the unsigned size keeps an empty list from wrapping
    // round.
    for (size_t i = 0; i + 2 < tessellation.triangles.size(); i += 3) {
        const QVector2D a = tessellation.triangles[i], b = tessellation.triangles[i + 1],
                        c = tessellation.triangles[i + 2];
        // Wind counter-clockwise towards +z for the front and the other way for the back.
        const bool counterClockwise = (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x()) > 0.0f;
        // For a (0,0), b (0,1), c (1,0) the cross product is -1, so b and c swap places.
        const QVector2D first = a, second = counterClockwise ? b : c, third = counterClockwise ? c : b;
        for (const QVector2D &p : {first, second, third})
            front.push_back(addVertex(QVector3D(p, m_depth), QVector3D(0, 0, 1)));
        for (const QVector2D &p : {first, third, second})
            back.push_back(addVertex(QVector3D(p, 0.0f), QVector3D(0, 0, -1)));
    }
    // Outer outlines and holes turn opposite ways; the largest outline is an outer one and tells which way
    // outer ones turn, so walls face away from the solid.
    const auto signedArea = [](const QPolygonF &contour) {
        double area = 0.0;
        for (int i = 0; i < contour.size(); ++i) {
            const QPointF &p = contour[i], &q = contour[(i + 1) % contour.size()];
            area += p.x() * q.y() - q.x() * p.y();
        }
        return area;
    };
    // Compared by magnitude but stored with its sign, which is the answer sought.
    double largest = 0.0;
    for (const QPolygonF &contour : contours)
        if (std::abs(signedArea(contour)) > std::abs(largest))
            largest = signedArea(contour);
    const bool rightIsOutside = largest >= 0.0;
    for (const QPolygonF &contour : contours) {
        // Stops at the last pair without wrapping round, so the closing wall depends on the
        // contour repeating its first point at the end.
        for (int i = 0; i + 1 < contour.size(); ++i) {
            const QVector2D p(contour[i]), q(contour[i + 1]);
            const QVector2D edge = q - p;
            // Repeated points give an edge without a direction, and so no normal.
            if (edge.lengthSquared() <= 0.0f)
                continue;
            // Points to the right of the edge: (1, 0) gives (0, -1), which is outside for the
            // bottom edge of a counter-clockwise square.
            QVector3D normal = QVector3D(edge.y(), -edge.x(), 0.0f).normalized();
            if (!rightIsOutside)
                normal = -normal;
            // A wall gets four vertices of its own, because sharing them with its neighbours would
            // need one normal for two directions.
            const quint32 p0 = addVertex(QVector3D(p, 0.0f), normal), q0 = addVertex(QVector3D(q, 0.0f), normal),
                          p1 = addVertex(QVector3D(p, m_depth), normal), q1 = addVertex(QVector3D(q, m_depth), normal);
            // The index order follows the normal, so that walls wind counter-clockwise seen from
            // outside.
            if (rightIsOutside)
                sides.insert(sides.end(), {p0, q0, q1, p0, q1, p1});
            else
                sides.insert(sides.end(), {p0, q1, q0, p0, p1, q1});
        }
    }
    setMesh({GeometrySource::make(Semantic::Vertex, 3, std::move(positions)),
             GeometrySource::make(Semantic::Normal, 3, std::move(normals)),
             GeometrySource::make(Semantic::TexCoord, 2, std::move(uvs))},
            {GeometryElement::make(std::move(front)), GeometryElement::make(std::move(back)),
             GeometryElement::make(std::move(sides))});
}

} // namespace scenegraph
