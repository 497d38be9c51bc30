#version 450
// One constant colour, blended like the GUI's shapes.
layout(push_constant) uniform Push {
    vec4 color;
} push;
layout(location = 0) in vec2 in_uv;  // the full-screen triangle's, unused
layout(location = 0) out vec4 out_color;
void main() {
    out_color = push.color;
}
