#pragma once

// The scripting command being run, as far as the library's objects need to know it: the scripting service makes
// one on the stack for the duration of each command it runs, and code below asks for the current one (a move
// takes elements out of one container and puts them into another, so taking them out must not delete them).
// Each thread has its own current command.
class ScriptCommand {
public:
    enum class Kind { Other, Move };

    explicit ScriptCommand(Kind kind);
    ~ScriptCommand();
    ScriptCommand(const ScriptCommand &) = delete;
    ScriptCommand &operator=(const ScriptCommand &) = delete;

    // Null when no command runs on this thread.
    static const ScriptCommand *currentCommand();

    Kind kind() const { return m_kind; }
    bool isMoveCommand() const { return m_kind == Kind::Move; }

private:
    Kind m_kind;
    const ScriptCommand *m_enclosing;
};
