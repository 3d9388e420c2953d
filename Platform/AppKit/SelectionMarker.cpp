/*
 * Wraps a SelectionMarker in a QVariant and takes it out again, answering nullopt for a value of
 * another type.
 */
#include "SelectionMarker.h"

namespace appkit {

QVariant selectionMarkerValue(SelectionMarker marker)
{
    return QVariant::fromValue(marker);
}

std::optional<SelectionMarker> selectionMarkerInValue(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<SelectionMarker>())
        return std::nullopt;
    return value.value<SelectionMarker>();
}

} // namespace appkit
