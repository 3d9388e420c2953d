/*
 * Turns a type's runtime name into readable text, keeping the raw name when demangling fails, and
 * adds the address in hexadecimal.
 */
#include "BKAutoInvalidation.h"

#include <cxxabi.h>

#include <cstdlib>

QString BKAutoInvalidation::objectDescription(const std::type_info &type, const void *address)
{
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    // __cxa_demangle allocates its result with malloc, so it is released with free; null is fine
    // there.
    std::free(demangled);
    return QStringLiteral("<%1 0x%2>").arg(name, QString::number(quintptr(address), 16));
}
