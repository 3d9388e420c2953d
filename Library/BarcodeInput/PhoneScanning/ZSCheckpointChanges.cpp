/*
 * Stores one change value per entity name and UUID in nested sorted maps, and converts them to and
 * from a property list and its binary form. Every write goes through setChange(), which keeps
 * zeros and empty inner maps out. Merging and decoding both build on it, so the two ways of
 * filling a set obey the same rule.
 */
#include "ZSCheckpointChanges.h"

#include "PropertyList.h"
#include "PropertyListBinaryFormat.h"

bool ZSCheckpointChanges::hasChanges() const
{
    for (const auto &byUuid : m_changes)
        for (const int change : byUuid)
            if (change != Unchanged)
                return true;
    return false;
}

int ZSCheckpointChanges::change(const QString &entityName, const QString &uuidString) const
{
    // value() works on defaults and never inserts, so asking about an unknown entity leaves no
    // empty map behind.
    return m_changes.value(entityName).value(uuidString, Unchanged);
}

void ZSCheckpointChanges::setChange(const QString &entityName, const QString &uuidString, int change)
{
    if (change != Unchanged) {
        m_changes[entityName].insert(uuidString, change);
        return;
    }
    const auto entity = m_changes.find(entityName);
    if (entity == m_changes.end())
        return;
    entity->remove(uuidString);
    // Dropping the emptied inner map keeps isEmpty() and operator== right: a set whose last entry
    // was removed equals a new one.
    if (entity->isEmpty())
        m_changes.erase(entity);
}

void ZSCheckpointChanges::mergeNewChanges(const ZSCheckpointChanges &newChanges)
{
    // Deletions first, then insertions and updates, so an entry listed both ways ends as changed, not deleted.
    for (const int pass : {int(Deleted), int(InsertedOrUpdated)})
        newChanges.enumerate([&](const QString &entityName, const QString &uuidString, int change) {
            // A 0 matches neither pass, so it could not erase an entry recorded here.
            if (change == pass)
                setChange(entityName, uuidString, change);
        });
}

void ZSCheckpointChanges::enumerate(
    const std::function<void(const QString &entityName, const QString &uuidString, int change)> &block) const
{
    for (auto entity = m_changes.cbegin(); entity != m_changes.cend(); ++entity)
        for (auto entry = entity->cbegin(); entry != entity->cend(); ++entry)
            block(entity.key(), entry.key(), entry.value());
}

QVariant ZSCheckpointChanges::propertyList() const
{
    QVariantMap list;
    for (auto entity = m_changes.cbegin(); entity != m_changes.cend(); ++entity) {
        // Values are written as qint64, the type fromPropertyList() asks for when reading.
        QVariantMap byUuid;
        for (auto entry = entity->cbegin(); entry != entity->cend(); ++entry)
            byUuid.insert(entry.key(), qint64(entry.value()));
        list.insert(entity.key(), byUuid);
    }
    return list;
}

std::optional<ZSCheckpointChanges> ZSCheckpointChanges::fromPropertyList(const QVariant &propertyList)
{
    const auto entities = foundation::propertyListValue<QVariantMap>(propertyList);
    if (!entities)
        return std::nullopt;
    ZSCheckpointChanges changes;
    for (auto entity = entities->cbegin(); entity != entities->cend(); ++entity) {
        const auto byUuid = foundation::propertyListValue<QVariantMap>(entity.value());
        if (!byUuid)
            return std::nullopt;
        for (auto entry = byUuid->cbegin(); entry != byUuid->cend(); ++entry) {
            const auto change = foundation::propertyListValue<qint64>(entry.value());
            // The range is checked on the 64-bit value, before narrowing to int. A single bad
            // entry, say 2, refuses the whole list rather than being skipped.
            if (!change || *change < Deleted || *change > InsertedOrUpdated)
                return std::nullopt;
            // A 0 is accepted but not stored, so a decoded set can hold fewer entries than the
            // list it came from.
            changes.setChange(entity.key(), entry.key(), int(*change));
        }
    }
    return changes;
}

QByteArray ZSCheckpointChanges::data() const
{
    return foundation::PropertyListBinaryFormat::write(propertyList());
}

std::optional<ZSCheckpointChanges> ZSCheckpointChanges::fromData(const QByteArray &data)
{
    return fromPropertyList(foundation::PropertyListBinaryFormat::read(data));
}
