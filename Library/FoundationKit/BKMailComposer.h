#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

// A mail to be finished and sent by the user in their mail program: the program opens a compose window holding
// it. There is no way to choose the sender: the mail program uses its own identity.
struct BKMailDraft {
    QString subject;
    QString body;
    // "Name <address>" or a bare address.
    QStringList toRecipients;
    // A file the mail program attaches; it must stay until the program has read it.
    QString attachmentPath;
};

// Opens mail drafts in the user's mail program. The application uses shared(); tests put a recording composer in
// its place. Main thread.
class BKMailComposer {
public:
    virtual ~BKMailComposer();

    // False when no mail program could be started.
    virtual bool compose(const BKMailDraft &draft) = 0;

    // The desktop's mail program (xdg-email) unless a test replaced it.
    static std::shared_ptr<BKMailComposer> shared();
    // Null restores the desktop's mail program.
    static void setShared(std::shared_ptr<BKMailComposer> composer);
};

// Starts xdg-email with the draft as its arguments (never through a shell). Recipients that xdg-email would take
// for an option are left out.
class BKXdgEmailMailComposer : public BKMailComposer {
public:
    bool compose(const BKMailDraft &draft) override;
    // The program and the arguments compose starts.
    static QStringList argumentsForDraft(const BKMailDraft &draft);
    static QString program() { return QStringLiteral("xdg-email"); }
};
