#pragma once

#include "ZSFuzzyYourShelf.h"
#include "ZSManagedObject.h"

#include <QtGui/QImage>

#include <optional>

// One scan made on the companion phone: the code, notes, a tiny picture of the item and the shelves it should land
// on. The desktop holds them in its read-only replica of the phone's store. Context thread only.
class ZSManagedScan : public ZSManagedObject {
public:
    static QString entityName() { return QStringLiteral("Scan"); }

    QDateTime creationDate() const { return typedValue<QDateTime>(QStringLiteral("creationDate")); }
    void setCreationDate(const QDateTime &date) { setOptionalValue(QStringLiteral("creationDate"), date); }
    QString mediumNumericIdentifier() const { return typedValue<QString>(QStringLiteral("mediumNumericIdentifier")); }
    void setMediumNumericIdentifier(const QString &code)
    {
        setOptionalValue(QStringLiteral("mediumNumericIdentifier"), code);
    }
    QString notes() const { return typedValue<QString>(QStringLiteral("notes")); }
    void setNotes(const QString &notes) { setOptionalValue(QStringLiteral("notes"), notes); }
    QByteArray tinyScannedImageData() const { return typedValue<QByteArray>(QStringLiteral("tinyScannedImageData")); }
    void setTinyScannedImageData(const QByteArray &data)
    {
        setOptionalValue(QStringLiteral("tinyScannedImageData"), data);
    }
    QByteArray fuzzyTargetYourShelvesData() const
    {
        return typedValue<QByteArray>(QStringLiteral("fuzzyTargetYourShelvesData"));
    }

    // A new list on every read, from an array of {"name", "uuidString"} in a binary property list; entries that are
    // not dictionaries are left out, and unreadable data reads as no shelves.
    QList<ZSFuzzyYourShelf> fuzzyTargetYourShelves() const;
    // Stored only when the bytes differ from the stored ones.
    void setFuzzyTargetYourShelves(const QList<ZSFuzzyYourShelf> &shelves);

    // Decoded on first use and kept until the object turns into a fault; null when there is none.
    QImage tinyScannedImage() const;

    void awakeFromInsert() override;
    void didTurnIntoFault() override;

private:
    mutable std::optional<QImage> m_tinyScannedImage;
};

using ZSManagedScanPtr = std::shared_ptr<ZSManagedScan>;
