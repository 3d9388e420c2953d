#pragma once

#include "Bundle.h"

#include <QtCore/QDir>
#include <QtCore/QMutex>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>

// Helpers of the image tests: a resources folder of their own, and the log lines written while they run.
namespace image_test_support {

// Points the application's resources at a fresh temporary folder for the lifetime of the object.
class TemporaryResources {
public:
    TemporaryResources() : m_previous(foundation::Bundle::main().resourcePath())
    {
        foundation::Bundle::main().setResourcePath(m_folder.path());
    }
    ~TemporaryResources() { foundation::Bundle::main().setResourcePath(m_previous); }

    QString path() const { return m_folder.path(); }
    QString filePath(const QString &relativePath) const { return m_folder.filePath(relativePath); }

    // Saves `image` as "<relativePath>.png", making folders on the way.
    void addImage(const QString &relativePath, const QImage &image) const
    {
        const QString file = filePath(relativePath + QStringLiteral(".png"));
        QDir().mkpath(QFileInfo(file).absolutePath());
        image.save(file, "PNG");
    }

private:
    QTemporaryDir m_folder;
    QString m_previous;
};

// Collects the lines written to the system log (Qt's info messages) while it lives.
class LogRecorder {
public:
    LogRecorder() { m_previous = qInstallMessageHandler(&LogRecorder::record); }
    ~LogRecorder()
    {
        qInstallMessageHandler(m_previous);
        QMutexLocker locker(&lock());
        lines().clear();
    }

    QStringList takeLines()
    {
        QMutexLocker locker(&lock());
        return std::exchange(lines(), {});
    }

private:
    static QMutex &lock()
    {
        static QMutex instance;
        return instance;
    }
    static QStringList &lines()
    {
        static QStringList instance;
        return instance;
    }
    static void record(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type != QtInfoMsg)
            return;
        QMutexLocker locker(&lock());
        lines().append(message);
    }

    QtMessageHandler m_previous = nullptr;
};

inline QImage solidImage(const QSize &pixels, const QColor &color, qreal devicePixelRatio = 1.0)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

} // namespace image_test_support
