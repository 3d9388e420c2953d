#include "PasteboardItem.h"

#include <algorithm>
#include <utility>

namespace appkit {

PasteboardItem::PasteboardItem() : m_entries(std::make_shared<QList<Entry>>()) {}

void PasteboardItem::setValue(const QString &type, const QVariant &value)
{
    setProvider(type, {});
    auto found =
        std::find_if(m_entries->begin(), m_entries->end(), [&](const Entry &entry) { return entry.type == type; });
    found->value = value;
}

void PasteboardItem::setProvider(const QString &type, Provider provider)
{
    auto found =
        std::find_if(m_entries->begin(), m_entries->end(), [&](const Entry &entry) { return entry.type == type; });
    if (found == m_entries->end())
        m_entries->append(Entry{type, {}, std::move(provider)});
    else
        *found = Entry{type, {}, std::move(provider)};
}

namespace {

// A promise that gave nothing, or a value of nothing, is not on offer.
bool offers(const auto &entry)
{
    return entry.provider || !entry.value.isNull();
}

} // namespace

QStringList PasteboardItem::types() const
{
    QStringList types;
    for (const Entry &entry : std::as_const(*m_entries)) {
        if (offers(entry))
            types.append(entry.type);
    }
    return types;
}

bool PasteboardItem::hasType(const QString &type) const
{
    return std::any_of(m_entries->cbegin(), m_entries->cend(),
                       [&](const Entry &entry) { return entry.type == type && offers(entry); });
}

QVariant PasteboardItem::value(const QString &type) const
{
    for (Entry &entry : *m_entries) {
        if (entry.type != type)
            continue;
        if (entry.provider) {
            // Dropped before it runs: a provider that reads the pasteboard again must not run twice.
            const Provider provider = std::exchange(entry.provider, {});
            const QVariant provided = provider();
            // The provider may have changed the entries; find this type again.
            for (Entry &again : *m_entries) {
                if (again.type == type)
                    again.value = provided;
            }
            return provided;
        }
        return entry.value;
    }
    return {};
}

void PasteboardItem::materialize() const
{
    for (const QString &type : types())
        value(type);
}

} // namespace appkit
