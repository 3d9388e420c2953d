#include "TWMediumPasteboardItem.h"

#include "KeyValueCoding.h"
#include "PasteboardTypes.h"
#include "PropertyListSerialization.h"
#include "TWManagedAbstractMedium.h"
#include "UniformType.h"

TWMediumPasteboardItem::TWMediumPasteboardItem(std::shared_ptr<TWManagedAbstractMedium> medium,
                                               const QString &pasteboardName)
    : m_medium(std::move(medium))
{
    if (!m_medium)
        return;
    for (const QString &type : m_medium->writableTypesForPasteboard(pasteboardName)) {
        const QString mimeType = appkit::PasteboardTypes::mimeTypeForType(type);
        if (m_medium->writingOptionsForType(type, pasteboardName) == TWPasteboardWritingOptions::Promised) {
            m_promisedTypes.insert(mimeType, type);
            m_formats.append(mimeType);
        } else if (const auto data = dataForType(type)) {
            setData(mimeType, *data);
            m_formats.append(mimeType);
        }
    }
}

TWMediumPasteboardItem::~TWMediumPasteboardItem() = default;

QStringList TWMediumPasteboardItem::formats() const
{
    return m_formats;
}

QVariant TWMediumPasteboardItem::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (const auto promised = m_promisedTypes.constFind(mimeType); promised != m_promisedTypes.cend()) {
        const auto data = dataForType(*promised);
        m_promisedTypes.erase(promised);
        // Kept like content written at once, so every later reader gets the same bytes.
        auto *self = const_cast<TWMediumPasteboardItem *>(this);
        if (data)
            self->setData(mimeType, *data);
        else
            self->m_formats.removeAll(mimeType);
    }
    return QMimeData::retrieveData(mimeType, type);
}

std::optional<QByteArray> TWMediumPasteboardItem::dataForType(const QString &type) const
{
    const QVariant content = m_medium->pasteboardPropertyListForType(type);
    if (foundation::isNil(content))
        return {};
    if (content.typeId() == QMetaType::QString) {
        QByteArray text = content.toString().toUtf8();
        // A URL list ends every line with CR LF.
        if (type == foundation::kUTTypeURL)
            text += "\r\n";
        return text;
    }
    return foundation::PropertyListSerialization::dataWithPropertyList(content, foundation::PropertyListFormat::Binary);
}
