#pragma once

#include <QString>
#include <QVariant>

// A scripting command being run, as far as the library's objects need to know it: the scripting service makes one
// on the stack for the duration of each command it runs, and code below asks for the current one (a move takes
// elements out of one container and puts them into another, so taking them out must not delete them). Each thread
// has its own current command. A verb sent to an object may hand the command back to it, with the object as its
// direct parameter, to run the command's own behaviour.
class ScriptCommand {
public:
    enum class Kind { Other, Move };

    explicit ScriptCommand(Kind kind, QString commandName = {});
    virtual ~ScriptCommand();
    ScriptCommand(const ScriptCommand &) = delete;
    ScriptCommand &operator=(const ScriptCommand &) = delete;

    // Null when no command runs on this thread.
    static const ScriptCommand *currentCommand();

    Kind kind() const { return m_kind; }
    bool isMoveCommand() const { return m_kind == Kind::Move; }
    const QString &commandName() const { return m_commandName; }

    const QVariant &directParameter() const { return m_directParameter; }
    void setDirectParameter(const QVariant &directParameter) { m_directParameter = directParameter; }

    // What the command does by itself; a plain command does nothing and answers nothing.
    virtual QVariant performDefaultImplementation() { return {}; }

private:
    Kind m_kind;
    QString m_commandName;
    QVariant m_directParameter;
    const ScriptCommand *m_enclosing;
};
