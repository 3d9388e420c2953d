#include "BKSystemUser.h"

#include <pwd.h>
#include <unistd.h>

namespace BK {

QString fullUserName()
{
    const passwd *entry = ::getpwuid(::getuid());
    if (!entry)
        return QString::fromLocal8Bit(qgetenv("USER"));
    if (entry->pw_gecos) {
        const QString name = QString::fromLocal8Bit(entry->pw_gecos).section(u',', 0, 0).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return QString::fromLocal8Bit(entry->pw_name);
}

} // namespace BK
