/*
 * Offers pasteboard items as MIME data encoded on request, and rebuilds items from MIME data of
 * any origin. formats(), hasFormat() and retrieveData() all start from types(), while
 * PasteboardTypes does the naming and the encoding. Each object is also entered in a shared set
 * for its lifetime, through which promised values can be resolved before their source goes away.
 */
#include "PasteboardMimeData.h"

#include "PasteboardTypes.h"
#include "UniformType.h"

#include <QtCore/QSet>

#include <algorithm>
#include <utility>

namespace appkit {

namespace {

// Holds plain pointers, which stay valid because the constructor adds each object and the
// destructor removes it. There is no lock; main-thread use is what protects the set.
QSet<const PasteboardMimeData *> &liveData()
{
    static QSet<const PasteboardMimeData *> data;
    return data;
}

} // namespace

PasteboardMimeData::PasteboardMimeData(QList<PasteboardItem> items) : m_items(std::move(items))
{
    liveData().insert(this);
}

PasteboardMimeData::~PasteboardMimeData()
{
    liveData().remove(this);
}

void PasteboardMimeData::materialize() const
{
    for (const PasteboardItem &item : m_items)
        item.materialize();
}

void PasteboardMimeData::materializeItemsWithValue(const QString &type, const QVariant &value)
{
    // Comparing runs an item's own promise for `type`, whether or not it matches; its other
    // promises run only on a match. Providers must not create or destroy a PasteboardMimeData
    // here, since that changes the set during the walk.
    for (const PasteboardMimeData *data : std::as_const(liveData())) {
        for (const PasteboardItem &item : data->m_items) {
            if (item.hasType(type) && item.value(type) == value)
                item.materialize();
        }
    }
}

QStringList PasteboardMimeData::types() const
{
    QStringList types;
    for (const PasteboardItem &item : m_items) {
        for (const QString &type : item.types()) {
            // Types keep the order in which the items first offer them, and one without a MIME
            // type is left out because no receiver could ask for it.
            if (!types.contains(type) && !PasteboardTypes::mimeTypeForType(type).isEmpty())
                types.append(type);
        }
    }
    return types;
}

QStringList PasteboardMimeData::formats() const
{
    QStringList formats;
    for (const QString &type : types()) {
        const QString format = PasteboardTypes::mimeTypeForType(type);
        if (!formats.contains(format))
            formats.append(format);
    }
    return formats;
}

bool PasteboardMimeData::hasFormat(const QString &mimeType) const
{
    return formats().contains(mimeType);
}

QVariant PasteboardMimeData::retrieveData(const QString &mimeType, QMetaType) const
{
    // Several types share a MIME type (plain text has two names), so the offered type is found by its MIME type.
    const QString format = PasteboardTypes::mimeTypeForType(PasteboardTypes::typeForMimeType(mimeType));
    // Going from MIME type to type and back reduces aliases to one spelling:
    // "text/plain;charset=utf-8" becomes "text/plain". The first offered type with that spelling
    // then supplies the data.
    const QStringList offered = types();
    const auto found = std::find_if(offered.cbegin(), offered.cend(), [&](const QString &type) {
        return !format.isEmpty() && PasteboardTypes::mimeTypeForType(type) == format;
    });
    if (found == offered.cend())
        return {};
    const QString type = *found;
    if (PasteboardTypes::isPrivateType(type)) {
        // Items lacking the type still add a null, so that positions in the array match the items;
        // items() relies on this when it rebuilds them.
        QVariantList values;
        for (const PasteboardItem &item : m_items)
            values.append(item.value(type));
        return PasteboardTypes::dataForValue(type, values);
    }
    QByteArray data;
    for (const PasteboardItem &item : m_items) {
        const QByteArray itemData = PasteboardTypes::dataForValue(type, item.value(type));
        if (itemData.isEmpty())
            continue;
        // URL entries already end with a line break and are simply joined. Text gets a newline
        // only between entries, so "a", nothing and "b" give "a\nb". For other types the first
        // item with data wins.
        if (type == foundation::kUTTypeURL)
            data += itemData;
        else if (PasteboardTypes::isTextType(type))
            data += (data.isEmpty() ? QByteArray() : QByteArray("\n")) + itemData;
        else
            return itemData;
    }
    return data;
}

QList<PasteboardItem> PasteboardMimeData::items(const QMimeData *data)
{
    if (!data)
        return {};
    // Our own items come back sharing their values with the originals, and promises stay
    // unresolved.
    if (const auto *ours = qobject_cast<const PasteboardMimeData *>(data))
        return ours->m_items;
    QList<PasteboardItem> items;
    // Public formats are held back until all application types are read, as only then is the
    // number of items known.
    QList<QPair<QString, QByteArray>> publicData;
    for (const QString &format : data->formats()) {
        const QString type = PasteboardTypes::typeForMimeType(format);
        if (type.isEmpty())
            continue;
        if (!PasteboardTypes::isPrivateType(type)) {
            publicData.append({type, data->data(format)});
            // A browser's link with its title: the link also counts as the URL when no uri-list comes with it.
            if (type == PasteboardTypes::URLName && !data->hasFormat(PasteboardTypes::mimeTypeForType(
                                                        foundation::kUTTypeURL))) {
                const QString url = PasteboardTypes::urlAndNameFromMozURLData(data->data(format)).value(0);
                if (!url.isEmpty())
                    publicData.append({foundation::kUTTypeURL, url.toUtf8()});
            }
            continue;
        }
        const QVariantList values = PasteboardTypes::valueForData(type, data->data(format)).toList();
        // Arrays may differ in length, and the longest decides: lengths 2 and 3 make three items.
        // Nulls are not stored, so those items do not offer the type.
        while (items.size() < values.size())
            items.append(PasteboardItem());
        for (qsizetype index = 0; index < values.size(); ++index) {
            if (!values.at(index).isNull())
                items[index].setValue(type, values.at(index));
        }
    }
    // Public formats describe the items together; only a single item can take them as its own.
    if (items.size() <= 1) {
        if (items.isEmpty())
            items.append(PasteboardItem());
        for (const auto &[type, bytes] : std::as_const(publicData)) {
            // A value already present wins, be it from an application type or from an earlier
            // format with the same type, as when both spellings of plain text come along.
            if (!items.first().hasType(type))
                items.first().setValue(type, PasteboardTypes::valueForData(type, bytes));
        }
        // Nothing usable was found, so the answer is no item rather than a blank one.
        if (items.first().types().isEmpty())
            items.clear();
        // Files dropped from another program come as one list: each further URL is an item of its own.
        for (const auto &[type, bytes] : std::as_const(publicData)) {
            if (type != foundation::kUTTypeURL || items.size() != 1)
                continue;
            // The first URL is already in the first item through valueForData(), so this loop must
            // skip blank and '#' lines just as that does. From a list of three files, items two
            // and three carry only their URL.
            bool first = true;
            for (const QByteArray &line : bytes.split('\n')) {
                const QByteArray entry = line.trimmed();
                if (entry.isEmpty() || entry.startsWith('#'))
                    continue;
                if (!std::exchange(first, false)) {
                    PasteboardItem item;
                    item.setValue(type, QString::fromUtf8(entry));
                    items.append(item);
                }
            }
        }
    }
    return items;
}

} // namespace appkit
