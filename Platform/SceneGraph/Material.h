#pragma once

#include <QtCore/QString>

#include <memory>

namespace scenegraph {

class MaterialProperty;
class Program;

enum class LightingModel { Constant, Lambert, Phong, Blinn };
enum class BlendMode { Alpha, Add, Multiply };

// How a surface is shaded: the property slots, transparency, sidedness, depth use, the lighting model, or a custom
// program in place of the standard one. Shared by geometries; main thread only.
class Material {
public:
    Material();
    ~Material();

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    MaterialProperty &diffuse() const { return *m_diffuse; }
    // With locksAmbientWithDiffuse (the default) the diffuse slot stands in for the ambient one.
    MaterialProperty &ambient() const { return *m_ambient; }
    MaterialProperty &specular() const { return *m_specular; }
    MaterialProperty &normal() const { return *m_normal; }
    MaterialProperty &emission() const { return *m_emission; }
    MaterialProperty &multiply() const { return *m_multiply; }
    MaterialProperty &reflective() const { return *m_reflective; }

    float transparency() const { return m_transparency; } // 1 opaque, 0 invisible
    void setTransparency(float transparency);
    bool isDoubleSided() const { return m_doubleSided; }
    void setDoubleSided(bool doubleSided);
    bool writesToDepthBuffer() const { return m_writesToDepth; }
    void setWritesToDepthBuffer(bool writes);
    bool readsFromDepthBuffer() const { return m_readsFromDepth; }
    void setReadsFromDepthBuffer(bool reads);
    bool locksAmbientWithDiffuse() const { return m_locksAmbient; }
    void setLocksAmbientWithDiffuse(bool locks);
    LightingModel lightingModel() const { return m_lightingModel; }
    void setLightingModel(LightingModel model);
    float shininess() const { return m_shininess; }
    void setShininess(float shininess);
    BlendMode blendMode() const { return m_blendMode; }
    void setBlendMode(BlendMode mode);

    std::shared_ptr<Program> program() const { return m_program; }
    void setProgram(std::shared_ptr<Program> program);

    // Whether drawing needs blending (transparency, a translucent diffuse colour or image, a non-opaque program).
    bool needsBlending() const;

    // An independent material with the same settings and contents, sharing the program.
    std::shared_ptr<Material> copy() const;

private:
    void changed();

    QString m_name;
    std::unique_ptr<MaterialProperty> m_diffuse, m_ambient, m_specular, m_normal, m_emission, m_multiply, m_reflective;
    float m_transparency = 1.0f;
    bool m_doubleSided = false;
    bool m_writesToDepth = true;
    bool m_readsFromDepth = true;
    bool m_locksAmbient = true;
    LightingModel m_lightingModel = LightingModel::Blinn;
    float m_shininess = 1.0f;
    BlendMode m_blendMode = BlendMode::Alpha;
    std::shared_ptr<Program> m_program;
};

} // namespace scenegraph
