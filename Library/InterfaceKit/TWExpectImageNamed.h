#pragma once

#include <QtGui/QImage>

// The application's named images: "<name>.png" among the resources, or "<name>@2x.png" drawn at twice the density
// (taken when the application draws at more than one pixel per point, or when it is the only one). Found images are
// cached for the life of the process. A missing name, when asked, is reported in the log once per process; the
// caller gets a null image. Names ending in "Template" give template images (TWImageTemplateFlag.h). Main thread.
class TWExpectImageNamed {
public:
    // Null for a null, empty or unsafe name (see TWImageResourcePath.h) as for a missing one.
    static QImage imageNamed(const QString &name, bool logIfNotFound);
};
