#version 450
// Linear below the knee, a soft exponential shoulder above it that reaches
// 1.0 only at infinity.
layout(constant_id = 0) const bool ENCODE_SRGB = false;
layout(set = 0, binding = 0) uniform sampler2D hdr;
layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_color;

const float KNEE = 0.6;

vec3 shoulder(vec3 c) {
    vec3 over = max(c - KNEE, vec3(0.0));
    vec3 rolled = KNEE + (1.0 - KNEE) * (1.0 - exp(-over / (1.0 - KNEE)));
    return mix(c, rolled, step(vec3(KNEE), c));
}

vec3 encode_srgb(vec3 c) {
    vec3 lo = c * 12.92;
    vec3 hi = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(hi, lo, lessThanEqual(c, vec3(0.0031308)));
}

void main() {
    vec3 c = max(texture(hdr, in_uv).rgb, vec3(0.0));
    c = shoulder(c);
    if (ENCODE_SRGB) c = encode_srgb(c);
    out_color = vec4(c, 1.0);
}
