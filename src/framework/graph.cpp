/*
 * Keeps a frame's render targets and passes in fixed-size tables and replays the passes into the
 * frame's command buffer, and builds the Vulkan render passes and pipelines that drawing needs.
 * Targets are registered first and named afterwards by a handle, which is an index into the target
 * table. Passes are queued as a function with its object pointer, and execute calls them in the
 * order they were added, handing each a context that leads back to the graph for target lookups.
 * Misuse, such as a full table or an unknown handle, stops the program.
 */
#include "framework/graph.hpp"

#include "framework/internal.hpp"

namespace framework {

// Stores the texture's address, not a copy, so the texture must outlive its use through the graph.
// The handle is the slot's index before the count grows: the first target gets 0, the second 1. A
// new slot starts without a backdrop.
RenderTargetHandle RenderGraph::add_imported_render_target(SurfaceTexture& texture, Resolution resolution) {
    if (target_count_ == max_targets) gpu::stop("Renderer failure: too many render targets in one graph");
    targets_[target_count_] = Target{&texture, resolution, false, Backdrop{}};
    return RenderTargetHandle{static_cast<std::uint32_t>(target_count_++)};
}

// Nothing runs here. The pointer `self` is kept as given and passed back to `fn` in execute, so
// the object behind it must still exist then.
void RenderGraph::add_pass(PassFn fn, void* self) {
    if (pass_count_ == max_passes) gpu::stop("Renderer failure: too many passes in one graph");
    passes_[pass_count_++] = Pass{fn, self};
}

// Checks the range only: with two targets, indices 0 and 1 pass and 2 stops the program. A handle
// from another graph whose index is in range would resolve to this graph's target.
SurfaceTexture& RenderGraph::target(RenderTargetHandle handle) const {
    if (handle.index >= target_count_) gpu::stop("Renderer failure: unknown render target");
    return *targets_[handle.index].texture;
}

Resolution RenderGraph::target_resolution(RenderTargetHandle handle) const {
    if (handle.index >= target_count_) gpu::stop("Renderer failure: unknown render target");
    return targets_[handle.index].resolution;
}

// A second call for the same target replaces the earlier backdrop.
void RenderGraph::set_backdrop(RenderTargetHandle handle, const Backdrop& backdrop) {
    if (handle.index >= target_count_) gpu::stop("Renderer failure: unknown render target");
    targets_[handle.index].has_backdrop = true;
    targets_[handle.index].backdrop = backdrop;
}

// Null means that no backdrop was set. Otherwise the pointer leads into the graph's own table, so
// a later set_backdrop on the same target changes what it shows.
const Backdrop* RenderGraph::backdrop(RenderTargetHandle handle) const {
    if (handle.index >= target_count_) gpu::stop("Renderer failure: unknown render target");
    return targets_[handle.index].has_backdrop ? &targets_[handle.index].backdrop : nullptr;
}

// Needs a frame in progress, since the passes record into the renderer's current command buffer.
void RenderGraph::execute(Renderer& renderer, const EvaluationOutput& evaluation) {
    VkCommandBuffer cmd = renderer.impl().frame_cmd;
    if (cmd == VK_NULL_HANDLE) gpu::stop("Renderer failure: a render graph ran outside frame drawing");
    PassContext context{cmd, renderer, evaluation, *this};
    for (std::size_t i = 0; i < pass_count_; ++i) passes_[i].fn(passes_[i].self, context);
    // Emptying the queue keeps a second execute from replaying these passes. The targets stay
    // registered, so their handles still resolve.
    pass_count_ = 0;
}

// Recognises just these three formats; any other, even another sRGB one, answers false.
bool is_srgb(VkFormat format) {
    return format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_R8G8B8A8_SRGB ||
           format == VK_FORMAT_A8B8G8R8_SRGB_PACK32;
}

// `initial` must suit `load`: with VK_ATTACHMENT_LOAD_OP_LOAD, an undefined initial layout would
// let the driver discard the pixels that were to be kept.
VkRenderPass create_colour_pass(const gpu::Device& device, VkFormat format, VkAttachmentLoadOp load,
                                VkImageLayout initial) {
    VkAttachmentDescription colour{};
    colour.format = format;
    colour.samples = VK_SAMPLE_COUNT_1_BIT;
    colour.loadOp = load;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    colour.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    colour.initialLayout = initial;
    colour.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // The 0 is an index into pAttachments, here the sole attachment.
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    VkRenderPassCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    ci.attachmentCount = 1;
    ci.pAttachments = &colour;
    ci.subpassCount = 1;
    ci.pSubpasses = &sub;
    VkRenderPass pass = VK_NULL_HANDLE;
    gpu::check(vkCreateRenderPass(device.device, &ci, nullptr, &pass), "vkCreateRenderPass");
    return pass;
}

// Fills the create-info blocks as locals that point at one another, so they must all stay in scope
// until vkCreateGraphicsPipelines returns.
VkPipeline create_pipeline(const gpu::Device& device, const PipelineDesc& d) {
    // Boolean specialisation constants are read as a 32-bit VkBool32, so a C++ bool cannot be
    // passed directly.
    VkBool32 flag = d.spec_flag ? VK_TRUE : VK_FALSE;
    VkSpecializationMapEntry entry{0, 0, sizeof(VkBool32)};
    VkSpecializationInfo spec{1, &entry, sizeof(VkBool32), &flag};

    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = d.vertex;
    stages[0].pName = "main";
    stages[0].pSpecializationInfo = &spec;
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = d.fragment;
    stages[1].pName = "main";
    stages[1].pSpecializationInfo = &spec;

    // Stays empty for shaders that make their vertices without buffers; used when the description
    // gives no vertex input.
    VkPipelineVertexInputStateCreateInfo no_input{};
    no_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    VkPipelineInputAssemblyStateCreateInfo ia{};
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // Only the counts are fixed here. The rectangles are dynamic state, so viewport and scissor
    // must be set in the command buffer before drawing.
    VkPipelineViewportStateCreateInfo vp{};
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{};
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = d.cull;
    rs.frontFace = d.front_face;
    rs.lineWidth = 1.0f;
    rs.depthBiasEnable = d.depth_bias ? VK_TRUE : VK_FALSE;
    // Both factors are ignored unless depthBiasEnable is set, so they can be filled in for every
    // pipeline.
    rs.depthBiasConstantFactor = 1.25f;
    rs.depthBiasSlopeFactor = 1.75f;
    VkPipelineMultisampleStateCreateInfo ms{};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineDepthStencilStateCreateInfo ds{};
    ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    ds.depthTestEnable = d.depth_test ? VK_TRUE : VK_FALSE;
    ds.depthWriteEnable = d.depth_write ? VK_TRUE : VK_FALSE;
    ds.depthCompareOp = d.depth_compare;
    VkPipelineColorBlendAttachmentState att{};
    att.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                         VK_COLOR_COMPONENT_A_BIT;
    // Colour is weighted by source alpha: 1.0 at alpha 0.25 over 0.2 gives 0.25 + 0.15 = 0.4.
    // Alpha uses factor ONE so that coverage accumulates: 0.5 over 0.5 gives 0.5 + 0.25 = 0.75,
    // where SRC_ALPHA would give 0.5.
    if (d.blend) {
        att.blendEnable = VK_TRUE;
        att.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        att.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        att.colorBlendOp = VK_BLEND_OP_ADD;
        att.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        att.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        att.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    // Must match the number of colour attachments in the subpass, hence 0 for a depth-only pass.
    cb.attachmentCount = d.colour ? 1 : 0;
    cb.pAttachments = &att;
    VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dy{};
    dy.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dy.dynamicStateCount = 2;
    dy.pDynamicStates = dyn;

    VkGraphicsPipelineCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    // Without a fragment shader the count of 1 hides stages[1], whose module is then null.
    ci.stageCount = d.fragment ? 2 : 1;
    ci.pStages = stages;
    ci.pVertexInputState = d.vertex_input ? d.vertex_input : &no_input;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = &ds;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = d.layout;
    ci.renderPass = d.pass;
    VkPipeline pipeline = VK_NULL_HANDLE;
    gpu::check(vkCreateGraphicsPipelines(device.device, VK_NULL_HANDLE, 1, &ci, nullptr, &pipeline),
               "vkCreateGraphicsPipelines");
    return pipeline;
}

// Prefers 32-bit float depth and falls back to 16-bit.
VkFormat depth_format(const gpu::Device& device) {
    for (VkFormat f : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D16_UNORM}) {
        VkFormatProperties props;
        vkGetPhysicalDeviceFormatProperties(device.physical, f, &props);
        const VkFormatFeatureFlags need =
            VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
        // Both features must be present, as the depth image is to be drawn to and also sampled; a
        // nonzero test would accept a format that has just one of them.
        if ((props.optimalTilingFeatures & need) == need) return f;
    }
    gpu::stop("Renderer failure: the GPU offers no usable depth format");
}

}  // namespace framework
