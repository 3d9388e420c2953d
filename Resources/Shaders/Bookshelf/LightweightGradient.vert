#version 120
// Colour strips of the edge darkening: positions in the band's own square, colours per vertex.

attribute vec3 in_position;
attribute vec4 in_color;

uniform mat4 u_matrix; // projection · model-view · band placement

varying vec4 v_color;

void main()
{
    v_color = in_color;
    gl_Position = u_matrix * vec4(in_position, 1.0);
}
