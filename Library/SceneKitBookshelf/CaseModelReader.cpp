/*
 * Turns the bytes of a case model into parts, and parts into scene nodes. parse checks the header,
 * then calls readPart for each part, which passes the same Cursor on to readMaterial and readMesh;
 * the order of their reads is the file format. The cursor carries the position and the first
 * error, so most reads go unchecked and parse settles at the end whether the caller gets a model
 * or a message. makeNodes is a separate step that needs only the parsed parts.
 */
#include "CaseModelReader.h"

#include "Geometry.h"
#include "MaterialProperty.h"
#include "Node.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>
#include <QtCore/QtEndian>

#include <cmath>
#include <cstring>

using namespace scenegraph;

namespace {

constexpr char magic[] = "BLMESH";
constexpr quint16 supportedVersion = 1;
// As many vertices as a 16-bit index can reach, 0 to 65535.
constexpr quint32 maximumVertexCount = 65536;

// Reads little-endian values and remembers the first failure; every read after a failure answers zero.
class Cursor {
public:
    explicit Cursor(const QByteArray &data) : m_data(data) {}

    // The message doubles as the failure flag; fail appends the offset to it, so it is never empty
    // once set.
    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    qsizetype offset() const { return m_offset; }
    qsizetype remaining() const { return m_data.size() - m_offset; }

    // Later messages are dropped, because they may only be consequences of the zeros answered
    // after the first failure. The offset is the current one: just past a value that was read and
    // refused (a wrong version reports byte 8), but at the start of an item that was cut short.
    void fail(const QString &message)
    {
        if (!failed())
            m_error = QStringLiteral("%1 (at byte %2)").arg(message).arg(m_offset);
    }

    // Returns a pointer into the data itself and moves past the bytes; on failure it returns null
    // and the position stays. A count of zero succeeds even at the very end.
    const char *take(qsizetype count, const char *what)
    {
        if (failed())
            return nullptr;
        // Compared with what is left instead of being added to the offset, so a huge count cannot
        // overflow the sum.
        if (count < 0 || count > remaining()) {
            fail(QStringLiteral("the file ends inside %1").arg(QLatin1String(what)));
            return nullptr;
        }
        const char *bytes = m_data.constData() + m_offset;
        m_offset += count;
        return bytes;
    }

    template <class T> T read(const char *what)
    {
        // Names of any length shift what follows them, so values may start at odd addresses;
        // qFromLittleEndian accepts unaligned bytes.
        const char *bytes = take(sizeof(T), what);
        return bytes ? qFromLittleEndian<T>(bytes) : T();
    }

    float readFloat(const char *what)
    {
        // Read as an integer first so that the byte order is put right, then copied bit by bit
        // into the float.
        const quint32 bits = read<quint32>(what);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) {
            fail(QStringLiteral("%1 is not a finite number").arg(QLatin1String(what)));
            return 0.0f;
        }
        return value;
    }

    std::vector<float> readFloats(quint32 count, const char *what)
    {
        std::vector<float> values;
        // Tested before the reserve, so a damaged count cannot request memory for values the file
        // does not hold.
        if (qsizetype(count) * 4 > remaining()) {
            take(qsizetype(count) * 4, what); // reports the truncation
            return values;
        }
        values.reserve(count);
        // A number that is not finite ends the loop early, so the result can be shorter than
        // count; callers must ask failed() before relying on its length.
        for (quint32 i = 0; i < count && !failed(); ++i)
            values.push_back(readFloat(what));
        return values;
    }

    QColor readColor(const char *what)
    {
        float rgba[4];
        for (float &component : rgba) {
            // A NaN would pass the range test below, since both comparisons are false for it;
            // readFloat has already refused it.
            component = readFloat(what);
            if (component < 0.0f || component > 1.0f)
                fail(QStringLiteral("%1 has a component outside 0...1").arg(QLatin1String(what)));
        }
        return failed() ? QColor() : QColor::fromRgbF(rgba[0], rgba[1], rgba[2], rgba[3]);
    }

private:
    // A reference, not a copy: the array must outlive the cursor and stay unchanged meanwhile.
    const QByteArray &m_data;
    qsizetype m_offset = 0;
    QString m_error;
};

void readMaterial(Cursor &cursor, CaseModelPart &part)
{
    const quint8 lighting = cursor.read<quint8>("the lighting model");
    // Relies on Blinn being the highest lighting model; the cast below is not checked again. After
    // a failure the part still receives values, but parse discards the whole model.
    if (lighting > quint8(LightingModel::Blinn))
        cursor.fail(QStringLiteral("unknown lighting model %1").arg(lighting));
    part.lightingModel = LightingModel(lighting);
    const quint8 flags = cursor.read<quint8>("the material flags");
    // Any bit but the lowest is an error: flags of 3 leave 3 & ~1 = 2.
    if (flags & ~quint8(1))
        cursor.fail(QStringLiteral("unknown material flags %1").arg(flags));
    part.doubleSided = flags & 1;
    part.diffuse = cursor.readColor("the diffuse colour");
    part.specular = cursor.readColor("the specular colour");
    part.shininess = cursor.readFloat("the shininess");
    if (part.shininess < 0.0f)
        cursor.fail(QStringLiteral("negative shininess"));
    part.transparency = cursor.readFloat("the transparency");
    if (part.transparency < 0.0f || part.transparency > 1.0f)
        cursor.fail(QStringLiteral("transparency outside 0...1"));
}

