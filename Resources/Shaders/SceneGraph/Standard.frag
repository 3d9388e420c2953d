#version 120
// Slots: a colour, or a texture (tinted by the colour) read through a contents transform.

struct Slot {
    vec4 color;
    bool textured;
    mat4 transform;
    float intensity;
};

uniform Slot u_diffuse;
uniform Slot u_ambient;
uniform Slot u_specular;
uniform Slot u_emission;
uniform Slot u_multiply;
uniform Slot u_normal;
uniform Slot u_reflective;
uniform sampler2D u_diffuseTexture;
uniform sampler2D u_ambientTexture;
uniform sampler2D u_specularTexture;
uniform sampler2D u_emissionTexture;
uniform sampler2D u_multiplyTexture;
uniform sampler2D u_normalTexture;
uniform sampler2D u_reflectiveTexture;

uniform int u_lightingModel; // 0 constant, 1 Lambert, 2 Phong, 3 Blinn
uniform float u_shininess;
uniform float u_alpha; // transparency times node opacity
uniform bool u_useVertexColor;
uniform bool u_hasNormalMap;
uniform bool u_hasReflective;
uniform bool u_hasMultiply;
uniform bool u_unlit; // the scene has no lights: surfaces show their colours as they are
uniform vec3 u_eyePosition;
uniform mat4 u_view;

uniform vec3 u_ambientLight;
uniform int u_lightCount;
uniform vec4 u_lightPosition[4];    // w = 0: a direction towards the light
uniform vec3 u_lightColor[4];
uniform vec2 u_lightAttenuation[4]; // start, end; end 0 = none

varying vec3 v_worldPosition;
varying vec3 v_worldNormal;
varying vec2 v_texCoord;
varying vec4 v_color;

vec4 sampleSlot(Slot slot, sampler2D image)
{
    if (!slot.textured)
        return slot.color;
    vec2 uv = (slot.transform * vec4(v_texCoord, 0.0, 1.0)).xy;
    return texture2D(image, uv) * slot.color;
}

vec3 perturbedNormal(vec3 n)
{
    // Tangent frame from screen-space derivatives, so meshes need no tangents.
    vec3 dp1 = dFdx(v_worldPosition);
    vec3 dp2 = dFdy(v_worldPosition);
    vec2 uv = (u_normal.transform * vec4(v_texCoord, 0.0, 1.0)).xy;
    vec2 duv1 = dFdx(uv);
    vec2 duv2 = dFdy(uv);
    vec3 dp2perp = cross(dp2, n);
    vec3 dp1perp = cross(n, dp1);
    vec3 t = dp2perp * duv1.x + dp1perp * duv2.x;
    vec3 b = dp2perp * duv1.y + dp1perp * duv2.y;
    float scale = inversesqrt(max(max(dot(t, t), dot(b, b)), 1e-12));
    vec3 mapped = texture2D(u_normalTexture, uv).xyz * 2.0 - 1.0;
    // Texture rows run downwards, so the map's green axis points against b.
    mapped.y = -mapped.y;
    mapped.xy *= u_normal.intensity;
    return normalize(mat3(t * scale, b * scale, n) * mapped);
}

void main()
{
    vec3 n = normalize(v_worldNormal);
    if (!gl_FrontFacing)
        n = -n;
    if (u_hasNormalMap)
        n = perturbedNormal(n);

    vec4 diffuse = sampleSlot(u_diffuse, u_diffuseTexture);
    diffuse.rgb *= u_diffuse.intensity;
    if (u_useVertexColor)
        diffuse *= v_color;
    vec4 ambient = sampleSlot(u_ambient, u_ambientTexture) * u_ambient.intensity;
    vec4 specular = sampleSlot(u_specular, u_specularTexture) * u_specular.intensity;
    vec4 emission = sampleSlot(u_emission, u_emissionTexture) * u_emission.intensity;

    vec3 color;
    if (u_lightingModel == 0 || u_unlit) {
        color = diffuse.rgb + emission.rgb;
    } else {
        vec3 toEye = normalize(u_eyePosition - v_worldPosition);
        vec3 lit = ambient.rgb * u_ambientLight;
        vec3 shine = vec3(0.0);
        for (int i = 0; i < 4; ++i) {
            if (i >= u_lightCount)
                break;
            vec3 toLight;
            float strength = 1.0;
            if (u_lightPosition[i].w == 0.0) {
                toLight = normalize(u_lightPosition[i].xyz);
            } else {
                vec3 offset = u_lightPosition[i].xyz - v_worldPosition;
                float distance = length(offset);
                toLight = offset / max(distance, 1e-6);
                vec2 attenuation = u_lightAttenuation[i];
                if (attenuation.y > attenuation.x)
                    strength = clamp((attenuation.y - distance) / (attenuation.y - attenuation.x), 0.0, 1.0);
            }
            float facing = max(dot(n, toLight), 0.0);
            lit += diffuse.rgb * u_lightColor[i] * facing * strength;
            if (u_lightingModel >= 2 && facing > 0.0) {
                float highlight = u_lightingModel == 3 ? max(dot(n, normalize(toLight + toEye)), 0.0)
                                                       : max(dot(reflect(-toLight, n), toEye), 0.0);
                shine += specular.rgb * u_lightColor[i] * pow(highlight, max(u_shininess, 0.0001)) * strength;
            }
        }
        color = lit + shine + emission.rgb;
    }

    if (u_hasReflective) {
        // A sphere map looked up with the reflected view direction in eye space.
        vec3 eyeNormal = normalize(mat3(u_view) * n);
        vec3 eyePosition = normalize((u_view * vec4(v_worldPosition, 1.0)).xyz);
        vec3 r = reflect(eyePosition, eyeNormal);
        float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));
        vec2 uv = vec2(r.x / m + 0.5, 0.5 - r.y / m);
        vec4 reflection = u_reflective.textured ? texture2D(u_reflectiveTexture, uv) * u_reflective.color
                                                : u_reflective.color;
        color += reflection.rgb * u_reflective.intensity;
    }
    if (u_hasMultiply)
        color *= mix(vec3(1.0), sampleSlot(u_multiply, u_multiplyTexture).rgb, u_multiply.intensity);

    gl_FragColor = vec4(color, diffuse.a * u_alpha);
}
