/*
 * Splits service names at their first bar, orders them by the two parts, and makes a name short
 * enough to publish from free text. Both portions are empty when there is no bar, so such names
 * compare as equal.
 */
#include "BKNetServiceExtras.h"

#include <QtCore/QTextBoundaryFinder>

namespace BK {

QString netServiceNameHumanReadablePortion(const QString &serviceName)
{
    // Only the first bar separates: "A1|Ben|Cleo" gives "Ben|Cleo" here and "A1" as the UUID
    // portion.
    const qsizetype bar = serviceName.indexOf(u'|');
    return bar < 0 ? QStringLiteral("") : serviceName.mid(bar + 1);
}

QString netServiceNameLibraryUUIDPortion(const QString &serviceName)
{
    const qsizetype bar = serviceName.indexOf(u'|');
    return bar < 0 ? QStringLiteral("") : serviceName.left(bar);
}

int netServiceNameCompareHumanReadablePortionFirst(const QString &left, const QString &right)
{
    int result = QString::compare(netServiceNameHumanReadablePortion(left), netServiceNameHumanReadablePortion(right),
                                  Qt::CaseInsensitive);
    if (result == 0)
        result = QString::compare(netServiceNameLibraryUUIDPortion(left), netServiceNameLibraryUUIDPortion(right));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

QString stringWithEverythingAfterPossesiveTruncated(const QString &text)
{
    const qsizetype possessive = text.indexOf(QStringLiteral("'s "));
    return possessive < 0 ? text : text.left(possessive);
}

QString stringPossiblyTruncatedTo63OctetsForNetServiceName(const QString &text)
{
    // The ellipsis takes 3 bytes in UTF-8, so a shortened name has at most 58.
    constexpr qsizetype maximumBytes = 55;
    QString name = stringWithEverythingAfterPossesiveTruncated(text);
    bool shortened = false;
    // Whole characters only: half a surrogate pair or a bare combining mark would corrupt the name.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, name);
    // The finder works on its own copy of the full name, so its positions stay right while the
    // name is cut from the end. Sixty ASCII letters lose five, and the ellipsis brings the 55
    // bytes to 58.
    characters.toEnd();
    while (name.toUtf8().size() > maximumBytes) {
        const qsizetype previous = characters.toPreviousBoundary();
        name.truncate(std::max<qsizetype>(previous, 0));
        shortened = true;
    }
    if (shortened)
        name += u'\u2026';
    return name.isEmpty() ? QStringLiteral("-") : name;
}

} // namespace BK
