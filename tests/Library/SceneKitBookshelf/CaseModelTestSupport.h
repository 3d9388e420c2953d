/*
 * Builds case model files in memory and gives tests a resources folder to put them in. A test
 * fills in TestCasePart values, or gets a box from the helper, and chains them through
 * CaseModelBytes::add, which appends each part's bytes and updates the part count in the header.
 * The resulting bytes can go straight to a parser or through TemporaryCaseModelResources::write to
 * where the main bundle will look. Values are written as given, without checks, so inconsistent
 * parts can be produced on purpose.
 */
#pragma once

#include "Bundle.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtGui/QColor>
#include <QtGui/QVector3D>

#include <cstring>
#include <vector>

// Case model files written field by field, following the documented layout, so the reader is checked against
// bytes it did not produce.
struct TestCasePart {
    QByteArray name;
    QVector3D position;
    float transparency = 1.0f;
    // Vertices relative to the position; normals and texture coordinates are filled in.
    std::vector<QVector3D> vertices;
    std::vector<quint16> indices;
    quint8 lighting = 3;
    quint8 flags = 0;
    QColor diffuse = QColor(200, 100, 50);
    QColor specular = Qt::white;
    float shininess = 0.5f;

    // An axis-aligned box from `min` to `max` in model coordinates, its node at the box's centre.
    static TestCasePart box(const QByteArray &name, const QVector3D &min, const QVector3D &max,
                            float transparency = 1.0f)
    {
        TestCasePart part;
        part.name = name;
        part.transparency = transparency;
        part.position = (min + max) / 2;
        const QVector3D half = (max - min) / 2;
        // Each bit of i picks a side: bit 0 for x, bit 1 for y, bit 2 for z, set meaning the
        // positive half. Corner 5 (binary 101) is thus at +x, -y, +z.
        for (int i = 0; i < 8; ++i)
            part.vertices.emplace_back(i & 1 ? half.x() : -half.x(), i & 2 ? half.y() : -half.y(),
                                       i & 4 ? half.z() : -half.z());
        // Two triangles per face, referring to the corners by that bit numbering; the first six
        // indices use corners 0 to 3, the face at minimum z. Reordering the corners would break
        // this table.
        part.indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                        2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
        return part;
    }
};

// Little-endian writer for the whole file. The header is written on construction, so bytes() is a
// complete file with no parts even before the first add().
class CaseModelBytes {
public:
    explicit CaseModelBytes(quint16 version = 1, const QByteArray &magic = "BLMESH")
    {
        m_bytes += magic;
        put<quint16>(version);
        // Remembers where the count goes instead of assuming 8, so a magic of another length still
        // works.
        m_countOffset = m_bytes.size();
        put<quint16>(0);
    }

    CaseModelBytes &add(const TestCasePart &part)
    {
        // The length counts bytes, not characters: "é" in UTF-8 adds 2.
        put<quint16>(quint16(part.name.size()));
        m_bytes += part.name;
        putFloats({part.position.x(), part.position.y(), part.position.z()});
        put<quint8>(part.lighting);
        put<quint8>(part.flags);
        putFloats({float(part.diffuse.redF()), float(part.diffuse.greenF()), float(part.diffuse.blueF()),
                   float(part.diffuse.alphaF())});
        putFloats({float(part.specular.redF()), float(part.specular.greenF()), float(part.specular.blueF()),
                   float(part.specular.alphaF())});
        putFloats({part.shininess, part.transparency});
        put<quint32>(quint32(part.vertices.size()));
        for (const QVector3D &v : part.vertices)
            putFloats({v.x(), v.y(), v.z()});
        // Normals and texture coordinates follow as separate blocks with one entry per vertex, the
        // same values for each, so their sizes always agree with the vertex count.
        for (std::size_t i = 0; i < part.vertices.size(); ++i)
            putFloats({0.0f, 0.0f, 1.0f});
        for (std::size_t i = 0; i < part.vertices.size(); ++i)
            putFloats({0.25f, 0.75f});
        put<quint32>(quint32(part.indices.size()));
        for (quint16 index : part.indices)
            put<quint16>(index);
        ++m_count;
        // Rewrites the count in place after each part, so no closing call is needed before
        // bytes().
        qToLittleEndian<quint16>(m_count, m_bytes.data() + m_countOffset);
        return *this;
    }

    const QByteArray &bytes() const { return m_bytes; }

private:
    template <class T> void put(T value)
    {
        char buffer[sizeof(T)];
        qToLittleEndian<T>(value, buffer);
        m_bytes.append(buffer, sizeof(T));
    }
    void putFloats(std::initializer_list<float> values)
    {
        for (float value : values) {
            quint32 bits;
            std::memcpy(&bits, &value, sizeof bits);
            put<quint32>(bits);
        }
    }

    QByteArray m_bytes;
    qsizetype m_countOffset = 0;
    quint16 m_count = 0;
};

// A resources folder of its own for the test's lifetime: the application's resources linked in, plus model files
// the test writes into Bookshelf/Models (so every process-wide table and image still finds what it expects). The
// application's resources come back afterwards.
class TemporaryCaseModelResources {
public:
    TemporaryCaseModelResources() : m_previous(foundation::Bundle::main().resourcePath())
    {
        const QDir source(m_previous);
        const QDir target(m_folder.path());
        // Bookshelf is left out here, and Models below, because both must be real folders: through
        // a link, a new model file would be created in the application's own resources.
        linkEntries(source, target, QStringLiteral("Bookshelf"));
        target.mkpath(QStringLiteral("Bookshelf/Models"));
        linkEntries(QDir(source.filePath(QStringLiteral("Bookshelf"))),
                    QDir(target.filePath(QStringLiteral("Bookshelf"))), QStringLiteral("Models"));
        // No entry has an empty name, so this links everything in Models.
        linkEntries(QDir(source.filePath(QStringLiteral("Bookshelf/Models"))),
                    QDir(target.filePath(QStringLiteral("Bookshelf/Models"))), QString());
        foundation::Bundle::main().setResourcePath(m_folder.path());
    }
    ~TemporaryCaseModelResources() { foundation::Bundle::main().setResourcePath(m_previous); }
    TemporaryCaseModelResources(const TemporaryCaseModelResources &) = delete;
    TemporaryCaseModelResources &operator=(const TemporaryCaseModelResources &) = delete;

    void write(const QString &basename, const QByteArray &bytes) const
    {
        QFile file(m_folder.filePath(QStringLiteral("Bookshelf/Models/%1.mesh").arg(basename)));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

private:
    // Links only the direct entries; a folder is linked as a whole, not walked.
    static void linkEntries(const QDir &source, const QDir &target, const QString &except)
    {
        for (const QString &entry : source.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            if (entry != except)
                QFile::link(source.filePath(entry), target.filePath(entry));
    }

    QTemporaryDir m_folder;
    QString m_previous;
};
