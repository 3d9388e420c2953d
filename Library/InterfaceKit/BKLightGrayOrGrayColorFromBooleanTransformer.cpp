/*
 * Maps a boolean to one of two opaque greys for use in bindings, the darker one for true.
 */
#include "BKLightGrayOrGrayColorFromBooleanTransformer.h"

#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

QString BKLightGrayOrGrayColorFromBooleanTransformer::name()
{
    // A function-local static is initialised once even under concurrent calls, so repeated calls
    // to name() don't register again.
    static const QString registeredName = [] {
        const QString name = QStringLiteral("BKLightGrayOrGrayColorFromBooleanTransformer");
        setValueTransformer(std::make_shared<BKLightGrayOrGrayColorFromBooleanTransformer>(), name);
        return name;
    }();
    return registeredName;
}

QVariant BKLightGrayOrGrayColorFromBooleanTransformer::transformedValue(const QVariant &value) const
{
    return value.toBool() ? QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1) : QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1);
}
