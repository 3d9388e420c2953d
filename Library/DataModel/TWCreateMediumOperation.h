#pragma once

#include "Error.h"
#include "Operation.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>

class CatalogueSource;
class TWManagedConceptualMedium;

// The lookup that turns an item just made from a scanned, typed, dropped or scripted code into a described item:
// one catalogue fetch on the lookup queue's thread, then on the main thread the first item found is copied into
// the item (or an item the catalogue says cannot be bought is deleted), announced, and asked a media type for when
// its product group is unknown; or why the lookup failed is recorded for the history of added items. The item
// holds its running operation; the operation refers to the item weakly, so neither keeps the other. Made on the
// main thread, run on the document's lookup queue at normal priority.
class TWCreateMediumOperation : public foundation::Operation {
public:
    // What the catalogue answers for an item that only stands for an author or publisher.
    static inline const QString TWAuthorityNonBuyableProductGroup = QStringLiteral("Authority Non Buyable");
    static constexpr qint64 TWNoResultsFoundErrorCode = 300;

    // Null when the item owes no lookup or has no value to look up; otherwise the operation, stored as the item's
    // creation operation.
    static std::shared_ptr<TWCreateMediumOperation>
    initWithConceptualMedium(const std::shared_ptr<TWManagedConceptualMedium> &medium);

    // Where every lookup operation sends its fetches; null asks the online store. Any thread.
    static void setCatalogueSourceForTesting(std::shared_ptr<CatalogueSource> source);

    static const QSet<QString> &queryKeys();

    // Null once the item is gone.
    std::shared_ptr<TWManagedConceptualMedium> conceptualMedium() const { return m_medium.lock(); }
    const QString &countryCode() const { return m_countryCode; }
    const QString &fetchKeyName() const { return m_fetchKeyName; }
    const QString &fetchKeyValue() const { return m_fetchKeyValue; }
    // Creation lookups restrict nothing by media type.
    QString mediaType() const { return {}; }

    TWCreateMediumOperation(QString countryCode, QString fetchKeyName, QString fetchKeyValue,
                            std::weak_ptr<TWManagedConceptualMedium> medium);

protected:
    void main() override;

private:
    void completeWithItem(const QVariantMap &item, const foundation::Error &error);

    const QString m_countryCode;
    const QString m_fetchKeyName;
    const QString m_fetchKeyValue;
    const std::weak_ptr<TWManagedConceptualMedium> m_medium;
};
