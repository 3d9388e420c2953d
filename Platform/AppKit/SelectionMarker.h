#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QVariant>

#include <optional>

namespace appkit {

// What a controller's selection answers instead of a value: nothing selected, selected objects that disagree, or
// a key the selected objects do not answer. Bindings show a placeholder for each.
enum class SelectionMarker { NoSelection, MultipleValues, NotApplicable };

QVariant selectionMarkerValue(SelectionMarker marker);
std::optional<SelectionMarker> selectionMarkerInValue(const QVariant &value);

} // namespace appkit

Q_DECLARE_METATYPE(appkit::SelectionMarker)