// Fills the part only in its last statements, so any failure leaves sources and triangles empty.
void readMesh(Cursor &cursor, CaseModelPart &part)
{
    const quint32 vertexCount = cursor.read<quint32>("the vertex count");
    // Must precede the multiplications: at the limit 65536 * 3 = 196608 fits 32 bits, while an
    // unchecked count could wrap to a small number.
    if (vertexCount > maximumVertexCount) {
        cursor.fail(QStringLiteral("%1 vertices, more than %2").arg(vertexCount).arg(maximumVertexCount));
        return;
    }
    std::vector<float> positions = cursor.readFloats(vertexCount * 3, "the positions");
    std::vector<float> normals = cursor.readFloats(vertexCount * 3, "the normals");
    std::vector<float> uvs = cursor.readFloats(vertexCount * 2, "the texture coordinates");
    const quint32 indexCount = cursor.read<quint32>("the index count");
    // Covers the four reads above, so arrays cut short by a failure go no further.
    if (cursor.failed())
        return;
    if (indexCount % 3 != 0) {
        cursor.fail(QStringLiteral("%1 indices do not make whole triangles").arg(indexCount));
        return;
    }
    // The same guard as in readFloats, ahead of the reserve; take is called only to record the
    // error.
    if (qsizetype(indexCount) * 2 > cursor.remaining()) {
        cursor.take(qsizetype(indexCount) * 2, "the indices");
        return;
    }
    std::vector<quint32> indices;
    indices.reserve(indexCount);
    for (quint32 i = 0; i < indexCount; ++i) {
        const quint16 index = cursor.read<quint16>("the indices");
        if (index >= vertexCount) {
            cursor.fail(QStringLiteral("index %1 of a part with %2 vertices").arg(index).arg(vertexCount));
            return;
        }
        indices.push_back(index);
    }
    // Left until after the indices so that their bytes are checked too. No index is below 0, so a
    // part that gets here has no indices either, and its null triangles tell makeNodes to leave
    // out the geometry.
    if (vertexCount == 0)
        return;
    part.sources = {GeometrySource::make(Semantic::Vertex, 3, std::move(positions)),
                    GeometrySource::make(Semantic::Normal, 3, std::move(normals)),
                    GeometrySource::make(Semantic::TexCoord, 2, std::move(uvs))};
    part.triangles = GeometryElement::make(std::move(indices));
}

CaseModelPart readPart(Cursor &cursor)
{
    CaseModelPart part;
    const quint16 nameLength = cursor.read<quint16>("the part name length");
    const char *nameBytes = cursor.take(nameLength, "the part name");
    // nameBytes is null after a failure and must not reach the decoder.
    if (cursor.failed())
        return part;
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The assignment carries out the conversion, so hasError has an answer only after it.
    part.name = decoder.decode(QByteArrayView(nameBytes, nameLength));
    if (decoder.hasError())
        cursor.fail(QStringLiteral("a part name that is not UTF-8"));
    else if (part.name.isEmpty())
        cursor.fail(QStringLiteral("a part without a name"));
    // Three statements, because the order in which constructor arguments are evaluated is
    // unspecified and the reads could swap x, y and z.
    const float x = cursor.readFloat("the part position");
    const float y = cursor.readFloat("the part position");
    const float z = cursor.readFloat("the part position");
    part.position = QVector3D(x, y, z);
    readMaterial(cursor, part);
    readMesh(cursor, part);
    return part;
}

} // namespace

std::optional<CaseModel> CaseModelReader::parse(const QByteArray &data, QString *error)
{
    Cursor cursor(data);
    // sizeof counts the closing zero of the literal, hence 7 - 1 = 6 bytes.
    const char *header = cursor.take(qsizetype(sizeof magic - 1), "the header");
    if (header && std::memcmp(header, magic, sizeof magic - 1) != 0)
        cursor.fail(QStringLiteral("not a case model"));
    const quint16 version = cursor.read<quint16>("the header");
    if (!cursor.failed() && version != supportedVersion)
        cursor.fail(QStringLiteral("unsupported version %1").arg(version));
    // Zero parts is valid: a file of 6 + 2 + 2 = 10 bytes gives an empty model, not an error.
    const quint16 partCount = cursor.read<quint16>("the header");

    CaseModel model;
    // Stops at the first bad part, whatever count the header claims.
    for (quint16 i = 0; i < partCount && !cursor.failed(); ++i)
        model.parts.push_back(readPart(cursor));
    if (!cursor.failed() && cursor.remaining() > 0)
        cursor.fail(QStringLiteral("%1 bytes after the last part").arg(cursor.remaining()));
    if (cursor.failed()) {
        if (error)
            *error = cursor.error();
        return std::nullopt;
    }
    return model;
}

// Loads the whole file before parsing. When it cannot be opened, the error is QFile's own text,
// without an offset.
std::optional<CaseModel> CaseModelReader::read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return parse(file.readAll(), error);
}

std::vector<std::shared_ptr<Node>> CaseModel::makeNodes() const
{
    std::vector<std::shared_ptr<Node>> nodes;
    nodes.reserve(parts.size());
    for (const CaseModelPart &part : parts) {
        auto node = std::make_shared<Node>();
        node->setName(part.name);
        node->setPosition(part.position);
        // readMesh sets sources and triangles together, so this one test covers both.
        if (part.triangles) {
            // Material and geometry are made anew for each node, so changing the colour of one
            // case leaves the others alone.
            auto material = std::make_shared<Material>();
            material->setName(part.name);
            material->setLightingModel(part.lightingModel);
            material->setDoubleSided(part.doubleSided);
            material->diffuse().setColor(part.diffuse);
            material->specular().setColor(part.specular);
            material->setShininess(part.shininess);
            material->setTransparency(part.transparency);
            auto geometry = std::make_shared<Geometry>(part.sources, std::vector{part.triangles});
            geometry->setName(part.name);
            geometry->setFirstMaterial(std::move(material));
            node->setGeometry(std::move(geometry));
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}
