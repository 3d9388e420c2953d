/*
 * Keeps one process-wide table from class name to class object, guarded by a mutex. The first call
 * to any of the three public functions builds the table from a fixed list, and later calls reuse
 * it. Lookups hand out the stored pointers after the lock is released, which works because class
 * objects are never owned or deleted here. Registration can add a name or replace what an existing
 * name finds.
 */
#include "TWSceneKitMediumGeometryNodeClassRegistry.h"

#include "TWSceneKitAbstractCoverAsFrontFaceGeometryNode.h"
#include "TWSceneKitMediumGeometryNode.h"

#include "TWSceneKitBluRay4KGeometryNode.h"
#include "TWSceneKitBluRayAudioGeometryNode.h"
#include "TWSceneKitBluRayGeometryNode.h"
#include "TWSceneKitCDJewelCaseDAEGeometryNode.h"
#include "TWSceneKitDVDGeometryNode.h"
#include "TWSceneKitFixedSizeFullFaceBoxGeometryNode.h"
#include "TWSceneKitFullFaceBoxGeometryNode.h"
#include "TWSceneKitHDDVDGeometryNode.h"
#include "TWSceneKitHardcoverBookGeometryNode.h"
#include "TWSceneKitInsetBoxGeometryNode.h"
#include "TWSceneKitNintendo3DSGeometryNode.h"
#include "TWSceneKitNintendoDSGeometryNode.h"
#include "TWSceneKitNintendoWiiGeometryNode.h"
#include "TWSceneKitNintendoWiiUGeometryNode.h"
#include "TWSceneKitPrimordialGeometryNode.h"
#include "TWSceneKitSoftcoverBookGeometryNode.h"
#include "TWSceneKitSonyPS3GeometryNode.h"
#include "TWSceneKitSonyPS4GeometryNode.h"
#include "TWSceneKitSonyPSPGeometryNode.h"
#include "TWSceneKitSonyPSVitaGeometryNode.h"
#include "TWSceneKitVinylRecordGeometryNode.h"
#include "TWSceneKitXbox360GeometryNode.h"
#include "TWSceneKitXbox360KinectGeometryNode.h"
#include "TWSceneKitXboxGeometryNode.h"
#include "TWSceneKitXboxOneGeometryNode.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>

namespace {

using ClassTable = QHash<QString, const TWSceneKitMediumGeometryNodeClass *>;

// The geometry classes "Physical Formats.plist" may name. Listed here rather than registered by each class at start,
// since the linker drops static objects of an archive that nothing refers to.
ClassTable applicationClasses()
{
    ClassTable classes;
    // Taking each address calls that class's classObject(), so all these class objects come into
    // being here. None of those functions may call back into the registry, because this runs while
    // the registry's own static is still being initialised.
    const std::initializer_list<const TWSceneKitMediumGeometryNodeClass *> classObjects = {
        &TWSceneKitMediumGeometryNode::classObject(),
        &TWSceneKitAbstractCoverAsFrontFaceGeometryNode::classObject(),
        &TWSceneKitSoftcoverBookGeometryNode::classObject(),
        &TWSceneKitHardcoverBookGeometryNode::classObject(),
        &TWSceneKitFullFaceBoxGeometryNode::classObject(),
        &TWSceneKitFixedSizeFullFaceBoxGeometryNode::classObject(),
        &TWSceneKitVinylRecordGeometryNode::classObject(),
        &TWSceneKitInsetBoxGeometryNode::classObject(),
        &TWSceneKitPrimordialGeometryNode::classObject(),
        &TWSceneKitCDJewelCaseDAEGeometryNode::classObject(),
        &TWSceneKitDVDGeometryNode::classObject(),
        &TWSceneKitHDDVDGeometryNode::classObject(),
        &TWSceneKitBluRayGeometryNode::classObject(),
        &TWSceneKitBluRay4KGeometryNode::classObject(),
        &TWSceneKitBluRayAudioGeometryNode::classObject(),
        &TWSceneKitNintendoDSGeometryNode::classObject(),
        &TWSceneKitNintendo3DSGeometryNode::classObject(),
        &TWSceneKitNintendoWiiGeometryNode::classObject(),
        &TWSceneKitNintendoWiiUGeometryNode::classObject(),
        &TWSceneKitSonyPSPGeometryNode::classObject(),
        &TWSceneKitSonyPS3GeometryNode::classObject(),
        &TWSceneKitSonyPS4GeometryNode::classObject(),
        &TWSceneKitSonyPSVitaGeometryNode::classObject(),
        &TWSceneKitXboxGeometryNode::classObject(),
        &TWSceneKitXbox360GeometryNode::classObject(),
        &TWSceneKitXbox360KinectGeometryNode::classObject(),
        &TWSceneKitXboxOneGeometryNode::classObject()};
    // The key is the name the object reports, not the C++ type. If two entries reported the same
    // name, the later one in the list would win.
    for (const TWSceneKitMediumGeometryNodeClass *classObject : classObjects)
        classes.insert(classObject->className(), classObject);
    return classes;
}

struct Registry {
    QMutex lock;
    // Filled without taking the lock: the struct is built as a function-local static, and C++
    // makes other threads wait until that is done.
    ClassTable classes = applicationClasses();
};

Registry &registry()
{
    static Registry shared;
    return shared;
}

} // namespace

void TWSceneKitMediumGeometryNodeClassRegistry::registerClass(const TWSceneKitMediumGeometryNodeClass &classObject)
{
    Registry &shared = registry();
    const QMutexLocker locker(&shared.lock);
    // Only the address is stored, so a temporary or a shorter-lived object would leave a dangling
    // pointer in the table.
    shared.classes.insert(classObject.className(), &classObject);
}

const TWSceneKitMediumGeometryNodeClass *TWSceneKitMediumGeometryNodeClassRegistry::classNamed(const QString &className)
{
    Registry &shared = registry();
    const QMutexLocker locker(&shared.lock);
    // For an unknown name value() returns a default-constructed pointer, which is null, and adds
    // nothing to the table.
    return shared.classes.value(className);
}

QStringList TWSceneKitMediumGeometryNodeClassRegistry::registeredClassNames()
{
    Registry &shared = registry();
    const QMutexLocker locker(&shared.lock);
    QStringList names = shared.classes.keys();
    // QHash gives its keys in no fixed order, so sorting makes the result the same from run to
    // run.
    names.sort();
    return names;
}
