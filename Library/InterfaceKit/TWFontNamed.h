#pragma once

#include <QtGui/QFont>

// The interface names a few fonts by their PostScript names; Debian has none of them, so each maps to an installed
// family of the same kind (the setup script installs DejaVu and Liberation). Unknown names give the system font.
QFont TWFontNamed(const QString &postScriptName, qreal pointSize);

// The interface's own font at a size, bold or not: the application's font, which is the desktop's unless the
// program (or a test) names one.
QFont TWSystemFont(qreal pointSize, bool bold = false);
