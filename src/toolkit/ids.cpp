/*
 * Turns texts, counters and layout positions into identifiers, and builds ImGui names that carry
 * them. Text and counter ids share one FNV-1a hash with different seeds. Names put the key after
 * "###", where ImGui restarts its hash, so the visible part can change without changing the
 * identity. auto_id() depends on the current window, its id stack and the frame number.
 */
#include "toolkit/ids.hpp"

#include <cstdio>
#include <unordered_map>

#include <imgui.h>
#include <imgui_internal.h>

#include "toolkit/per_context.hpp"

namespace toolkit {

namespace {
constexpr std::uint64_t fnv_offset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnv_prime = 0x100000001b3ULL;

// XOR comes before the multiplication, which is what makes this the 1a variant; unsigned overflow
// wraps as intended.
std::uint64_t fnv1a(const unsigned char* data, std::size_t size, std::uint64_t seed) {
    std::uint64_t h = seed;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= fnv_prime;
    }
    return h;
}
}  // namespace

Id id_from_text(std::string_view text) {
    return Id{fnv1a(reinterpret_cast<const unsigned char*>(text.data()), text.size(), fnv_offset)};
}

Id id_from_counter(std::uint64_t counter) {
    unsigned char bytes[8];
    // Bytes are taken lowest first by shifting, so a counter gives the same id on any byte order.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(counter >> (8 * i));
    // A different seed keeps counter ids apart from text ids.
    return Id{fnv1a(bytes, sizeof bytes, fnv_offset ^ 0x9e3779b97f4a7c15ULL)};
}

namespace {
void append_id_suffix(std::string& out, Id id) {
    char buf[32];
    // Sixteen zero-padded digits hold the full 64 bits; with "###" and the terminator that is 20
    // bytes of the 32.
    std::snprintf(buf, sizeof buf, "###%016llx", static_cast<unsigned long long>(id.value));
    out += buf;
}
}  // namespace

std::string window_name(std::string_view title, Id id) {
    std::string name(title);
    append_id_suffix(name, id);
    return name;
}

const char* frame_window_name(std::string_view title, Id id) {
    // Its storage is kept from call to call, so steady frames allocate nothing.
    thread_local std::string buffer;
    buffer.assign(title);
    append_id_suffix(buffer, id);
    return buffer.c_str();
}

namespace {
struct AutoIdCount {
    int frame = -1;
    int count = 0;
};
using AutoIdCounts = std::unordered_map<ImGuiID, AutoIdCount>;
}  // namespace

unsigned int auto_id() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    AutoIdCount& place = detail::PerContext<AutoIdCounts>::get()[window->ID];
    const int frame = ImGui::GetFrameCount();
    // The first call for a window in a new frame restarts its count; the initial -1 makes a new
    // entry take this path too.
    if (place.frame != frame) {
        place.frame = frame;
        place.count = 0;
    }
    const int n = place.count++;
    // The first widget hashes 1, the second 2, so inserting one earlier in the window shifts the
    // identifiers of those after it.
    return window->GetID(reinterpret_cast<const void*>(static_cast<std::intptr_t>(n + 1)));
}

std::string widget_label(std::string_view text, std::string_view key) {
    std::string label;
    label.reserve(text.size() + 3 + key.size());
    label.append(text).append("###").append(key);
    return label;
}

const char* frame_widget_label(std::string_view text, std::string_view key) {
    thread_local std::string buffer;
    buffer.assign(text).append("###").append(key);
    return buffer.c_str();
}

std::string debug_text(Id id) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "Id(0x%016llx)", static_cast<unsigned long long>(id.value));
    return buf;
}

}  // namespace toolkit
