#pragma once

#include <QtCore/QHash>
#include <QtCore/QMimeData>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

class TWManagedAbstractMedium;

// One item as the clipboard or a drag carries it: the item's writable types as MIME types, those it does not
// promise written at once, the promised ones produced from the item when a receiver first asks for them. It keeps
// the item alive as long as the pasteboard holds it. Main thread, like the item.
class TWMediumPasteboardItem : public QMimeData {
public:
    TWMediumPasteboardItem(std::shared_ptr<TWManagedAbstractMedium> medium, const QString &pasteboardName);
    ~TWMediumPasteboardItem() override;

    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    // Nothing when the item has no content of the type.
    std::optional<QByteArray> dataForType(const QString &type) const;

    std::shared_ptr<TWManagedAbstractMedium> m_medium;
    QStringList m_formats;
    // MIME type -> pasteboard type, until the content is produced.
    mutable QHash<QString, QString> m_promisedTypes;
};
