// The open-file dialog on GTK 3. GTK is not thread-safe, so one thread of its
// own (started on first use) makes every GTK call; each request posts its
// dialog there and waits for its own answer, so several dialogs can be open
// at once and no caller runs GTK code.
#include <SDL.h>
#include <SDL_syswm.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/native.hpp"

namespace platform::native {

namespace {

struct Request {
    std::string title;
    std::vector<FileFilter> filters;
    unsigned long parent_xid = 0;  // the X11 window the dialog belongs to, 0 when none
    std::promise<std::optional<std::filesystem::path>> answer;
};

// "json" -> "*.[jJ][sS][oO][nN]": GTK 3's patterns are case-sensitive.
std::string pattern_for(const std::string& extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += g_ascii_tolower(c);
            pattern += g_ascii_toupper(c);
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            pattern += '[';
            pattern += c;
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

class GtkThread {
public:
    static GtkThread& instance() {
        // Lives for the rest of the process: dialogs may be open at exit.
        static auto* thread = new GtkThread();
        return *thread;
    }

    // Whether GTK could start (it cannot without a display).
    bool usable() {
        std::unique_lock lock(mutex_);
        ready_cv_.wait(lock, [this] { return ready_; });
        return usable_;
    }

    static void post(std::unique_ptr<Request> request) {
        // An idle source always runs on the thread that runs the loop,
        // unlike g_main_context_invoke when the loop is between iterations.
        GSource* source = g_idle_source_new();
        g_source_set_callback(source, &GtkThread::show_dialog, request.release(), nullptr);
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }

private:
    GtkThread() {
        std::thread([this] { run(); }).detach();
    }

    void run() {
        // Translations follow the user's locale on this thread only; the
        // process-wide locale stays as the program set it.
        const locale_t user = newlocale(LC_ALL_MASK, "", nullptr);
        if (user) uselocale(user);
        gtk_disable_setlocale();
        const bool ok = gtk_init_check(nullptr, nullptr);
        GMainLoop* loop = ok ? g_main_loop_new(nullptr, FALSE) : nullptr;
        {
            std::lock_guard lock(mutex_);
            ready_ = true;
            usable_ = ok;
        }
        ready_cv_.notify_all();
        if (loop) g_main_loop_run(loop);
        // Only without a display does the thread get here.
        if (user) {
            uselocale(LC_GLOBAL_LOCALE);
            freelocale(user);
        }
    }

    static gboolean show_dialog(gpointer data) {
        auto* request = static_cast<Request*>(data);

        GList* before = gtk_window_list_toplevels();
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request->title.c_str(), nullptr,
                                                                   GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, FALSE);
        for (const auto& f : request->filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, pattern_for(ext).c_str());
            // Patterns are matched against display names, which for a file
            // name that is not UTF-8 end in " (invalid encoding)"; the file
            // name's own bytes decide too. (Portals ignore this rule.)
            gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, &GtkThread::matches_extension,
                                       new std::vector<std::string>(f.extensions),
                                       [](gpointer d) { delete static_cast<std::vector<std::string>*>(d); });
            gtk_file_chooser_add_filter(chooser, filter);
        }
        if (request->parent_xid != 0) attach_to_parent(before, request->parent_xid);
        g_list_free(before);

        g_signal_connect(dialog, "response", G_CALLBACK(&GtkThread::on_response), request);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
        return G_SOURCE_REMOVE;
    }

    static gboolean matches_extension(const GtkFileFilterInfo* info, gpointer data) {
        if (!info->filename) return FALSE;
        const std::string_view name(info->filename);
        for (const auto& ext : *static_cast<std::vector<std::string>*>(data)) {
            if (name.size() < ext.size() + 1) continue;
            const auto tail = name.substr(name.size() - ext.size() - 1);
            if (tail[0] == '.' && g_ascii_strncasecmp(tail.data() + 1, ext.c_str(), ext.size()) == 0) return TRUE;
        }
        return FALSE;
    }

    // Without a portal GtkFileChooserNative shows a GtkFileChooserDialog that
    // it creates with itself; it is the one toplevel that is new since
    // `before`. The SDL window is no GtkWindow, so the dialog is made
    // transient for it at the GDK level, when it is realized (before it is
    // mapped, so the window manager places it over its parent). Under a
    // desktop portal the dialog stays without parent.
    static void attach_to_parent(GList* before, unsigned long xid) {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display)) return;
        GList* after = gtk_window_list_toplevels();
        for (GList* l = after; l; l = l->next) {
            if (!GTK_IS_FILE_CHOOSER_DIALOG(l->data) || g_list_find(before, l->data)) continue;
            g_signal_connect_data(l->data, "realize", G_CALLBACK(&GtkThread::on_realize),
                                  reinterpret_cast<gpointer>(static_cast<guintptr>(xid)), nullptr, G_CONNECT_AFTER);
        }
        g_list_free(after);
    }

    static void on_realize(GtkWidget* widget, gpointer data) {
        const auto xid = static_cast<Window>(reinterpret_cast<guintptr>(data));
        GdkWindow* own = gtk_widget_get_window(widget);
        GdkDisplay* display = gtk_widget_get_display(widget);
        if (!own || !display || !GDK_IS_X11_DISPLAY(display)) return;
        // The parent belongs to another connection; a foreign GdkWindow names it.
        gdk_x11_display_error_trap_push(display);
        GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, xid);
        if (parent) {
            gdk_window_set_transient_for(own, parent);
            g_object_unref(parent);
        }
        gdk_x11_display_error_trap_pop_ignored(display);
    }

    static void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        std::optional<std::filesystem::path> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            // The local file name in the file system's own bytes, not a URI.
            if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                chosen = std::filesystem::path(std::string(name));
                g_free(name);
            }
        }
        g_signal_handlers_disconnect_by_data(dialog, data);
        // Released once the events of the closing click or key are through:
        // GTK still delivers them to the dialog's widgets.
        g_idle_add(
            [](gpointer d) -> gboolean {
                g_object_unref(d);
                return G_SOURCE_REMOVE;
            },
            dialog);
        request->answer.set_value(std::move(chosen));
    }

    std::mutex mutex_;
    std::condition_variable ready_cv_;
    bool ready_ = false;
    bool usable_ = false;
};

unsigned long x11_window_of(SDL_Window* window) {
    if (!window) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return 0;
    if (info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<unsigned long>(info.info.x11.window);
}

}  // namespace

std::optional<std::filesystem::path> pick_file(const OpenFileRequest& request) {
    auto& gtk = GtkThread::instance();
    if (!gtk.usable()) {
        // Answered as cancelled; the user at the console learns why.
        std::fprintf(stderr, "Cannot show the file dialog: GTK could not be initialised (no display?)\n");
        return std::nullopt;
    }
    auto pending = std::make_unique<Request>();
    pending->title = request.title;
    pending->filters = request.filters;
    pending->parent_xid = x11_window_of(request.parent);
    auto answer = pending->answer.get_future();
    GtkThread::post(std::move(pending));
    return answer.get();
}

}  // namespace platform::native
