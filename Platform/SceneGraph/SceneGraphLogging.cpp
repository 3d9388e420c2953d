/*
 * Defines the scene layer's logging category, with debug messages off by default.
 */
#include "SceneGraphLogging.h"

Q_LOGGING_CATEGORY(lcSceneGraph, "brambly.scenegraph", QtInfoMsg)
