/*
 * Stores shader sources and raises a revision number when they change, which tells SceneRenderer
 * to compile again.
 */
#include "Program.h"

#include "AnimationClock.h"

namespace scenegraph {

void Program::setVertexShader(const QString &source)
{
    setShaders(source, m_fragmentShader);
}

void Program::setFragmentShader(const QString &source)
{
    setShaders(m_vertexShader, source);
}

void Program::setShaders(const QString &vertexSource, const QString &fragmentSource)
{
    // Setting equal sources keeps the revision, so nothing is recompiled or redrawn.
    if (vertexSource == m_vertexShader && fragmentSource == m_fragmentShader)
        return;
    m_vertexShader = vertexSource;
    m_fragmentShader = fragmentSource;
    ++m_revision;
    AnimationClock::shared().setNeedsRedraw();
}

} // namespace scenegraph
