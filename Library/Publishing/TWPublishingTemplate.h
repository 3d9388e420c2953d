#pragma once

#include "TWAbstractTemplate.h"

// A web-site template ("libraryhtmltemplate"): its tree is the site's file tree.
class TWPublishingTemplate : public TWAbstractTemplate {
public:
    explicit TWPublishingTemplate(const QString &path) : TWAbstractTemplate(path) {}
    static QString templateExtension() { return QStringLiteral("libraryhtmltemplate"); }
    static QList<std::shared_ptr<TWPublishingTemplate>> templates()
    {
        return _templatesOfClass<TWPublishingTemplate>();
    }
};
