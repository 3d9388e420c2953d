#pragma once

#include <QtCore/QString>

namespace TW {

// The text percent-escaped for use as one query value of a store link: everything but letters, digits and
// "-._~" becomes "%XX" per UTF-8 byte.
QString stringByAddingPercentEscapesForAmazon(const QString &text);

} // namespace TW
