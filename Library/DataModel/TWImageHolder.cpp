/*
 * Loads named PNG images from the application's resources and hands out one shared holder per
 * name. A single process-wide cache, guarded by its mutex, also remembers names without an image,
 * so a missing file is looked for once.
 */
#include "TWImageHolder.h"

#include "Bundle.h"

#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtGui/QImageReader>

namespace {

struct Cache {
    QMutex lock;
    QHash<QString, std::shared_ptr<TWImageHolder>> holders; // null: known to be missing
    TWImageHolder::ImageProvider provider;
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

graphics::ImageRef imageFromResources(const QString &name)
{
    // Names come from the program itself, but a name never leaves the resource folder.
    if (name.isEmpty() || name.contains(QStringLiteral("..")) || QDir::isAbsolutePath(name))
        return nullptr;
    const QString path = foundation::Bundle::main().pathForResource(name, QStringLiteral("png"));
    if (path.isEmpty())
        return nullptr;
    QImageReader reader(path);
    return graphics::Image::create(reader.read());
}

} // namespace

std::shared_ptr<TWImageHolder> TWImageHolder::imageHolderForImageName(const QString &name)
{
    Cache &shared = cache();
    // Held while the image is loaded, so two threads asking for one name do not decode it twice.
    // An image provider must not call back into this function, as the mutex is not recursive.
    QMutexLocker locker(&shared.lock);
    const auto found = shared.holders.constFind(name);
    if (found != shared.holders.cend())
        return *found;
    const graphics::ImageRef image = shared.provider ? shared.provider(name) : imageFromResources(name);
    auto holder = image ? std::make_shared<TWImageHolder>(name, image) : nullptr;
    shared.holders.insert(name, holder);
    return holder;
}

void TWImageHolder::setImageProviderForTesting(ImageProvider provider)
{
    Cache &shared = cache();
    QMutexLocker locker(&shared.lock);
    shared.provider = std::move(provider);
    // Emptied under the same lock as the change of provider, so no holder from the old source is
    // handed out afterwards.
    shared.holders.clear();
}
