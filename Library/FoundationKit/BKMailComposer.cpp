/*
 * Keeps one process-wide composer and turns a draft into an argument list for xdg-email, started
 * as a detached process. The desktop composer is created on first use, and again on the next use
 * after the slot has been set to null. Subject and body need no shell quoting, because each
 * travels as an argument of its own.
 */
#include "BKMailComposer.h"

#include <QtCore/QProcess>

namespace {

std::shared_ptr<BKMailComposer> &sharedComposer()
{
    static std::shared_ptr<BKMailComposer> composer;
    return composer;
}

} // namespace

BKMailComposer::~BKMailComposer() = default;

std::shared_ptr<BKMailComposer> BKMailComposer::shared()
{
    std::shared_ptr<BKMailComposer> &composer = sharedComposer();
    if (!composer)
        composer = std::make_shared<BKXdgEmailMailComposer>();
    return composer;
}

void BKMailComposer::setShared(std::shared_ptr<BKMailComposer> composer)
{
    sharedComposer() = std::move(composer);
}

QStringList BKXdgEmailMailComposer::argumentsForDraft(const BKMailDraft &draft)
{
    QStringList arguments{QStringLiteral("--utf8")};
    if (!draft.subject.isEmpty())
        arguments << QStringLiteral("--subject") << draft.subject;
    if (!draft.body.isEmpty())
        arguments << QStringLiteral("--body") << draft.body;
    if (!draft.attachmentPath.isEmpty())
        arguments << QStringLiteral("--attach") << draft.attachmentPath;
    for (const QString &recipient : draft.toRecipients) {
        const QString trimmed = recipient.trimmed();
        // Names and addresses come from contacts; one that looks like an option must not become one.
        if (!trimmed.isEmpty() && !trimmed.startsWith(u'-'))
            arguments << trimmed;
    }
    return arguments;
}

bool BKXdgEmailMailComposer::compose(const BKMailDraft &draft)
{
    // True means only that the process started, not that a compose window opened or the mail was
    // sent.
    return QProcess::startDetached(program(), argumentsForDraft(draft));
}
