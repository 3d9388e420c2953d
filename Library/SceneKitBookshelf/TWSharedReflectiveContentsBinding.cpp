/*
 * Holds one binder function for the whole process and forwards materials to it, with a mutex
 * guarding both its replacement and its reading.
 */
#include "TWSharedReflectiveContentsBinding.h"

#include <QtCore/QMutex>

namespace {

QMutex binderLock;

TW::SharedReflectiveContentsBinder &installedBinder()
{
    static TW::SharedReflectiveContentsBinder binder;
    return binder;
}

} // namespace

namespace TW {

void setSharedReflectiveContentsBinder(SharedReflectiveContentsBinder binder)
{
    const QMutexLocker locker(&binderLock);
    installedBinder() = std::move(binder);
}

void bindMaterialToSharedReflectiveContents(const std::shared_ptr<scenegraph::Material> &material, unsigned intensity)
{
    if (!material)
        return;
    // A copy of its own keeps the function alive during the call, even if another thread replaces
    // the installed one meanwhile.
    SharedReflectiveContentsBinder binder;
    {
        const QMutexLocker locker(&binderLock);
        binder = installedBinder();
    }
    // Called outside the lock: the binder may bind further materials.
    if (binder)
        binder(material, intensity);
}

} // namespace TW
