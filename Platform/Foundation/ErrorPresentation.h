#pragma once

#include "Error.h"

#include <functional>

namespace foundation {

// Code below the interface reports errors to the user through the presenter the application installs.
using ErrorPresenter = std::function<bool(const Error &)>;

void setApplicationErrorPresenter(ErrorPresenter presenter);

// Presents the error application-modally; answers whether a recovery option succeeded. Without an
// installed presenter (a plug-in, a command-line tool) the error goes to the system log.
bool presentErrorApplicationModal(const Error &error);

} // namespace foundation
