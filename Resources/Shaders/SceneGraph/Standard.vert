#version 120
// The standard material program of the scene layer: world-space lighting, one texture set.

attribute vec3 in_position;
attribute vec3 in_normal;
attribute vec4 in_color;
attribute vec2 in_unitTexCoord;

uniform mat4 u_model;
uniform mat4 u_view;
uniform mat4 u_projection;
uniform mat3 u_normalMatrix;

varying vec3 v_worldPosition;
varying vec3 v_worldNormal;
varying vec2 v_texCoord;
varying vec4 v_color;

void main()
{
    vec4 world = u_model * vec4(in_position, 1.0);
    v_worldPosition = world.xyz;
    v_worldNormal = u_normalMatrix * in_normal;
    v_texCoord = in_unitTexCoord;
    v_color = in_color;
    gl_Position = u_projection * u_view * world;
}
