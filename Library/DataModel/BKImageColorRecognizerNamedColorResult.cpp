/*
 * Looks the stored index up in the recognizer's list of names; an index past the end, as with an
 * empty list, gives a null string.
 */
#include "BKImageColorRecognizerNamedColorResult.h"

#include "BKImageColorRecognizer.h"

QString BKImageColorRecognizerNamedColorResult::colorName() const
{
    const QStringList names = BKImageColorRecognizer::colorNames();
    return m_colorIndex < names.size() ? names.at(m_colorIndex) : QString();
}
