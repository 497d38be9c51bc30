#version 450
// ImGui's colours are sRGB-encoded; on an sRGB target they are decoded so
// that the target's encoding gives them back unchanged. ImGui's shapes carry
// flat colours per vertex, so decoding per vertex gives the same picture as
// per pixel at a fraction of the cost.
layout(constant_id = 0) const bool DECODE_SRGB = false;
layout(location = 0) in vec2 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_color;
layout(push_constant) uniform Push {
    vec2 scale;
    vec2 translate;
} push;
layout(location = 0) out vec4 out_color;
layout(location = 1) out vec2 out_uv;

vec3 decode_srgb(vec3 c) {
    vec3 lo = c / 12.92;
    vec3 hi = pow((c + 0.055) / 1.055, vec3(2.4));
    return mix(hi, lo, lessThanEqual(c, vec3(0.04045)));
}

void main() {
    out_color = in_color;
    if (DECODE_SRGB) out_color.rgb = decode_srgb(out_color.rgb);
    out_uv = in_uv;
    gl_Position = vec4(in_position * push.scale + push.translate, 0.0, 1.0);
}
