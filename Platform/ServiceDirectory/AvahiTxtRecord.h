#pragma once

#include "TxtRecord.h"

#include <avahi-common/strlst.h>

namespace servicedirectory {

// The record as Avahi's string list, sent in key order; null for an empty record. The caller frees it with
// avahi_string_list_free.
AvahiStringList *avahiStringList(const TxtRecord &record);

} // namespace servicedirectory
