/*
 * Maps a boolean to a text colour and registers the converter on demand.
 */
#include "BKGrayOrBlackColorFromBooleanTransformer.h"

#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

QString BKGrayOrBlackColorFromBooleanTransformer::name()
{
    // A static initialiser runs once, even with concurrent callers, so one instance is registered.
    static const QString registeredName = [] {
        const QString name = QStringLiteral("BKGrayOrBlackColorFromBooleanTransformer");
        setValueTransformer(std::make_shared<BKGrayOrBlackColorFromBooleanTransformer>(), name);
        return name;
    }();
    return registeredName;
}

QVariant BKGrayOrBlackColorFromBooleanTransformer::transformedValue(const QVariant &value) const
{
    // An invalid value converts to false and gets the disabled colour.
    return value.toBool() ? QColor(Qt::black)
                          : QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}
