#pragma once

#include "TxtRecord.h"

#include <QtCore/QObject>

namespace servicedirectory {

// One service announced on the local network, made by ServiceDirectory::publish. It reports how the announcement
// goes; destroying it withdraws the service. Owned by whoever published it. Main thread only.
class Registration : public QObject {
    Q_OBJECT
public:
    enum class State {
        Registering, // waiting for the service directory to confirm the name (also after a rename)
        Registered,  // announced under name()
        NotRunning,  // no service directory on this computer; announced as soon as one starts
        Failed,      // cannot be announced; errorString() says why
    };
    Q_ENUM(State)

    ~Registration() override;

    State state() const { return m_state; }
    // The name asked for until the directory settles it; then the name in use, which differs after a collision.
    QString name() const { return m_name; }
    QString type() const { return m_type; }
    quint16 port() const { return m_port; }
    TxtRecord txtRecord() const { return m_txtRecord; }
    // Why the service is not announced, for the NotRunning and Failed states; empty otherwise.
    QString errorString() const { return m_errorString; }

    static QString notRunningDescription();

signals:
    void stateChanged(servicedirectory::Registration::State state);

protected:
    Registration(const QString &name, const QString &type, quint16 port, const TxtRecord &txtRecord);

    void setName(const QString &name) { m_name = name; }
    // Emits stateChanged when the state changes; the error string goes with NotRunning and Failed only.
    void setState(State state, const QString &errorString = {});

private:
    State m_state = State::Registering;
    QString m_name;
    QString m_type;
    quint16 m_port = 0;
    TxtRecord m_txtRecord;
    QString m_errorString;
};

} // namespace servicedirectory
