/*
 * Tracks the running command of each thread as a chain: construction makes a command current,
 * destruction restores the enclosing one, so commands must end in reverse order.
 */
#include "ScriptCommand.h"

#include <utility>

namespace {
thread_local const ScriptCommand *currentScriptCommand = nullptr;
}

ScriptCommand::ScriptCommand(Kind kind, QString commandName)
    : m_kind(kind), m_commandName(std::move(commandName)), m_enclosing(currentScriptCommand)
{
    currentScriptCommand = this;
}

ScriptCommand::~ScriptCommand()
{
    currentScriptCommand = m_enclosing;
}

const ScriptCommand *ScriptCommand::currentCommand()
{
    return currentScriptCommand;
}
