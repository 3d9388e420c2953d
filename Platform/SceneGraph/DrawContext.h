#pragma once

#include <QtCore/QSize>
#include <QtGui/QMatrix4x4>

class QOpenGLFunctions;

namespace scenegraph {

class Node;

// What custom drawing code gets for one node: its matrices and the context's functions. Valid for the call.
struct DrawContext {
    const Node *node = nullptr;
    QMatrix4x4 model;
    QMatrix4x4 view;
    QMatrix4x4 projection;
    QSize viewportSize;
    QOpenGLFunctions *gl = nullptr;

    QMatrix4x4 modelView() const { return view * model; }
};

} // namespace scenegraph
