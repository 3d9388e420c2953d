#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

namespace appkit {

// One item on a pasteboard: its values by type identifier, in the order the item offers them. A value may be
// promised: a provider runs the first time someone asks for it (or when the item is materialised) and its answer is
// kept. Copies share their values, so materialising one materialises all. Main thread only.
class PasteboardItem {
public:
    using Provider = std::function<QVariant()>;

    PasteboardItem();

    void setValue(const QString &type, const QVariant &value);
    void setProvider(const QString &type, Provider provider);

    // The types with a value or a promise; a promise that gave nothing is no longer offered.
    QStringList types() const;
    bool hasType(const QString &type) const;
    // Null for a type the item does not offer.
    QVariant value(const QString &type) const;
    // Runs every provider now, so that the item no longer needs what its providers read.
    void materialize() const;

private:
    struct Entry {
        QString type;
        QVariant value;
        Provider provider;
    };
    std::shared_ptr<QList<Entry>> m_entries;
};

} // namespace appkit
