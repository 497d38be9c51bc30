#version 450
// Metallic-roughness shading (Lambert diffuse, GGX specular with a
// height-correlated Smith term and Schlick Fresnel), directional lights with
// 3x3 PCF shadow maps.
struct Light {
    mat4 view_proj;
    vec4 direction;
    vec4 color;
    vec4 shadow;
};
layout(set = 0, binding = 0) uniform Frame {
    mat4 view_proj;
    vec4 camera_pos;
    vec4 ambient;
    ivec4 counts;
    Light lights[4];
} frame;
layout(set = 0, binding = 1) uniform sampler2DShadow shadow_maps[4];

layout(push_constant) uniform Push {
    mat4 model;
    vec4 albedo;
    vec4 params;
    vec4 emissive;
} push;

layout(location = 0) in vec3 in_world;
layout(location = 1) in vec3 in_normal;
layout(location = 0) out vec4 out_color;

const float PI = 3.14159265359;

float sample_shadow(int i, vec3 coord) {
    // Constant indices: dynamic indexing of sampler arrays is an optional feature.
    if (i == 0) return texture(shadow_maps[0], coord);
    if (i == 1) return texture(shadow_maps[1], coord);
    if (i == 2) return texture(shadow_maps[2], coord);
    return texture(shadow_maps[3], coord);
}

float shadow_factor(int i, vec3 n, vec3 l) {
    vec4 clip = frame.lights[i].view_proj * vec4(in_world, 1.0);
    vec3 ndc = clip.xyz / clip.w;
    if (any(greaterThan(abs(ndc.xy), vec2(1.0))) || ndc.z < 0.0 || ndc.z > 1.0) return 1.0;
    vec2 uv = ndc.xy * 0.5 + 0.5;
    float texel = frame.lights[i].shadow.x;
    float bias = max(0.0025 * (1.0 - dot(n, l)), 0.0005);
    float sum = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += sample_shadow(i, vec3(uv + vec2(x, y) * texel, ndc.z - bias));
    return sum / 9.0;
}

void main() {
    vec4 albedo = push.albedo;
    int mode = int(push.emissive.w + 0.5);
    if (mode == 1 && albedo.a < push.params.w) discard;
    float metallic = clamp(push.params.x, 0.0, 1.0);
    float roughness = clamp(push.params.y, 0.045, 1.0);
    float reflectance = clamp(push.params.z, 0.0, 1.0);

    vec3 n = normalize(in_normal);
    vec3 v = normalize(frame.camera_pos.xyz - in_world);
    float nv = max(dot(n, v), 1e-4);
    vec3 diffuse_color = albedo.rgb * (1.0 - metallic);
    vec3 f0 = vec3(0.16 * reflectance * reflectance) * (1.0 - metallic) + albedo.rgb * metallic;
    float a = roughness * roughness;
    float a2 = a * a;

    vec3 color = frame.ambient.rgb * albedo.rgb + push.emissive.rgb;
    for (int i = 0; i < 4; ++i) {
        if (i >= frame.counts.x) break;
        vec3 l = -normalize(frame.lights[i].direction.xyz);
        float nl = dot(n, l);
        if (nl <= 0.0) continue;
        vec3 h = normalize(v + l);
        float nh = max(dot(n, h), 0.0);
        float lh = max(dot(l, h), 0.0);
        float d = a2 / (PI * pow(nh * nh * (a2 - 1.0) + 1.0, 2.0));
        float vis = 0.5 / (nl * sqrt(nv * nv * (1.0 - a2) + a2) + nv * sqrt(nl * nl * (1.0 - a2) + a2));
        vec3 f = f0 + (1.0 - f0) * pow(1.0 - lh, 5.0);
        vec3 brdf = diffuse_color / PI + d * vis * f;
        float lit = frame.lights[i].shadow.y > 0.5 ? shadow_factor(i, n, l) : 1.0;
        color += brdf * frame.lights[i].color.rgb * nl * lit;
    }
    out_color = vec4(color, mode == 2 ? albedo.a : 1.0);
}
