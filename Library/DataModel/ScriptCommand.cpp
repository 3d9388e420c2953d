#include "ScriptCommand.h"

namespace {
thread_local const ScriptCommand *currentScriptCommand = nullptr;
}

ScriptCommand::ScriptCommand(Kind kind) : m_kind(kind), m_enclosing(currentScriptCommand)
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
