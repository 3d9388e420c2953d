#pragma once

#include "ManagedObject.h"

#include <QtCore/QStringList>

// The read-only item class of the desktop-search extractor and the thumbnailer: the store's physical media are made
// as this class instead of the application's, so the programs need none of the application's code. Adds the derived
// values the extractor indexes; a key the item's entity lacks reads as nothing (with one log line) instead of
// raising. Lives in one program's own context on the thread that opened it.
class TWSpotlightMedium : public coredata::ManagedObject {
public:
    static inline const QString className = QStringLiteral("TWSpotlightMedium");

    QString displayName() const;
    double durationSeconds() const;
    bool hasLoan() const;
    QStringList localizedTypeNames() const;
    QStringList keywords() const;
    QString loanBorrowerName() const;
    // Null without a synopsis.
    QString truncatedPlainTextDescription() const;
    QStringList localizedSpotlightKeywordsForKey(const QString &key) const;

    QVariant valueForKey(const QString &key) const override;
    QVariant valueForUndefinedKey(const QString &key) const override;

private:
    QString stringValue(const QString &keyPath) const;
};
