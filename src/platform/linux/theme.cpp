// The desktop's colour scheme: the desktop settings portal first, then GNOME's settings.
#include "platform/theme.hpp"

#include <gio/gio.h>

#include <optional>
#include <string>

namespace platform {

namespace {

constexpr int portal_timeout_ms = 1500;

// Unwraps nested variants ("Read" answers v inside v).
GVariant* unwrap(GVariant* value) {
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    return value;
}

// Only the desktop's own session bus can have its settings portal. Without
// one GIO would launch a bus of its own for the X display (seconds, and a
// daemon left running) on which no portal runs.
bool session_bus_known() {
    const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const gchar* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    gchar* socket = g_build_filename(runtime, "bus", nullptr);
    const bool present = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    return present;
}

// 1 = prefers dark, 2 = prefers light, 0 = no preference; nothing when no portal answers.
std::optional<Theme> from_portal() {
    if (!session_bus_known()) return std::nullopt;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, portal_timeout_ms, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GVariant* value = unwrap(g_variant_get_child_value(reply, 0));
    g_variant_unref(reply);
    std::optional<Theme> theme;
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        const guint32 scheme = g_variant_get_uint32(value);
        if (scheme == 1) theme = Theme::Dark;
        if (scheme == 2) theme = Theme::Light;
    }
    if (value) g_variant_unref(value);
    return theme;
}

bool ends_with_dark(const gchar* name) {
    if (!name) return false;
    gchar* lower = g_ascii_strdown(name, -1);
    const bool dark = g_str_has_suffix(lower, "-dark") || g_str_has_suffix(lower, ":dark");
    g_free(lower);
    return dark;
}

// GNOME's interface settings; the schema and each key are looked up first,
// since reading a missing one aborts the process.
std::optional<Theme> from_gsettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (!schema) return std::nullopt;
    std::optional<Theme> theme;
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    if (g_settings_schema_has_key(schema, "color-scheme")) {
        gchar* scheme = g_settings_get_string(settings, "color-scheme");
        if (scheme && g_strcmp0(scheme, "prefer-dark") == 0) theme = Theme::Dark;
        if (scheme && g_strcmp0(scheme, "prefer-light") == 0) theme = Theme::Light;
        g_free(scheme);
    }
    if (!theme && g_settings_schema_has_key(schema, "gtk-theme")) {
        gchar* name = g_settings_get_string(settings, "gtk-theme");
        if (ends_with_dark(name)) theme = Theme::Dark;
        g_free(name);
    }
    g_object_unref(settings);
    g_settings_schema_unref(schema);
    return theme;
}

}  // namespace

Theme desktop_theme() {
    if (auto theme = from_portal()) return *theme;
    if (auto theme = from_gsettings()) return *theme;
    return Theme::Light;
}

}  // namespace platform
