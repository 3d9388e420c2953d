#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <memory>

// An FTP site account as values: label, scheme, server, port, path, account, password and viewing address. A null
// string or an invalid port reads as absent. A concrete holder supplies the storage; this class compares and
// lists the values. The parent holder, when set, is told of label changes. Main thread.
class TWFTPSiteAbstractDataHolder {
public:
    virtual ~TWFTPSiteAbstractDataHolder() = default;

    virtual QString label() const = 0;
    virtual void setLabel(const QString &label) = 0;
    virtual QString scheme() const = 0;
    virtual void setScheme(const QString &scheme) = 0;
    virtual QString server() const = 0;
    virtual void setServer(const QString &server) = 0;
    // An unsigned number, or invalid.
    virtual QVariant portNumber() const = 0;
    virtual void setPortNumber(const QVariant &port) = 0;
    virtual QString path() const = 0;
    virtual void setPath(const QString &path) = 0;
    virtual QString account() const = 0;
    virtual void setAccount(const QString &account) = 0;
    virtual QString password() const = 0;
    virtual void setPassword(const QString &password) = 0;
    virtual QString viewingURLString() const = 0;
    virtual void setViewingURLString(const QString &urlString) = 0;

    // The keys of every value but the password, in order.
    static QStringList allAttributesExceptPassword();
    // The value of one of those keys (or "password"), invalid when absent.
    QVariant valueForKey(const QString &key) const;
    // The non-empty values of allAttributesExceptPassword by key; never the password.
    QVariantMap attributeDictionary() const;
    // How many of the keys hold a value here that differs from the dictionary's (both absent counts as equal).
    int differenceCountWithAttributeDictionary(const QVariantMap &dictionary, const QStringList &keys) const;

    std::shared_ptr<TWFTPSiteAbstractDataHolder> parentDataHolder() const { return m_parentDataHolder.lock(); }
    void setParentDataHolder(const std::shared_ptr<TWFTPSiteAbstractDataHolder> &parent)
    {
        m_parentDataHolder = parent;
    }

    // Told by a child holder around a change of one of its values.
    virtual void willChangeValueForKey(const QString &) {}
    virtual void didChangeValueForKey(const QString &) {}

private:
    std::weak_ptr<TWFTPSiteAbstractDataHolder> m_parentDataHolder;
};
