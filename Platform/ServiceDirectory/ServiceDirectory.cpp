/*
 * Creates the shared directory on demand and puts into words why a service's arguments are
 * unusable.
 */
#include "ServiceDirectory.h"

#include "AvahiServiceDirectory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

#include <avahi-common/domain.h>

namespace servicedirectory {

ServiceDirectory::~ServiceDirectory() = default;

ServiceDirectory &ServiceDirectory::systemDirectory()
{
    // A child of the application, so its connection closes before the event loop's machinery goes away.
    static QPointer<ServiceDirectory> directory;
    // The pointer turns null when the application deletes its child, so a later call makes a new
    // directory instead of returning a dangling one.
    if (!directory)
        directory = new AvahiServiceDirectory(QCoreApplication::instance());
    return *directory;
}

QString ServiceDirectory::publicationError(const QString &name, const QString &type, quint16 port,
                                           const TxtRecord &txtRecord)
{
    // The first failing check decides the message. Length counts in UTF-8 bytes: 40 two-byte
    // letters make 80 and are refused.
    if (!avahi_is_valid_service_name(name.toUtf8().constData()))
        return QStringLiteral("The service name “%1” is empty or longer than 63 bytes.").arg(name);
    if (const QString error = typeError(type); !error.isEmpty())
        return error;
    if (port == 0)
        return QStringLiteral("The service “%1” has no port.").arg(name);
    return txtRecordError(txtRecord);
}

QString ServiceDirectory::typeError(const QString &type)
{
    if (!avahi_is_valid_service_type_strict(type.toUtf8().constData()))
        return QStringLiteral("“%1” is not a service type such as “_name._tcp”.").arg(type);
    return {};
}

} // namespace servicedirectory
