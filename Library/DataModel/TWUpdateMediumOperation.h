#pragma once

#include "Error.h"
#include "Operation.h"

#include <QtCore/QString>

#include <memory>
#include <mutex>

class TWManagedConceptualMedium;

// Refreshes an item already in the library from the online catalogue (its attributes, synopses or prices), or
// overwrites it with the catalogue's data; what comes back is merged into the item's twins too, the other copies
// of the same catalogue item in the same library. Made by the document's lookup helper on the main thread, which
// also reads the item's media type then; run on the lookup queue at low priority; the item is changed only on the
// main thread.
class TWUpdateMediumOperation : public foundation::Operation {
public:
    // Null for an item of the media-library mirror, or one with nothing to look it up by.
    static std::shared_ptr<TWUpdateMediumOperation>
    initWithFetchType(const QString &fetchType, const std::shared_ptr<TWManagedConceptualMedium> &conceptualMedium,
                      const QString &defaultCountryCode);

    std::shared_ptr<TWManagedConceptualMedium> conceptualMedium() const { return m_conceptualMedium; }
    const QString &fetchType() const { return m_fetchType; }
    const QString &countryCode() const { return m_countryCode; }
    const QString &fetchKeyName() const { return m_fetchKeyName; }
    const QString &fetchKeyValue() const { return m_fetchKeyValue; }
    // The catalogue's error when no item came back; null after a successful lookup. Any thread.
    foundation::Error fetchingError() const;
    void setFetchingError(const foundation::Error &error);

    TWUpdateMediumOperation(QString fetchType, std::shared_ptr<TWManagedConceptualMedium> conceptualMedium,
                            QString countryCode, QString fetchKeyName, QString fetchKeyValue, QString mediaType);

protected:
    void main() override;

private:
    void completeWithItem(const QVariantMap &item);

    const QString m_fetchType;
    const std::shared_ptr<TWManagedConceptualMedium> m_conceptualMedium;
    const QString m_countryCode;
    const QString m_fetchKeyName;
    const QString m_fetchKeyValue;
    // Read on the main thread when the operation is made: the item itself is not touched off it.
    const QString m_mediaType;
    mutable std::mutex m_mutex;
    foundation::Error m_fetchingError;
};
