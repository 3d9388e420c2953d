#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

// The small dictionary every user notification about a source carries in its user info: which source a click
// shows, whether the notification is shown while the application is frontmost, and what kind of notification it
// is. Written by the posters, read by the application's notification delegate. A plain value; any thread.
struct TWSourceUserNotificationInfo {
    static inline const QString sourcePersistentIdentifierKey = QStringLiteral("sourcePersistentIdentifier");
    static inline const QString alwaysPresentKey = QStringLiteral("alwaysPresent");
    static inline const QString typeKey = QStringLiteral("type");
    static inline const QString publishStatusType = QStringLiteral("publishStatus");

    QString sourcePersistentIdentifier;
    bool alwaysPresent = false;
    QString type;

    // Only what is set: "alwaysPresent" when YES, "type" when not empty.
    QVariantMap dictionary() const;
    // Reads with type checks: a missing or mistyped value reads as empty or NO.
    static TWSourceUserNotificationInfo fromDictionary(const QVariantMap &userInfo);
};
