#version 120
// Soft shadows from flat casters. Each shadow-casting plane (a unit square scaled to its real size) is projected
// from the light onto the projection plane, or straight onto it for ambient shadows, and grown by the width of its
// soft edge, which widens with the distance between caster and plane.

attribute vec3 in_position;     // the unit square, x and y from -0.5 to 0.5
attribute vec4 in_color;        // the shadow's colour
attribute vec2 in_sizeTexCoord; // the caster's real width and height

uniform mat4 u_model;
uniform mat4 u_view;
uniform mat4 u_projection;

uniform vec4 u_normProjectionPlane;  // unit normal towards the side the shadow is seen from, and d
uniform float u_projectionPlaneOffset; // how far in front of the plane the shadow is drawn
uniform vec4 u_lightPositionWithRadius;
uniform vec2 u_xyDistanceMultiplier; // 0 turns the soft edge off along that axis of the caster
uniform int u_useAmbientProjection;

varying vec2 v_casterPosition; // in the caster's own units, from its centre
varying vec2 v_halfSize;
varying vec2 v_softness;       // width of the soft edge along x and y, in the caster's units
varying vec3 v_worldPosition;  // where the shadow lands
varying vec4 v_color;

void main()
{
    vec3 normal = u_normProjectionPlane.xyz;
    bool projects = dot(normal, normal) > 0.25;
    vec3 light = u_lightPositionWithRadius.xyz;
    float radius = u_lightPositionWithRadius.w;

    vec3 casterCentre = (u_model * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
    float planeDistance = projects ? max(dot(normal, casterCentre) + u_normProjectionPlane.w - u_projectionPlaneOffset, 0.0) : 0.0;
    float softness;
    if (u_useAmbientProjection != 0) {
        softness = planeDistance;
    } else {
        // An area light of that radius: the penumbra, measured back on the caster, by similar triangles.
        float lightDistance = max(length(casterCentre - light) - planeDistance, 0.001);
        softness = 2.0 * radius * planeDistance / (lightDistance + planeDistance);
    }
    vec2 size = max(in_sizeTexCoord, vec2(0.0001));
    vec2 edgeWidth = softness * u_xyDistanceMultiplier;

    // Grow the square by half the soft edge so the outer half of the fade has room.
    vec2 grown = in_position.xy + sign(in_position.xy) * 0.5 * edgeWidth / size;
    vec3 world = (u_model * vec4(grown, in_position.z, 1.0)).xyz;

    if (projects) {
        float target = u_projectionPlaneOffset - u_normProjectionPlane.w;
        vec3 direction = world - light;
        float along = dot(normal, direction);
        float t = abs(along) > 0.00001 ? (target - dot(normal, light)) / along : -1.0;
        if (u_useAmbientProjection != 0 || t <= 0.0)
            world = world - (dot(normal, world) - target) * normal; // straight onto the plane
        else
            world = light + t * direction;
    }

    v_casterPosition = grown * size;
    v_halfSize = 0.5 * size;
    v_softness = edgeWidth;
    v_worldPosition = world;
    v_color = in_color;
    gl_Position = u_projection * u_view * vec4(world, 1.0);
}
