#pragma once

#include <QtCore/QString>

namespace foundation {

// Display texts are looked up by their English text (or a descriptive key) in the named string table,
// "Resources/en.lproj/<table>.strings"; a text missing from its table is shown as its key. Any thread.
QString localizedString(const QString &key, const QString &table = QStringLiteral("Localizable"));

} // namespace foundation
