#pragma once

#include <QtCore/QLoggingCategory>

// Messages of the scene layer (shader compile errors, GL failures).
Q_DECLARE_LOGGING_CATEGORY(lcSceneGraph)
