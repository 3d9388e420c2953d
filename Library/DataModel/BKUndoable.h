#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

// An object whose keys can be set so that the change can be undone. Adopted by every library object.
class BKUndoable {
public:
    virtual ~BKUndoable() = default;
    // Sets the key (nil meaning the key's default); true when the value changed. With undo the change is recorded
    // on the document's undo manager.
    virtual bool setValue(const QVariant &value, const QString &key, bool withUndo) = 0;
};
