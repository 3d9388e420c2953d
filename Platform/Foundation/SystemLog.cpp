/*
 * Writes each line through qInfo, as given and without quotes.
 */
#include "SystemLog.h"

#include <QtCore/QDebug>

namespace foundation {

void logToSystem(const QString &line)
{
    qInfo().noquote() << line;
}

} // namespace foundation
