#pragma once

#include "ZSManagedObject.h"

// A user shelf as the phone's model knows it; the desktop neither makes nor reads one. Context thread only.
class ZSManagedDesktopYourShelf : public ZSManagedObject {
public:
    static QString entityName() { return QStringLiteral("DesktopYourShelf"); }

    QString name() const { return typedValue<QString>(QStringLiteral("name")); }
    void setName(const QString &name) { setOptionalValue(QStringLiteral("name"), name); }
};
