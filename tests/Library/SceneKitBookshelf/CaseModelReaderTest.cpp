/*
 * Checks the case model reader against files built in memory by CaseModelBytes. One test parses a
 * good three-part file and follows it through to scene nodes. The others start from a valid file
 * and spoil it, by changing one field at a time or by cutting it at each possible length, and
 * expect no model and a filled-in error. The field changes rely on the byte offsets below, which
 * hold only for the file that triangle() gives with its default name.
 */
#include "CaseModelReader.h"
#include "CaseModelTestSupport.h"
#include "Geometry.h"
#include "Node.h"

#include <QtCore/QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace scenegraph;

namespace {

// The smallest part with a mesh. Its three vertices and four-letter default name are built into
// the offsets below, so changing either means changing those too.
TestCasePart triangle(const QByteArray &name = "part")
{
    TestCasePart part;
    part.name = name;
    part.position = QVector3D(1, 2, 3);
    part.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    part.indices = {0, 1, 2};
    return part;
}

// Offsets of the fields of the first part of a file made by CaseModelBytes with one part named "part".
constexpr int partStart = 10;
// The part starts at 10 because the header takes 6 bytes of magic, 2 of version and 2 of part
// count.
constexpr int nameLengthOffset = partStart;
// Skips the 2-byte name length and the 4 bytes of "part", giving 16.
constexpr int positionOffset = partStart + 2 + 4;
constexpr int lightingOffset = positionOffset + 12;
constexpr int flagsOffset = lightingOffset + 1;
constexpr int diffuseOffset = flagsOffset + 1;
// The 32 bytes are two colours, diffuse then specular, of four floats each.
constexpr int shininessOffset = diffuseOffset + 32;
constexpr int transparencyOffset = shininessOffset + 4;
constexpr int vertexCountOffset = transparencyOffset + 4;
constexpr int firstPositionOffset = vertexCountOffset + 4;
// A vertex takes 32 bytes, but not in one run: the positions (12 each) come first, then the
// normals (12), then the texture coordinates (8). Three vertices fill 96 bytes, so the index count
// is at 74 + 96 = 170 and the first index at 174.
constexpr int indexCountOffset = firstPositionOffset + 3 * 32;
constexpr int firstIndexOffset = indexCountOffset + 4;

// Overwrites four bytes in place, going through an integer of the same bits so the byte order
// matches the file on any host. The array must already reach offset + 4.
void putFloat(QByteArray &bytes, int offset, float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian<quint32>(bits, bytes.data() + offset);
}

} // namespace

TEST(CaseModelReaderTest, ReadsPartsWithTheirPlacesMaterialsAndMeshes)
{
    // The box helper puts the node at the centre, (0, -0.375, 0), and stores the corners relative
    // to it, with half sizes (1, 0.125, 2).
    TestCasePart lid = TestCasePart::box("lid", QVector3D(-1, -0.5f, -2), QVector3D(1, -0.25f, 2), 0.25f);
    lid.lighting = 2;
    lid.flags = 1;
    lid.diffuse = QColor::fromRgbF(0.5f, 0.25f, 1.0f, 0.75f);
    lid.shininess = 0.9f;
    // A part with no vertices or indices is valid: it is expected to keep its name and place but
    // to have no sources, no triangles and, later, a node without geometry.
    TestCasePart empty;
    empty.name = "marker \xc3\xa9"; // UTF-8
    const QByteArray bytes = CaseModelBytes().add(lid).add(empty).add(triangle()).bytes();

    QString error;
    const std::optional<CaseModel> model = CaseModelReader::parse(bytes, &error);
    // An assertion rather than an expectation, because the lines after it dereference the model.
    ASSERT_TRUE(model) << error.toStdString();
    ASSERT_EQ(model->parts.size(), 3u);

    const CaseModelPart &first = model->parts[0];
    EXPECT_EQ(first.name, QStringLiteral("lid"));
    EXPECT_EQ(first.position, QVector3D(0, -0.375f, 0));
    EXPECT_EQ(first.lightingModel, LightingModel::Phong);
    EXPECT_TRUE(first.doubleSided);
    EXPECT_NEAR(first.diffuse.alphaF(), 0.75, 1e-4); // colours keep 16 bits a component
    EXPECT_NEAR(first.diffuse.greenF(), 0.25, 1e-4);
    EXPECT_FLOAT_EQ(first.shininess, 0.9f);
    EXPECT_FLOAT_EQ(first.transparency, 0.25f);
    ASSERT_EQ(first.sources.size(), 3u);
    EXPECT_EQ(first.sources[0]->vertexCount(), 8);
    EXPECT_EQ(first.sources[2]->semantic, Semantic::TexCoord);
    // Six faces of two triangles each, with three indices per triangle, make 36.
    EXPECT_EQ(first.triangles->indices.size(), 36u);

    EXPECT_EQ(model->parts[1].name, QString::fromUtf8("marker \xc3\xa9"));
    EXPECT_TRUE(model->parts[1].sources.empty());
    EXPECT_FALSE(model->parts[1].triangles);

    const std::vector<std::shared_ptr<Node>> nodes = model->makeNodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->name(), QStringLiteral("lid"));
    EXPECT_EQ(nodes[0]->position(), QVector3D(0, -0.375f, 0));
    ASSERT_TRUE(nodes[0]->geometry());
    // The node's position has to be added back to the relative vertices to get the original
    // corners: in y, -0.375 - 0.125 = -0.5 and -0.375 + 0.125 = -0.25.
    const BoundingBox box = nodes[0]->boundingBoxInParent();
    EXPECT_EQ(box.min, QVector3D(-1, -0.5f, -2));
    EXPECT_EQ(box.max, QVector3D(1, -0.25f, 2));
    const std::shared_ptr<Material> material = nodes[0]->geometry()->firstMaterial();
    ASSERT_TRUE(material);
    EXPECT_FLOAT_EQ(material->transparency(), 0.25f);
    EXPECT_EQ(material->lightingModel(), LightingModel::Phong);
    EXPECT_TRUE(material->isDoubleSided());
    EXPECT_FALSE(nodes[1]->geometry());

    // Every call makes new nodes, geometries and materials over the same vertex data.
    const std::vector<std::shared_ptr<Node>> again = model->makeNodes();
    EXPECT_NE(again[0]->geometry(), nodes[0]->geometry());
    EXPECT_NE(again[0]->geometry()->firstMaterial(), material);
    EXPECT_EQ(again[0]->geometry()->source(Semantic::Vertex), nodes[0]->geometry()->source(Semantic::Vertex));
}

