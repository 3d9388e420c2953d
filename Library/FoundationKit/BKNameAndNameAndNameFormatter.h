#pragma once

#include "Formatter.h"

// Shows a composite string of names (one a line) on one line, "Anna & Ben & Cleo", and edits it as it is.
// Main thread, like every formatter.
class BKNameAndNameAndNameFormatter : public foundation::Formatter {
public:
    // The non-empty trimmed lines joined with " & "; "" for anything but a string.
    QString stringForObjectValue(const QVariant &value) const override;
    // The value itself, line feeds included.
    QString editingStringForObjectValue(const QVariant &value) const override;
    // The text as typed, always.
    bool getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const override;
};
