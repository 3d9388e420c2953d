#pragma once

#include "Error.h"
#include "Operation.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <mutex>

class TWLibraryManagedObjectContext;
class TWManagedAbstractMedium;

// One page of online search results for the search popover, made into search-result objects of the library
// context, ordered after the results already shown. Made and read on the main thread; run on the document's lookup
// queue at high priority, so a page overtakes waiting creations and refreshes. The context must outlive the
// operation unless the operation was cancelled (the document cancels its lookups before its context goes).
class TWFetchDisambiguationsOperation : public foundation::Operation {
public:
    TWFetchDisambiguationsOperation(QString mediaType, QString countryCode,
                                    TWLibraryManagedObjectContext *managedObjectContext);

    TWLibraryManagedObjectContext *managedObjectContext() const { return m_managedObjectContext; }
    QString mediaType() const;
    void setMediaType(const QString &mediaType);
    QString countryCode() const;
    void setCountryCode(const QString &countryCode);
    QString fetchKeyName() const;
    void setFetchKeyName(const QString &name);
    QString fetchKeyValue() const;
    void setFetchKeyValue(const QString &value);
    quint64 fetchPageIndex() const;
    void setFetchPageIndex(quint64 index);
    quint64 previousDisambiguationCount() const;
    void setPreviousDisambiguationCount(quint64 count);

    foundation::Error fetchingError() const;
    void setFetchingError(const foundation::Error &error);
    // The page's search results, in their order.
    QList<std::shared_ptr<TWManagedAbstractMedium>> disambiguations() const;
    quint64 totalPages() const;
    quint64 totalResults() const;

protected:
    void main() override;

private:
    TWLibraryManagedObjectContext *const m_managedObjectContext;
    mutable std::mutex m_mutex;
    QString m_mediaType;
    QString m_countryCode;
    QString m_fetchKeyName;
    QString m_fetchKeyValue;
    quint64 m_fetchPageIndex = 0;
    quint64 m_previousDisambiguationCount = 0;
    foundation::Error m_fetchingError;
    QList<std::shared_ptr<TWManagedAbstractMedium>> m_disambiguations;
    quint64 m_totalPages = 0;
    quint64 m_totalResults = 0;
};
