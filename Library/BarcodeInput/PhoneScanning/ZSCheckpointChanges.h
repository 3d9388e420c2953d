#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <optional>

// What changed between two checkpoints of a scanner store: entity name -> uuidString -> 1 (inserted or updated) or
// -1 (deleted); 0 means no change. Kept in each checkpoint and carried by change bundles as a property list.
// A plain value; any thread.
class ZSCheckpointChanges {
public:
    enum Change { Deleted = -1, Unchanged = 0, InsertedOrUpdated = 1 };

    bool isEmpty() const { return m_changes.isEmpty(); }
    // Whether any entry is not 0.
    bool hasChanges() const;
    int change(const QString &entityName, const QString &uuidString) const;
    // A 0 removes the entry.
    void setChange(const QString &entityName, const QString &uuidString, int change);
    void removeChange(const QString &entityName, const QString &uuidString) { setChange(entityName, uuidString, 0); }
    // Every entry of the other changes replaces this one's: the latest change wins.
    void mergeNewChanges(const ZSCheckpointChanges &newChanges);
    // Every entry, entities and UUIDs in sorted order.
    void
    enumerate(const std::function<void(const QString &entityName, const QString &uuidString, int change)> &block) const;

    QVariant propertyList() const;
    // None unless the value is a dictionary of dictionaries of -1, 0 or 1 (as a peer's bundle must be).
    static std::optional<ZSCheckpointChanges> fromPropertyList(const QVariant &propertyList);
    // Binary property-list data, as a checkpoint stores it; reading refuses what fromPropertyList refuses.
    QByteArray data() const;
    static std::optional<ZSCheckpointChanges> fromData(const QByteArray &data);

    friend bool operator==(const ZSCheckpointChanges &a, const ZSCheckpointChanges &b)
    {
        return a.m_changes == b.m_changes;
    }

private:
    QMap<QString, QMap<QString, int>> m_changes;
};
