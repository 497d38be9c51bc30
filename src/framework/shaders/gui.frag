#version 450
// ImGui's colours are sRGB-encoded; on an sRGB target they are decoded here
// so that the target's encoding gives them back unchanged.
layout(constant_id = 0) const bool DECODE_SRGB = false;
layout(set = 0, binding = 0) uniform sampler2D tex;
layout(location = 0) in vec4 in_color;
layout(location = 1) in vec2 in_uv;
layout(location = 0) out vec4 out_color;

vec3 decode_srgb(vec3 c) {
    vec3 lo = c / 12.92;
    vec3 hi = pow((c + 0.055) / 1.055, vec3(2.4));
    return mix(hi, lo, lessThanEqual(c, vec3(0.04045)));
}

void main() {
    vec4 color = in_color;
    if (DECODE_SRGB) color.rgb = decode_srgb(color.rgb);
    out_color = color * texture(tex, in_uv);
}
