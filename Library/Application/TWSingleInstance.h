#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <optional>

// The application's name on the session bus. The first copy owns it and listens for the files a later copy hands
// over; a later copy learns from it that another copy runs. Without a session bus there is no check at all.
// Owned by the application delegate. Main thread only.
class TWSingleInstance : public QObject {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("com.bramblykestrane.library3");
    static inline const QString objectPath = QStringLiteral("/com/bramblykestrane/library3");
    static inline const QString interfaceName = QStringLiteral("com.bramblykestrane.library3.Application");

    // `connectionName` names a connection made with QDBusConnection::connectToBus; empty means the session bus.
    explicit TWSingleInstance(const QString &connectionName = {}, QObject *parent = nullptr);
    ~TWSingleInstance() override;

    bool isBusAvailable() const;
    // Claims the application's name; NO when another copy owns it (or there is no bus).
    bool registerAsFirstCopy();
    bool isFirstCopy() const { return m_registered; }
    // The process that owns the name, when another copy does.
    std::optional<qint64> otherCopyProcessIdentifier() const;
    // Gives absolute paths to the copy that owns the name; NO when it did not take them.
    bool handOverFiles(const QStringList &paths) const;

signals:
    // Files another copy handed over (absolute paths only).
    void filesHandedOver(const QStringList &paths);

private:
    QString m_connectionName;
    bool m_registered = false;
    QObject *m_adaptor = nullptr;
};
