#pragma once

#include "ValueTransformer.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <memory>

// The base of the protocol-buffer value transformers: each says what the bytes of a raw field mean and turns them
// into a value and back. Concrete transformers are shared through a process-wide cache keyed by class and settings,
// which keeps them only while someone else does. Settings are the persisted keys; an archive is a property list of
// the class name and those keys. Main thread only, like the rest of the toolkit: the cache has no lock.
class KPXProtocolBufferAbstractTransformer : public foundation::ValueTransformer {
public:
    static inline const QString ClassName = QStringLiteral("KPXProtocolBufferAbstractTransformer");

    // Bytes go through valueWithData; anything else gives nil.
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    // A value of the value class goes through dataWithValue; anything else gives nil.
    QVariant reverseTransformedValue(const QVariant &value) const override;

    virtual QVariant valueWithData(const QByteArray &data) const;
    // Null bytes for nil.
    virtual QByteArray dataWithValue(const QVariant &value) const;
    // The factory call that makes this transformer again; empty for nil.
    virtual QString sourceCodeRepresentation() const;

    virtual QString className() const { return ClassName; }
    virtual bool isOfValueClass(const QVariant &value) const;
    // The value class's name, for messages.
    virtual QString valueClassName() const;
    virtual QVariant emptyValue() const { return {}; }
    virtual QStringList persistedKeys() const { return {}; }
    virtual QVariant valueForPersistedKey(const QString &key) const;
    virtual void setValueForPersistedKey(const QVariant &value, const QString &key);

    // The shared transformer of the named class with those settings, made on a miss. Raises
    // NSInvalidArgumentException for the abstract class; nothing for a name that is no transformer class.
    static std::shared_ptr<KPXProtocolBufferAbstractTransformer>
    cachedTransformerWithAttributes(const QString &className, const QVariantMap &attributes);

    // {"class": class name, persisted key: value, ...} and back; nothing for an archive of no known class.
    QVariantMap archive() const;
    static std::shared_ptr<KPXProtocolBufferAbstractTransformer> transformerWithArchive(const QVariantMap &archive);
    // The archive as a binary property list, and back.
    QByteArray archivedData() const;
    static std::shared_ptr<KPXProtocolBufferAbstractTransformer> transformerWithArchivedData(const QByteArray &data);

protected:
    KPXProtocolBufferAbstractTransformer() = default;

    // For a subclass's factory: the cached transformer of T with those settings.
    template <class T> static std::shared_ptr<T> cachedTransformer(const QVariantMap &attributes)
    {
        return std::static_pointer_cast<T>(cachedTransformerWithAttributes(T::ClassName, attributes));
    }
};
