#pragma once

#include "PropertyListSerialization.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantMap>
#include <QtGui/QImage>

// Wood folders written into a temporary folder, one per test, so tests never share the finishes found in them.
namespace wood_test_support {

// 127 dots per inch is exactly 5000 dots per metre, so the size in inches survives the file's rounding.
inline constexpr int dotsPerInch = 127;

class WoodFolder {
public:
    WoodFolder() { m_root.mkpath(QStringLiteral("Wood Textures")); }

    QString path() const { return m_directory.path() + QStringLiteral("/Wood Textures"); }
    QString filePath(const QString &relative) const { return path() + QLatin1Char('/') + relative; }

    // Writes `relative` (making its folder), and answers its full path.
    QString writeImage(const QString &relative, const QImage &image) const
    {
        const QString file = prepare(relative);
        QImage written = image;
        written.setDotsPerMeterX(5000);
        written.setDotsPerMeterY(5000);
        written.save(file);
        return file;
    }
    // A grey picture of the given size and level.
    QString writeGreyImage(const QString &relative, QSize size, int level) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(level, level, level));
        return writeImage(relative, image);
    }
    QString writePropertyList(const QString &relative, const QVariant &plist) const
    {
        return writeBytes(relative, foundation::PropertyListSerialization::dataWithPropertyList(
                                        plist, foundation::PropertyListFormat::Xml));
    }
    QString writeBytes(const QString &relative, const QByteArray &bytes) const
    {
        const QString file = prepare(relative);
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        return file;
    }
    void makeFolder(const QString &relative) const { QDir().mkpath(filePath(relative)); }

private:
    QString prepare(const QString &relative) const
    {
        const QString file = filePath(relative);
        QDir().mkpath(QFileInfo(file).path());
        return file;
    }

    QTemporaryDir m_directory;
    QDir m_root{m_directory.path()};
};

} // namespace wood_test_support
