#pragma once

#include "ZSManagedObject.h"

// The desktop's answer to one scan of the phone: the item it made, how its lookup went, its title and creators, or
// why it failed. Kept in the results store that the phone replicates. Context thread only.
class ZSManagedDesktopResult : public ZSManagedObject {
public:
    static QString entityName() { return QStringLiteral("DesktopResult"); }

    QString scanUuidString() const { return typedValue<QString>(QStringLiteral("scanUuidString")); }
    void setScanUuidString(const QString &uuid) { setOptionalValue(QStringLiteral("scanUuidString"), uuid); }
    QString createdMediumUuidString() const { return typedValue<QString>(QStringLiteral("createdMediumUuidString")); }
    void setCreatedMediumUuidString(const QString &uuid)
    {
        setOptionalValue(QStringLiteral("createdMediumUuidString"), uuid);
    }
    qint16 lookupState() const { return qint16(typedValue<qint64>(QStringLiteral("lookupState"))); }
    void setLookupState(qint16 state) { setTypedValue(QStringLiteral("lookupState"), qint64(state)); }
    QString title() const { return typedValue<QString>(QStringLiteral("title")); }
    void setTitle(const QString &title) { setOptionalValue(QStringLiteral("title"), title); }
    QString creatorsCompositeString() const { return typedValue<QString>(QStringLiteral("creatorsCompositeString")); }
    void setCreatorsCompositeString(const QString &creators)
    {
        setOptionalValue(QStringLiteral("creatorsCompositeString"), creators);
    }
    QString creationErrorDescription() const { return typedValue<QString>(QStringLiteral("creationErrorDescription")); }
    void setCreationErrorDescription(const QString &description)
    {
        setOptionalValue(QStringLiteral("creationErrorDescription"), description);
    }
};

using ZSManagedDesktopResultPtr = std::shared_ptr<ZSManagedDesktopResult>;
