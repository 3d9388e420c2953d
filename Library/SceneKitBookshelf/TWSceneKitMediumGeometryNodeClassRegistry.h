#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class TWSceneKitMediumGeometryNodeClass;

// Finds geometry class objects by class name, so that the physical-format table can name the class that draws each
// format. The application's geometry classes are registered on first use; tests may add their own. Any thread.
class TWSceneKitMediumGeometryNodeClassRegistry {
public:
    // Adds the class object under its class name, replacing an earlier one of the same name. The class object must
    // live until the process ends.
    static void registerClass(const TWSceneKitMediumGeometryNodeClass &classObject);
    // Null when no class of that name is registered.
    static const TWSceneKitMediumGeometryNodeClass *classNamed(const QString &className);
    static QStringList registeredClassNames();
};
