/*
 * Looks a key up from a class's own table towards its bases, so its own accessor hides an
 * inherited one for the same key.
 */
#include "KeyValuePropertyTable.h"

namespace foundation {

const KeyValuePropertyTable::Accessor *KeyValuePropertyTable::accessorForKey(const QString &key) const
{
    for (const KeyValuePropertyTable *table = this; table; table = table->m_inherited) {
        const auto found = table->m_accessors.constFind(key);
        if (found != table->m_accessors.constEnd())
            return &found.value();
    }
    return nullptr;
}

} // namespace foundation
