#pragma once

#include <QtCore/QString>

#include <memory>

namespace foundation {
class Formatter;
}

// The formatter a value control of the details fields gets from its template ("floatCell", "intCell",
// "minutesCell", "dateFormatterCell", "variablePrecisionDateFormatterCell"); none for the other templates, whose
// values are text. The date field of "creationDate" and "purchaseDate" shows the time too. Main thread.
std::shared_ptr<foundation::Formatter> TWDetailsFieldsFormatterForTemplate(const QString &templateIdentifier,
                                                                           const QString &keyPath);
