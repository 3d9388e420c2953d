#pragma once

#include <QtCore/QString>

// One occurrence of a search term in one item (in the index), or one ranked item (in a result list). A value;
// any thread.
class TWMediaSearchIndexEntry {
public:
    TWMediaSearchIndexEntry() = default;
    TWMediaSearchIndexEntry(QString uuidString, QString mediaType, QString propertyName, double relevance)
        : m_uuidString(std::move(uuidString)), m_mediaType(std::move(mediaType)),
          m_propertyName(std::move(propertyName)), m_relevance(relevance)
    {}

    const QString &uuidString() const { return m_uuidString; }
    const QString &mediaType() const { return m_mediaType; }
    // The medium key the word was found in.
    const QString &propertyName() const { return m_propertyName; }
    // In the index: how prominent the word is in the item, in (0, 1]; in a result: the item's score.
    double relevance() const { return m_relevance; }

    TWMediaSearchIndexEntry indexEntryWithRelevance(double relevance) const
    {
        return TWMediaSearchIndexEntry(m_uuidString, m_mediaType, m_propertyName, relevance);
    }
    QString description() const;

    friend bool operator==(const TWMediaSearchIndexEntry &, const TWMediaSearchIndexEntry &) = default;

private:
    QString m_uuidString;
    QString m_mediaType;
    QString m_propertyName;
    double m_relevance = 0;
};
