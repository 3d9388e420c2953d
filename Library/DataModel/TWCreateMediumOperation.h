#pragma once

#include "Operation.h"

#include <QtCore/QString>

#include <memory>

class CatalogueSource;
class TWManagedConceptualMedium;

// The lookup that fills a new item from the online catalogue: it asks with the item's marketplace and owed key,
// then on the main thread fills the item from the first result (or deletes an item the catalogue says cannot be
// bought), or records why it failed. The item holds its running operation; the operation refers to the item
// weakly. Made on the main thread, run on the document's lookup queue.
class TWCreateMediumOperation : public foundation::Operation {
public:
    // What the catalogue answers for an item that only stands for an author or publisher.
    static inline const QString TWAuthorityNonBuyableProductGroup = QStringLiteral("Authority Non Buyable");
    static constexpr qint64 TWNoResultsFoundErrorCode = 300;

    // Null when the item owes no lookup or has no value to look up; otherwise the operation, stored as the item's
    // creation operation.
    static std::shared_ptr<TWCreateMediumOperation>
    initWithConceptualMedium(const std::shared_ptr<TWManagedConceptualMedium> &medium);

    // Where lookups are sent; null asks the online store. Any thread.
    static void setCatalogueSourceForTesting(std::shared_ptr<CatalogueSource> source);

    const QString &countryCode() const { return m_countryCode; }
    const QString &fetchKeyName() const { return m_fetchKeyName; }
    const QString &fetchKeyValue() const { return m_fetchKeyValue; }

    TWCreateMediumOperation(QString countryCode, QString fetchKeyName, QString fetchKeyValue,
                            std::weak_ptr<TWManagedConceptualMedium> medium);

protected:
    void main() override;

private:
    const QString m_countryCode;
    const QString m_fetchKeyName;
    const QString m_fetchKeyValue;
    const std::weak_ptr<TWManagedConceptualMedium> m_medium;
};
