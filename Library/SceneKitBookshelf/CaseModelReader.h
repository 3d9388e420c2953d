#pragma once

#include "GeometryElement.h"
#include "GeometrySource.h"
#include "Material.h"

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QVector3D>

#include <memory>
#include <optional>
#include <vector>

class QByteArray;
namespace scenegraph {
class Node;
}

// One named part of a case model: where its node sits in the model, its mesh and its material. The vertex data is
// immutable and shared by every node made from the part.
struct CaseModelPart {
    QString name;
    QVector3D position;
    // Positions, normals and one texture-coordinate set; empty for a part without geometry.
    std::vector<std::shared_ptr<const scenegraph::GeometrySource>> sources;
    std::shared_ptr<const scenegraph::GeometryElement> triangles;

    scenegraph::LightingModel lightingModel = scenegraph::LightingModel::Blinn;
    bool doubleSided = false;
    QColor diffuse;
    QColor specular;
    float shininess = 1.0f;
    float transparency = 1.0f; // 1 opaque
};

// A parsed case model, the parts in file order.
struct CaseModel {
    std::vector<CaseModelPart> parts;

    // A fresh node per part, named after it and placed at its position, with a geometry of its own (sharing the
    // part's vertex data) and a new material; a part without geometry gives a node without one. Main thread.
    std::vector<std::shared_ptr<scenegraph::Node>> makeNodes() const;
};

// Reads the small mesh files the plastic cases of the 3-D shelf are drawn from ("<name>.mesh" in
// Resources/Bookshelf/Models, written by scripts/generate-case-models.py). Little-endian throughout:
//
//     "BLMESH", uint16 version (1), uint16 part count, then per part:
//     uint16 name length and the UTF-8 name (not empty); 3 float32 node position;
//     uint8 lighting model (0 constant, 1 Lambert, 2 Phong, 3 Blinn); uint8 flags (bit 0 double-sided, others 0);
//     4 float32 diffuse RGBA; 4 float32 specular RGBA; float32 shininess; float32 transparency (0..1, 1 opaque);
//     uint32 vertex count V (at most 65536); 3V float32 positions; 3V float32 normals; 2V float32 texture
//     coordinates (v down from the top of the image); uint32 index count (a multiple of 3); uint16 indices of
//     triangles, each below V.
//
// Nothing may follow the last part. Files come from the application's resources, but are checked as outside input:
// any inconsistency is an error naming the offset, never a crash. Any thread.
class CaseModelReader {
public:
    static std::optional<CaseModel> read(const QString &path, QString *error = nullptr);
    static std::optional<CaseModel> parse(const QByteArray &data, QString *error = nullptr);
};
