#include "AvahiTxtRecord.h"

namespace servicedirectory {

AvahiStringList *avahiStringList(const TxtRecord &record)
{
    AvahiStringList *list = nullptr;
    // Avahi keeps the list newest first and sends it oldest first, so adding in key order sends the pairs in key
    // order.
    for (auto pair = record.constBegin(); pair != record.constEnd(); ++pair) {
        const QByteArray &value = pair.value();
        // A value, even an empty one, keeps its "="; only a null pointer would leave the key alone.
        list = avahi_string_list_add_pair_arbitrary(
            list, pair.key().toLatin1().constData(),
            reinterpret_cast<const uint8_t *>(value.isNull() ? "" : value.constData()), size_t(value.size()));
    }
    return list;
}

} // namespace servicedirectory
