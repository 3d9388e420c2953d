#pragma once

#include "TWAbstractTemplate.h"

// A print template ("libraryprinttemplate"); printing adds its page file and orientation.
class TWPrintTemplate : public TWAbstractTemplate {
public:
    explicit TWPrintTemplate(const QString &path) : TWAbstractTemplate(path) {}
    static QString templateExtension() { return QStringLiteral("libraryprinttemplate"); }
    static QList<std::shared_ptr<TWPrintTemplate>> templates() { return _templatesOfClass<TWPrintTemplate>(); }
};
