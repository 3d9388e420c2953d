#pragma once

#include "KeyValueObject.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

// A source of the source list, as far as the library document uses it: its titles, the progress of an operation
// running on it, the media-type filter it shows, and the error text it shows instead of its content. The source
// list gives its sources their views and children. Owned by its parent source; main thread only.
class TWSourceViewController : public foundation::KeyValueObject {
public:
    explicit TWSourceViewController(QString title = {});
    ~TWSourceViewController() override;

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    virtual QString titleForMenusAndUndo() const { return m_title; }

    // Whether a long operation (a download, publishing, a lookup, an import) runs on the source.
    bool hasOperationInProgress() const { return m_operationInProgress; }
    void setOperationInProgress(bool inProgress);
    // 0 to 1; exactly 0 when the operation gives no figure.
    double normalizedProgress() const { return m_normalizedProgress; }
    void setNormalizedProgress(double progress);

    // The media-type filter shown ("filterMediaType"); nil shows every type.
    QString filterMediaType() const { return m_filterMediaType; }
    void setFilterMediaType(const QString &mediaType);
    // Whether the source can show the filter; by default every media type, and nil, is accepted.
    virtual bool validateFilterMediaType(const QString &mediaType, QString *errorText) const;
    void setAcceptedFilterMediaTypes(const QStringList &mediaTypes) { m_acceptedFilterMediaTypes = mediaTypes; }

    QString localizedErrorString() const { return m_localizedErrorString; }
    void setLocalizedErrorString(const QString &text);

    const QList<std::shared_ptr<TWSourceViewController>> &childSources() const { return m_childSources; }
    void addChildSource(std::shared_ptr<TWSourceViewController> source);
    // This source's children and theirs, depth first.
    QList<TWSourceViewController *> flattenedChildSources() const;

    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;

private:
    QString m_title;
    bool m_operationInProgress = false;
    double m_normalizedProgress = 0;
    QString m_filterMediaType;
    QStringList m_acceptedFilterMediaTypes;
    QString m_localizedErrorString;
    QList<std::shared_ptr<TWSourceViewController>> m_childSources;
};
