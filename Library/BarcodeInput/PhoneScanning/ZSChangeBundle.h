#pragma once

#include <QtCore/QString>

// The keys of a change bundle, the dictionary that carries a scanner store's changes since a checkpoint to its
// replica. A key whose value would be empty is left out.
namespace ZSChangeBundle {
// The checkpoint after which the bundle starts; absent when it starts at the beginning.
inline const QString BaseCheckpointUuidStringKey = QStringLiteral("baseCheckpointUuidString");
// The sender's latest checkpoint.
inline const QString CurrentCheckpointUuidStringKey = QStringLiteral("currentCheckpointUuidString");
// The checkpoint changes of everything after the base up to the current checkpoint.
inline const QString CheckpointChangesKey = QStringLiteral("checkpointChanges");
// Entity name -> array of deleted uuidStrings.
inline const QString DeletedUuidStringsByEntityNameKey = QStringLiteral("deletedUuidStringsByEntityName");
// Entity name -> array of attribute dictionaries of the inserted and updated objects.
inline const QString InsertedAndUpdatedAttributeDictionariesByEntityNameKey =
    QStringLiteral("insertedAndUpdatedAttributeDictionariesByEntityName");
} // namespace ZSChangeBundle
