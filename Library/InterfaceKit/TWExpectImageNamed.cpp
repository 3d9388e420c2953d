/*
 * Answers image requests from a process-wide cache and reads the resources only for names not yet
 * found. One lock covers the lookup, the load and the log report, so two callers can't load the
 * same name twice. Only successes are cached: a missing name is searched for again on each
 * request, and only its log line is held back after the first.
 */
#include "TWExpectImageNamed.h"

#include "SystemLog.h"
#include "TWImageResourcePath.h"
#include "TWImageTemplateFlag.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtGui/QGuiApplication>

namespace {

struct NamedImages {
    QMutex lock;
    QHash<QString, QImage> found;
    QSet<QString> reportedMissing;
};

NamedImages &namedImages()
{
    static NamedImages instance;
    return instance;
}

QImage loadImage(const QString &name)
{
    const QString standardPath = TWImageResourcePath(name);
    const QString doublePath = TWImageResourcePath(name + QStringLiteral("@2x"));
    // Before the application object exists, the screen counts as not dense.
    const bool denseScreen = qGuiApp && qGuiApp->devicePixelRatio() > 1.0;
    const bool useDouble = !doublePath.isEmpty() && (denseScreen || standardPath.isEmpty());
    const QString path = useDouble ? doublePath : standardPath;
    if (path.isEmpty())
        return {};
    QImage image(path);
    if (image.isNull())
        return {};
    // With the ratio set, a 64-pixel "@2x" image measures 32 points, like its 32-pixel plain
    // version.
    image.setDevicePixelRatio(useDouble ? 2.0 : 1.0);
    if (name.endsWith(QLatin1String("Template")))
        TW::setTemplateImage(image, true);
    return image;
}

} // namespace

QImage TWExpectImageNamed::imageNamed(const QString &name, bool logIfNotFound)
{
    if (name.isEmpty())
        return {};
    NamedImages &images = namedImages();
    QMutexLocker locker(&images.lock);
    if (const auto cached = images.found.constFind(name); cached != images.found.cend())
        return *cached;
    const QImage image = loadImage(name);
    if (!image.isNull()) {
        images.found.insert(name, image);
        return image;
    }
    // A miss with logIfNotFound false leaves the name unrecorded, so a later call that asks for
    // the log still gets its line.
    if (logIfNotFound && !images.reportedMissing.contains(name)) {
        images.reportedMissing.insert(name);
        foundation::logToSystem(QStringLiteral("Unable to find image named '") + name +
                                QStringLiteral("' expected in bundle; break on +[NSImage imageNamed:logIfNotFound:] "
                                               "to debug."));
    }
    return {};
}
