#pragma once

#include "Error.h"
#include "Operation.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <mutex>

class TWManagedRatingHolderMedium;

// Asks the online catalogue for the items it calls similar to one rated catalogue item, for the recommendations.
// Only a complete answer counts: a failed or empty answer (the catalogue offers no such lookup today) leaves what
// the library holds untouched and is reported through fetchingError. Made and read on the main thread; run on the
// document's lookup queue at low priority.
class TWFetchSimilarMediaOperation : public foundation::Operation {
public:
    // Null unless the rating holder has a store number and a country.
    static std::shared_ptr<TWFetchSimilarMediaOperation>
    initWitRatingHolderMedium(const std::shared_ptr<TWManagedRatingHolderMedium> &ratingHolderMedium);

    TWFetchSimilarMediaOperation(std::shared_ptr<TWManagedRatingHolderMedium> ratingHolderMedium, QString asin,
                                 QString countryCode);

    std::shared_ptr<TWManagedRatingHolderMedium> ratingHolderMedium() const { return m_ratingHolderMedium; }
    const QString &asin() const { return m_asin; }
    const QString &countryCode() const { return m_countryCode; }
    foundation::Error fetchingError() const;
    void setFetchingError(const foundation::Error &error);
    // The similar items of a complete answer, for the caller's completion; empty otherwise.
    QList<QVariantMap> similarItemsDictionaries() const;

protected:
    void main() override;

private:
    const std::shared_ptr<TWManagedRatingHolderMedium> m_ratingHolderMedium;
    const QString m_asin;
    const QString m_countryCode;
    mutable std::mutex m_mutex;
    foundation::Error m_fetchingError;
    QList<QVariantMap> m_similarItemsDictionaries;
};
