/*
 * Carries the values a results cell is filled from, under property names, so that a row can be
 * built from a dictionary of names and values. The header texts are plain storage without signals,
 * while the online visibility and status announce their changes to the controller and to the
 * status cell. The medium is held as a variant and turned back into a typed pointer on request.
 */
#pragma once

#include "TWTableRowObject.h"

#include <QtCore/QVariant>

#include <memory>

class TWManagedAbstractMedium;

// One row of the search results popover: a source header, a local item, a progress or no-results line, the online
// header, an online result or the online status line; which of them its cellIdentifier says. Main thread only.
class TWSearchResultsTableRowObject : public TWTableRowObject {
    Q_OBJECT
    Q_PROPERTY(QString headerDisplayName READ headerDisplayName WRITE setHeaderDisplayName)
    Q_PROPERTY(qulonglong headerResultCount READ headerResultCount WRITE setHeaderResultCount)
    Q_PROPERTY(QString headerResultCountDisplayString READ headerResultCountDisplayString WRITE
                   setHeaderResultCountDisplayString)
    Q_PROPERTY(bool headerIsAmazon READ headerIsAmazon WRITE setHeaderIsAmazon)
    Q_PROPERTY(bool amazonResultsVisible READ amazonResultsVisible WRITE setAmazonResultsVisible NOTIFY
                   amazonResultsVisibleChanged)
    Q_PROPERTY(QString amazonStatusTabIdentifier READ amazonStatusTabIdentifier WRITE setAmazonStatusTabIdentifier
                   NOTIFY amazonStatusChanged)
    Q_PROPERTY(QString amazonStatusString READ amazonStatusString WRITE setAmazonStatusString NOTIFY
                   amazonStatusChanged)
    Q_PROPERTY(QString amazonErrorString READ amazonErrorString WRITE setAmazonErrorString NOTIFY
                   amazonStatusChanged)
    // The medium as an object value (foundation::objectValue), so rows of the same medium compare equal.
    Q_PROPERTY(QVariant abstractMedium READ abstractMediumValue WRITE setAbstractMediumValue)

public:
    // Invokable, so the meta-object can construct a row too.
    Q_INVOKABLE explicit TWSearchResultsTableRowObject(QObject *parent = nullptr);
    ~TWSearchResultsTableRowObject() override;

    // The keys are property names, for example cellIdentifier with amazonStatusCell and
    // amazonStatusTabIdentifier with loading.
    static std::shared_ptr<TWSearchResultsTableRowObject> rowObjectWithDictionary(const QVariantMap &values)
    {
        return TWTableRowObject::rowObjectWithDictionary<TWSearchResultsTableRowObject>(values);
    }

    const QString &headerDisplayName() const { return m_headerDisplayName; }
    // Nothing is signalled here or by the other header setters: a source header's labels copy
    // their texts when the cell is made, so a later change shows only in a new cell.
    void setHeaderDisplayName(const QString &name) { m_headerDisplayName = name; }
    qulonglong headerResultCount() const { return m_headerResultCount; }
    void setHeaderResultCount(qulonglong count) { m_headerResultCount = count; }
    const QString &headerResultCountDisplayString() const { return m_headerResultCountDisplayString; }
    void setHeaderResultCountDisplayString(const QString &text) { m_headerResultCountDisplayString = text; }
    bool headerIsAmazon() const { return m_headerIsAmazon; }
    void setHeaderIsAmazon(bool amazon) { m_headerIsAmazon = amazon; }
    bool amazonResultsVisible() const { return m_amazonResultsVisible; }
    void setAmazonResultsVisible(bool visible);
    const QString &amazonStatusTabIdentifier() const { return m_amazonStatusTabIdentifier; }
    // Picks the face of the status cell: hasMore, statusString or error, with another value
    // showing the loading face.
    void setAmazonStatusTabIdentifier(const QString &identifier);
    const QString &amazonStatusString() const { return m_amazonStatusString; }
    void setAmazonStatusString(const QString &text);
    const QString &amazonErrorString() const { return m_amazonErrorString; }
    void setAmazonErrorString(const QString &text);

    std::shared_ptr<TWManagedAbstractMedium> abstractMedium() const;
    void setAbstractMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium);
    QVariant abstractMediumValue() const { return m_abstractMedium; }
    void setAbstractMediumValue(const QVariant &value) { m_abstractMedium = value; }

signals:
    // The controller saves the new choice, rebuilds its rows and reconsiders the online search
    // when this arrives.
    void amazonResultsVisibleChanged(bool visible);
    // Sent for a change of the tab identifier, the status text or the error text, without saying
    // which.
    void amazonStatusChanged();

private:
    QString m_headerDisplayName;
    qulonglong m_headerResultCount = 0;
    // Empty for a count of 0, so such a header shows no number.
    QString m_headerResultCountDisplayString;
    bool m_headerIsAmazon = false;
    bool m_amazonResultsVisible = false;
    QString m_amazonStatusTabIdentifier;
    // Seen by the user only while the tab identifier is statusString; amazonErrorString likewise
    // belongs to error.
    QString m_amazonStatusString;
    QString m_amazonErrorString;
    QVariant m_abstractMedium;
};
