#pragma once

#include "Animatable.h"

#include <QtGui/QColor>

namespace scenegraph {

enum class LightType { Ambient, Omni, Directional };

// A light attached to one or more nodes; an omni light shines from its node's position, a directional light
// along its node's −z axis. "color" and the attenuation distances are animatable. Main thread only.
class Light : public Animatable {
public:
    explicit Light(LightType type = LightType::Omni) : m_type(type) {}

    LightType type() const { return m_type; }
    void setType(LightType type);
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QColor presentationColor() const;

    // Light falls off linearly between the two distances; an end distance of 0 means no fall-off.
    float attenuationStartDistance() const { return m_attenuationStart; }
    void setAttenuationStartDistance(float distance);
    float attenuationEndDistance() const { return m_attenuationEnd; }
    void setAttenuationEndDistance(float distance);
    float presentationAttenuationStartDistance() const;
    float presentationAttenuationEndDistance() const;

private:
    void presentationDidChange() override;

    LightType m_type;
    QString m_name;
    QColor m_color = Qt::white;
    float m_attenuationStart = 0.0f;
    float m_attenuationEnd = 0.0f;
};

} // namespace scenegraph