TEST(CaseModelReaderTest, RejectsInconsistentFilesWithAnErrorSayingWhere)
{
    const QByteArray valid = CaseModelBytes().add(triangle()).bytes();
    // Shows that the undamaged file parses, so each failure below comes from its own damage. It
    // also covers leaving out the error argument.
    ASSERT_TRUE(CaseModelReader::parse(valid));

    struct Case {
        const char *what;
        std::function<void(QByteArray &)> damage;
        // Only a fragment of the message, looked up with contains().
        const char *error;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Most cases change a single field and leave the rest consistent. Where a count grows, the
    // reader should run out of data: four vertices need 128 bytes, but only 106 follow the vertex
    // count (96 of vertex data, 4 of index count and 6 of indices). The 65537 case is one more
    // vertex than 16-bit indices can address.
    const Case cases[] = {
        {"other magic", [](QByteArray &b) { b[0] = 'X'; }, "not a case model"},
        {"newer version", [](QByteArray &b) { b[6] = 2; }, "unsupported version 2"},
        {"one part more than written", [](QByteArray &b) { b[8] = 2; }, "ends inside the part name length"},
        {"empty name", [](QByteArray &b) { qToLittleEndian<quint16>(0, b.data() + nameLengthOffset); },
         "a part without a name"},
        {"name not UTF-8", [](QByteArray &b) { b[nameLengthOffset + 2] = char(0xff); }, "not UTF-8"},
        {"position not a number", [&](QByteArray &b) { putFloat(b, positionOffset, nan); }, "not a finite number"},
        {"unknown lighting", [](QByteArray &b) { b[lightingOffset] = 7; }, "unknown lighting model 7"},
        {"unknown flag", [](QByteArray &b) { b[flagsOffset] = 2; }, "unknown material flags 2"},
        {"colour above 1", [](QByteArray &b) { putFloat(b, diffuseOffset, 1.5f); }, "outside 0...1"},
        {"negative shininess", [](QByteArray &b) { putFloat(b, shininessOffset, -1.0f); }, "negative shininess"},
        {"transparency above 1", [](QByteArray &b) { putFloat(b, transparencyOffset, 1.01f); },
         "transparency outside 0...1"},
        {"too many vertices", [](QByteArray &b) { qToLittleEndian<quint32>(65537, b.data() + vertexCountOffset); },
         "65537 vertices"},
        {"vertex count beyond the data",
         [](QByteArray &b) { qToLittleEndian<quint32>(4, b.data() + vertexCountOffset); }, "ends inside"},
        {"infinite vertex",
         [](QByteArray &b) { putFloat(b, firstPositionOffset, std::numeric_limits<float>::infinity()); },
         "the positions is not a finite number"},
        {"broken triangle", [](QByteArray &b) { qToLittleEndian<quint32>(2, b.data() + indexCountOffset); },
         "2 indices do not make whole triangles"},
        {"index beyond the vertices", [](QByteArray &b) { qToLittleEndian<quint16>(3, b.data() + firstIndexOffset); },
         "index 3 of a part with 3 vertices"},
        {"bytes after the last part", [](QByteArray &b) { b.append('\0'); }, "1 bytes after the last part"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The copy detaches when it is written to, so damage from one case doesn't carry over to
        // the next.
        QByteArray bytes = valid;
        c.damage(bytes);
        QString error;
        EXPECT_FALSE(CaseModelReader::parse(bytes, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("(at byte "))) << error.toStdString();
    }
}

TEST(CaseModelReaderTest, EveryTruncationFailsCleanly)
{
    // Two parts, so that one of the cuts falls exactly between them. The box part takes 393 bytes
    // after the 10-byte header, so at length 403 the first part is complete while the header still
    // promises two.
    const QByteArray valid = CaseModelBytes().add(TestCasePart::box("a", {0, 0, 0}, {1, 1, 1})).add(triangle()).bytes();
    for (qsizetype length = 0; length < valid.size(); ++length) {
        QString error;
        EXPECT_FALSE(CaseModelReader::parse(valid.left(length), &error)) << length;
        EXPECT_FALSE(error.isEmpty()) << length;
    }
}

TEST(CaseModelReaderTest, AMissingFileIsAnError)
{
    QString error;
    EXPECT_FALSE(CaseModelReader::read(QStringLiteral("/nonexistent/folder/cd.mesh"), &error));
    EXPECT_FALSE(error.isEmpty());
}
