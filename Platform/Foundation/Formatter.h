#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

namespace foundation {

// Turns values into the text a field or cell shows and typed text back into values. Formatters are made in code
// and owned by the view that uses them; they are called on the main thread.
class Formatter {
public:
    virtual ~Formatter();

    // The shown text; a null string when the value cannot be shown.
    virtual QString stringForObjectValue(const QVariant &value) const = 0;
    // The text offered for editing; the shown text by default.
    virtual QString editingStringForObjectValue(const QVariant &value) const;
    // Reads typed text: true with the value (nil for no value), or false with a description of what is wrong.
    virtual bool getObjectValue(QVariant *value, const QString &string, QString *errorDescription) const = 0;
    // Whether text being typed may stand; a formatter may offer a corrected text instead. Everything by default.
    virtual bool isPartialStringValid(const QString &partialString, QString *newString,
                                      QString *errorDescription) const;
};

} // namespace foundation
