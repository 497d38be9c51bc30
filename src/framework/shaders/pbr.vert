#version 450
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec4 in_tangent;

struct Light {
    mat4 view_proj;
    vec4 direction;  // xyz: the way the light travels
    vec4 color;      // rgb: colour times intensity
    vec4 shadow;     // x: texel size, y: 1 when the slot is used
};
layout(set = 0, binding = 0) uniform Frame {
    mat4 view_proj;
    vec4 camera_pos;
    vec4 ambient;
    ivec4 counts;  // x: lights
    Light lights[4];
} frame;

layout(push_constant) uniform Push {
    mat4 model;
    vec4 albedo;
    vec4 params;    // metallic, roughness, reflectance, cutout
    vec4 emissive;  // rgb, w: transparency mode (0 opaque, 1 cutout, 2 blend)
} push;

layout(location = 0) out vec3 out_world;
layout(location = 1) out vec3 out_normal;

void main() {
    vec4 world = push.model * vec4(in_position, 1.0);
    out_world = world.xyz;
    out_normal = normalize(transpose(inverse(mat3(push.model))) * in_normal);
    gl_Position = frame.view_proj * world;
}
