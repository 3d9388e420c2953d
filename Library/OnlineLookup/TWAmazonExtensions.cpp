/*
 * Percent-escapes a text's UTF-8 bytes, leaving a purely ASCII query value.
 */
#include "TWAmazonExtensions.h"

#include <QtCore/QByteArray>

namespace TW {

QString stringByAddingPercentEscapesForAmazon(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

} // namespace TW
