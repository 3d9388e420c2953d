#pragma once

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusContext>
#include <QtDBus/QDBusObjectPath>

#include <functional>
#include <optional>

namespace bluetooth {

// Our pairing agent on the system's Bluetooth service: when a device we pair with asks for a PIN, the service asks
// us, and the handler answers for the device (by its object path) or declines. Registered without asking to be
// the default agent, so it answers only for the pairings this program starts; every other kind of request is
// refused. Main thread only.
class PinCodeAgent : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.Agent1")
public:
    using PinCodeHandler = std::function<std::optional<QString>(const QDBusObjectPath &device)>;

    explicit PinCodeAgent(QDBusConnection bus, QObject *parent = nullptr);
    ~PinCodeAgent() override;

    static QString objectPath();
    void setPinCodeHandler(PinCodeHandler handler) { m_handler = std::move(handler); }
    // Exports the agent and registers it with the service; false with the reason when either fails.
    bool registerAgent(QString *error = nullptr);
    bool isRegistered() const { return m_registered; }

public slots:
    Q_SCRIPTABLE QString RequestPinCode(const QDBusObjectPath &device);
    Q_SCRIPTABLE uint RequestPasskey(const QDBusObjectPath &device);
    Q_SCRIPTABLE void DisplayPinCode(const QDBusObjectPath &device, const QString &pinCode);
    Q_SCRIPTABLE void DisplayPasskey(const QDBusObjectPath &device, uint passkey, ushort entered);
    Q_SCRIPTABLE void RequestConfirmation(const QDBusObjectPath &device, uint passkey);
    Q_SCRIPTABLE void RequestAuthorization(const QDBusObjectPath &device);
    Q_SCRIPTABLE void AuthorizeService(const QDBusObjectPath &device, const QString &uuid);
    Q_SCRIPTABLE void Cancel();
    Q_SCRIPTABLE void Release();

private:
    void reject();

    QDBusConnection m_bus;
    PinCodeHandler m_handler;
    bool m_exported = false;
    bool m_registered = false;
};

} // namespace bluetooth
