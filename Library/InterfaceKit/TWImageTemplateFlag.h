#pragma once

#include <QtGui/QImage>

// A template image is drawn for its shape only, recoloured by whoever draws it (a button, a menu). The flag travels
// with the image's text, so copies and resized versions keep it.
namespace TW {

inline const QString TemplateImageTextKey = QStringLiteral("BramblyTemplate");

inline bool isTemplateImage(const QImage &image)
{
    return image.text(TemplateImageTextKey) == QLatin1String("1");
}

inline void setTemplateImage(QImage &image, bool isTemplate)
{
    image.setText(TemplateImageTextKey, isTemplate ? QStringLiteral("1") : QString());
}

} // namespace TW
