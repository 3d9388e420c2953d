/*
 * Offers mail as a way to share items and sends a share by opening a mailto: URL. A caller first
 * asks which services suit its items, then hands an identifier back together with the items, whose
 * texts and links become the subject and body of a message. Nothing is kept between the two steps.
 */
#include "TWSharingService.h"

#include "StringTable.h"
#include "Workspace.h"

namespace {

const QString mailServiceIdentifier = QStringLiteral("com.bramblykestrane.share.mail");

} // namespace

QString TWShareItem::plainText() const
{
    QString text;
    for (const Run &run : runs)
        text += run.text;
    return text;
}

QList<TWSharingService> TWSharingService::sharingServicesForItems(const QList<TWShareItem> &items)
{
    // Mail carries texts; a share of pictures alone has nothing to write into a message.
    for (const TWShareItem &item : items) {
        if (!item.isImage() || item.runs.isEmpty())
            return {TWSharingService{mailServiceIdentifier, foundation::localizedString(QStringLiteral("Email")), true}};
    }
    return {};
}

bool TWSharingService::performWithItems(const QString &identifier, const QList<TWShareItem> &items)
{
    if (identifier != mailServiceIdentifier)
        return false;
    QStringList lines;
    QStringList subjectParts;
    for (const TWShareItem &item : items) {
        if (item.isImage())
            continue;
        QString line = item.plainText();
        for (const TWShareItem::Run &run : item.runs)
            if (run.link.isValid())
                line += QStringLiteral("\n") + run.link.toString(QUrl::FullyEncoded);
        lines.append(line);
        // The subject names at most the first three texts that have runs; a fourth appears in the
        // body alone.
        if (subjectParts.size() < 3 && !item.runs.isEmpty())
            subjectParts.append(item.plainText());
    }
    if (lines.isEmpty())
        return false;
    QUrl mail(QStringLiteral("mailto:"));
    // Both values are percent-encoded before joining, so an ampersand in a text becomes %26 and
    // can't be read as the start of another field. StrictMode expects a query that is already
    // encoded.
    const QString query = QStringLiteral("subject=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(subjectParts.join(QStringLiteral(", ")))) +
                          QStringLiteral("&body=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(lines.join(QStringLiteral("\n\n"))));
    mail.setQuery(query, QUrl::StrictMode);
    return appkit::openURL(mail);
}
