/*
 * Compares two strings or two QVariants and answers -1, 0 or 1. The QVariant overload picks the
 * comparison by the kinds of both values and hands two strings to the QString overload, which
 * breaks ties in steps until only identical strings are equal. The first two steps use a pair of
 * collators kept for the calling thread.
 */
#include "BKExtraCompares.h"

#include "KeyValueComparison.h"

#include <QtCore/QCollator>
#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <optional>

namespace BK {

namespace {

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

template <typename T> int threeWay(const T &left, const T &right)
{
    return left < right ? -1 : (right < left ? 1 : 0);
}

struct Collators {
    QCollator ignoringCase;
    QCollator withCase; // orders strings that differ only in case, lower case first
};

// A collator may not be shared between threads; each keeps its own, renewed when the default locale changes.
const Collators &collators()
{
    thread_local std::optional<Collators> collators;
    // The C locale collates by code point only, without numbers; the neutral order of English keeps them.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    // Both collators are built from one locale, so checking one of them is enough.
    if (!collators || collators->ignoringCase.locale() != locale) {
        collators.emplace(Collators{QCollator(locale), QCollator(locale)});
        for (QCollator *collator : {&collators->ignoringCase, &collators->withCase})
            collator->setNumericMode(true);
        collators->ignoringCase.setCaseSensitivity(Qt::CaseInsensitive);
    }
    return *collators;
}


int compareNumbers(const QVariant &left, const QVariant &right)
{
    const bool integral = left.typeId() != QMetaType::Double && left.typeId() != QMetaType::Float &&
                          right.typeId() != QMetaType::Double && right.typeId() != QMetaType::Float;
    // Integers are compared as qint64 because a double has 53 bits of precision: 9007199254740993
    // and 9007199254740992 would tie. ULongLong takes the double path, since its upper half does
    // not fit in qint64.
    if (integral && left.typeId() != QMetaType::ULongLong && right.typeId() != QMetaType::ULongLong)
        return threeWay(left.toLongLong(), right.toLongLong());
    return threeWay(left.toDouble(), right.toDouble());
}

} // namespace

int bk_naturalCompare(const QString &left, const QString &right)
{
    const Collators &collator = collators();
    const int result = sign(collator.ignoringCase.compare(left, right));
    if (result != 0 || left == right)
        return result;
    // "a" and "A" tie above and are told apart here; what still ties is ordered by its UTF-16 code
    // units.
    const int withCase = sign(collator.withCase.compare(left, right));
    return withCase != 0 ? withCase : sign(QString::compare(left, right));
}

int bk_naturalCompare(const QVariant &left, const QVariant &right)
{
    if (!left.isValid() || !right.isValid())
        return left.isValid() ? 1 : (right.isValid() ? -1 : 0);
    if (left.typeId() == QMetaType::QString && right.typeId() == QMetaType::QString)
        return bk_naturalCompare(left.toString(), right.toString());
    if (foundation::isNumberValue(left) && foundation::isNumberValue(right))
        return compareNumbers(left, right);
    if (left.typeId() == QMetaType::QDateTime && right.typeId() == QMetaType::QDateTime) {
        return threeWay(left.toDateTime(), right.toDateTime());
    }
    const QPartialOrdering order = QVariant::compare(left, right);
    if (order == QPartialOrdering::Less)
        return -1;
    if (order == QPartialOrdering::Greater)
        return 1;
    if (order == QPartialOrdering::Equivalent)
        return 0;
    // QVariant::compare found no order, so the type ids decide: an int (2) comes before a QString
    // (10).
    return sign(left.typeId() - right.typeId());
}

} // namespace BK
