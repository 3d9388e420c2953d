#pragma once

#include <QtCore/QString>

namespace BK {

// The user's full name from the user database (the first field of its comment), else the login name. Any thread.
QString fullUserName();

} // namespace BK
