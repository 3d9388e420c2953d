#version 120
// Coverage of the caster, faded across its soft edge, shaped by the gamma and capped by the maximum alpha.

uniform vec4 u_normAdditionalClipPlane; // keeps the side where dot(n, p) + d >= 0; all zero keeps everything
uniform vec3 u_projectedShadowDrawMin;
uniform vec3 u_projectedShadowDrawMax;
uniform float u_shadowMaxAlpha;
uniform float u_shadowGamma;

varying vec2 v_casterPosition;
varying vec2 v_halfSize;
varying vec2 v_softness;
varying vec3 v_worldPosition;
varying vec4 v_color;

float coverage(float position, float halfSize, float softness)
{
    float outside = abs(position) - halfSize;
    if (softness <= 0.0001)
        return outside <= 0.0 ? 1.0 : 0.0;
    return clamp(0.5 - outside / softness, 0.0, 1.0);
}

void main()
{
    if (dot(u_normAdditionalClipPlane.xyz, v_worldPosition) + u_normAdditionalClipPlane.w < 0.0)
        discard;
    if (any(lessThan(v_worldPosition, u_projectedShadowDrawMin)) ||
        any(greaterThan(v_worldPosition, u_projectedShadowDrawMax)))
        discard;
    float amount = coverage(v_casterPosition.x, v_halfSize.x, v_softness.x) *
                   coverage(v_casterPosition.y, v_halfSize.y, v_softness.y);
    float alpha = u_shadowMaxAlpha * pow(amount, u_shadowGamma) * v_color.a;
    if (alpha <= 0.0)
        discard;
    gl_FragColor = vec4(v_color.rgb, alpha);
}
