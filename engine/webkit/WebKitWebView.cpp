/*
 * Shows web pages in a GTK window of its own and turns what a page sends into messages for the
 * host. A page can send in two ways, by posting a text that the injected bridge script relays, or
 * by navigating to an address of the message scheme, which is cancelled and read instead; both end
 * in Deliver, which applies the limits, parses the text and raises the message. Scripts go the
 * other way and wait in a queue while a requested page loads. The library's signals reach static
 * handlers on Impl, which are noexcept because C code calls them. Those signals arrive only while
 * the GLib main context is driven, which OnAwake arranges.
 */
#include "engine/webkit/WebKitWebView.h"

#include "engine/core/Log.h"
#include "engine/device/Application.h"
#include "engine/runtime/Engine.h"
#include "engine/webkit/GLibMainContext.h"
#include "engine/webview/MessageBudget.h"
#include "engine/webview/MessageUrl.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <stdexcept>

namespace engine {

namespace {

// Page and engine texts appear in quotation marks, so an empty or odd one still reads as a value.
std::string Quoted(std::string_view text, size_t limit = Log::QUOTE_LIMIT) {
    return "\"" + Log::Quote(text, limit) + "\"";
}

// Also written out in the bridge script and in the detail of the script-message-received signal;
// all three must change together, or posted messages no longer arrive.
constexpr const char* HANDLER_NAME = "mirtoBridge";
// The handler and the script have to be registered under the same world name, since a handler is
// visible only to scripts of its own world.
constexpr const char* BRIDGE_WORLD = "mirto-bridge";
constexpr size_t MAX_ORIGIN_BYTES = 512;

// Runs in the bridge's own script world in every frame, before the page's scripts: the page
// cannot reach this world's message handler or change what it reads. It relays texts that a frame
// posts to itself or to this window, with the origin the browser stamped on the event, and tells
// the host when a frame is not the top one, so the host knows whether a cancelled navigation can
// be put down to the top page.
constexpr const char* BRIDGE_SCRIPT = R"JS((function () {
  var handler = window.webkit.messageHandlers.mirtoBridge;
  var prefix = 'mirto://';
  var MAX_LENGTH = MAX_MESSAGE_BYTES;
  if (window !== window.top) handler.postMessage({ kind: 'frame', origin: String(window.location.origin) });
  window.addEventListener('message', function (event) {
    // A script can dispatch a message event of its own making with any origin; only the browser's are trusted.
    if (!event.isTrusted || typeof event.data !== 'string' || event.data.slice(0, prefix.length).toLowerCase() !== prefix) return;
    // An oversized text never leaves the page's process; only its length is reported.
    if (event.data.length > MAX_LENGTH) {
      handler.postMessage({ kind: 'oversized', origin: String(event.origin), length: String(event.data.length) });
      return;
    }
    handler.postMessage({ kind: 'message', origin: String(event.origin), url: event.data });
  });
})();)JS";

// The scheme is passed without its colon. The length test comes first so that uri[n] is a
// character of the text. With "file", "FILE:/a" matches whatever its case, while "files:/a" fails
// because its fifth character is not a colon. Null gives false.
bool HasScheme(const char* uri, std::string_view scheme) {
    if (!uri) return false;
    const size_t n = scheme.size();
    return std::strlen(uri) > n && g_ascii_strncasecmp(uri, scheme.data(), n) == 0 && uri[n] == ':';
}

// A missing property or one that is not a string reads as empty. That is why the bridge script
// wraps even the length in String(): as a number it would be lost here. The property value is a
// new reference and the text a new buffer, so both are released.
std::string PropertyText(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::string text;
    if (value && jsc_value_is_string(value)) {
        char* raw = jsc_value_to_string(value);
        if (raw) text = raw;
        g_free(raw);
    }
    if (value) g_object_unref(value);
    return text;
}

// One browser context per process: its cookies, storage and cache live in the app's persistent
// data folder ("webview/"), fixed when the first view is made; page processes run sandboxed.
WebKitWebContext* SharedContext() {
    // The lambda runs on the first call only, and its context is kept for the rest of the process,
    // so every view shares the same cookies and storage.
    static WebKitWebContext* context = [] {
        const std::filesystem::path root = std::filesystem::path(Application::PersistentDataPath()) / "webview";
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", (root / "data").c_str(), "base-cache-directory", (root / "cache").c_str(), nullptr);
        WebKitWebContext* created = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        // Must come before the first view, as the sandbox setting has to be in place before any
        // page process is started.
        webkit_web_context_set_sandbox_enabled(created, TRUE);
        return created;
    }();
    return context;
}

// WEBKIT_WEB_VIEW() and friends would name this file's own class inside the namespace; the casts
// below are written out with the library's type instead.
void OnScriptEvaluated(GObject* source, GAsyncResult* result, gpointer) noexcept {
    // It uses no pointer to the component, so an evaluation that ends after the view's destructor
    // has cancelled it touches nothing that is gone. That cancellation is expected and not logged.
    // The script's result is dropped; only errors are of interest.
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(reinterpret_cast<::WebKitWebView*>(source), result, &error);
    if (value) g_object_unref(value);
    if (!error) return;
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        try {
            Log::Warning("web view script failed: " + Quoted(error->message ? error->message : ""));
        } catch (...) {
        }
    }
    g_error_free(error);
}

} // namespace

// The state the signal handlers work on. Its address is passed to them as their data, so it sits
// behind a pointer that does not move and must outlive the connections; the destructor disconnects
// them first.
struct WebKitWebView::Impl {
    WebKitWebView* owner = nullptr;
    // Owns the view through its container, so destroying the window releases the view as well.
    GtkWidget* window = nullptr;
    ::WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    // Shared by all script evaluations of this view, so one cancel in the destructor ends them
    // together.
    GCancellable* cancellable = nullptr;
    // The address last given to Load; a navigation by the page itself does not change it.
    std::string url;
    // The origin of the document the top frame shows (not of one still loading).
    std::string committedOrigin;
    bool shown = false;
    // True from Load until the library reports the load finished, which it does after a failure
    // too. Navigations that the page starts leave it alone.
    bool loading = false;
    // A frame whose origin differs from the top page's has announced itself since the last commit.
    bool foreignFrame = false;
    std::deque<std::string> pendingScripts;
    // One allowance for delivered messages, refusals and reports of oversized texts together.
    MessageBudget budget{MAX_MESSAGES_PER_SECOND};

    std::string TopOrigin() const { return committedOrigin; }

    // Returns before the script has run; failures come later, to OnScriptEvaluated. The null world
    // name means the page's own world, so the script can call the page's functions, unlike the
    // bridge script, which is kept apart from them.
    void RunScript(const std::string& script) {
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            cancellable, OnScriptEvaluated, nullptr);
    }

    // The queue is moved out before the loop, so a script queued meanwhile goes into a fresh queue
    // and does not disturb the one being read. The clear puts the moved-from queue into a known
    // state.
    void FlushScripts() {
        auto scripts = std::move(pendingScripts);
        pendingScripts.clear();
        for (const auto& script : scripts) RunScript(script);
    }

    // False once MAX_MESSAGES_PER_SECOND were taken in the current second.
    bool TakeMessageBudget() {
        // Only the DropAndReport verdict writes a warning; any other verdict but Take drops the
        // message silently.
        const auto verdict = budget.Next(MessageBudget::Clock::now());
        if (verdict == MessageBudget::Verdict::DropAndReport)
            Log::Warning("web view: the page posts more than " + std::to_string(MAX_MESSAGES_PER_SECOND) +
                         " messages a second; the rest of this second is dropped");
        return verdict == MessageBudget::Verdict::Take;
    }

    // Refusals share the message budget, so a page that repeats a refused step cannot flood the log.
    void Refuse(const std::string& warning) {
        if (TakeMessageBudget()) Log::Warning(warning);
    }

    void OnNavigation(WebKitPolicyDecision* decision, const char* uri) {
        // Cancelled before anything else, so the page stays where it is whether its message is
        // delivered or refused.
        webkit_policy_decision_ignore(decision);
        // The browser does not say which frame navigated: only a page without frames of another
        // origin can be taken to be the sender.
        std::string origin = TopOrigin();
        if (foreignFrame) {
            Refuse("web view: a navigation message cannot be put down to one frame (the page holds frames of "
                   "another origin); it is ignored");
            return;
        }
        owner->Deliver(uri, origin);
    }

    static gboolean OnDecidePolicy(::WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) noexcept {
        auto* self = static_cast<Impl*>(data);
        try {
            // Responses are left to the library. They also have to leave here because the cast
            // below only fits the navigation and new-window kinds of decision.
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // Tested before the message scheme, so a message address opened in a new window is
            // refused as a window and never delivered. The address may be null at this point,
            // hence the fallback to an empty text.
            if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                webkit_policy_decision_ignore(decision);
                self->Refuse("web view: the page may not open windows; refused " + Quoted(uri ? uri : ""));
                return TRUE;
            }
            if (HasScheme(uri, BRIDGE_SCHEME)) {
                if (webkit_navigation_action_is_redirect(action)) {
                    // Whoever answered with the redirect wrote this text, not the page.
                    webkit_policy_decision_ignore(decision);
                    self->Refuse("web view: a redirect to a message address ignored: " + Quoted(uri));
                    return TRUE;
                }
                self->OnNavigation(decision, uri);
                return TRUE;
            }
            // Judged by the page on show, not by the one being loaded. Before the first commit the
            // origin is empty and matches neither prefix, so a local file can be the first page.
            const std::string top = self->TopOrigin();
            if (HasScheme(uri, "file") && (top.rfind("http://", 0) == 0 || top.rfind("https://", 0) == 0)) {
                webkit_policy_decision_ignore(decision);
                self->Refuse("web view: a web page may not open local files; refused " + Quoted(uri));
                return TRUE;
            }
        } catch (const std::exception& e) {
            // When the handler fails, the navigation is cancelled instead of being left to the
            // default, which would let it go ahead.
            webkit_policy_decision_ignore(decision);
            Log::Error(std::string("web view: navigation handling failed: ") + e.what());
            return TRUE;
        } catch (...) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    // Returning no widget means that no new view is made for the page, a second stop behind the
    // refusal of new windows in OnDecidePolicy.
    static GtkWidget* OnCreate(::WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept { return nullptr; }

    static void OnLoadChanged(::WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
        auto* self = static_cast<Impl*>(data);
        try {
            // The origin changes only at the commit: until then the old document is still on show
            // and can still send messages, which must carry its own origin. The frame flag starts
            // again because the new document's frames announce themselves afresh.
            if (event == WEBKIT_LOAD_COMMITTED) {
                const char* uri = webkit_web_view_get_uri(self->view);
                self->committedOrigin = uri ? UrlOrigin(uri) : std::string();
                self->foreignFrame = false;
            }
            // The waiting scripts are handed over in the order they were given, within this same
            // call, so a later EvaluateJavaScript cannot overtake them.
            if (event == WEBKIT_LOAD_FINISHED) {
                self->loading = false;
                self->FlushScripts();
            }
        } catch (...) {
        }
    }

    // The early return leaves the waiting scripts alone, whereas a real failure drops them. That
    // has to happen here, because the finished event that follows a failure would otherwise run
    // them in the error page.
    static gboolean OnLoadFailed(::WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                 gpointer data) noexcept {
        auto* self = static_cast<Impl*>(data);
        try {
            // A load replaced by another, or one the bridge cancelled, is not a failure.
            if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                g_error_matches(error, WEBKIT_POLICY_ERROR,
                                WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
                return FALSE;
            Log::Warning("web view could not load " + Quoted(uri ? uri : "") + ": " +
                         Quoted(error && error->message ? error->message : "unknown error"));
            // The scripts were meant for that page; the error page has none of its functions.
            if (!self->pendingScripts.empty()) {
                Log::Warning("web view: " + std::to_string(self->pendingScripts.size()) +
                             " script(s) for that page dropped");
                self->pendingScripts.clear();
            }
        } catch (...) {
        }
        // FALSE lets the library show its own error page.
        return FALSE;
    }

    // Only reports the end of the process; nothing is reloaded and no state here changes.
    static void OnProcessTerminated(::WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) noexcept {
        try {
            Log::Error(
                std::string("web view: the page's process ended (") +
                (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit" : "it crashed") +
                ")");
        } catch (...) {
        }
    }

    // Receives the three kinds of object the bridge script posts: "frame" when a frame other than
    // the top one starts, "message" with a text for the host, and "oversized" with just a length.
    // Other kinds and values that are not objects are ignored.
    static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) noexcept {
        auto* self = static_cast<Impl*>(data);
        try {
            JSCValue* value = webkit_javascript_result_get_js_value(result);
            if (!value || !jsc_value_is_object(value)) return;
            const std::string kind = PropertyText(value, "kind");
            const std::string origin = PropertyText(value, "origin");
            if (kind == "frame") {
                // The flag is only ever raised here: a frame of the top page's origin leaves it as
                // it was, and one with no origin counts as foreign. From then on, until the next
                // commit, messages sent by navigation are refused, while posted ones still pass
                // because they carry their sender's origin.
                if (UrlOrigin(origin) != self->TopOrigin() || origin.empty()) self->foreignFrame = true;
                return;
            }
            if (kind == "message") self->owner->Deliver(PropertyText(value, "url"), origin);
            // This kind never reaches Deliver, so it draws on the budget here. The length arrives
            // as text and is cut to 12 characters for the log.
            if (kind == "oversized" && self->TakeMessageBudget())
                Log::Warning("web view: a message of " + PropertyText(value, "length").substr(0, 12) +
                             " characters from " + Quoted(origin, 80) + " is over the limit of " +
                             std::to_string(MAX_MESSAGE_BYTES) + " bytes; ignored");
        } catch (const std::exception& e) {
            Log::Error(std::string("web view: message handling failed: ") + e.what());
        } catch (...) {
        }
    }
};

// Opens the display once per process and keeps the outcome, failures included, so a later call
// returns the same text without trying again. Empty means success. gtk_init_check is used because
// it reports a failure, where gtk_init would end the program.
std::string WebKitWebView::OpenDisplay() {
    static std::string result = [] {
        if (!gtk_init_check(nullptr, nullptr)) {
            const char* x = g_getenv("DISPLAY");
            const char* wayland = g_getenv("WAYLAND_DISPLAY");
            return std::string("cannot open the display (DISPLAY=") + (x ? x : "") +
                   ", WAYLAND_DISPLAY=" + (wayland ? wayland : "") + ")";
        }
        return std::string();
    }();
    return result;
}

// Returns 0 when a view could be made and 1 when not. It does not go through SharedContext, so the
// app's data folder is not touched.
int WebKitWebView::Trial() {
    if (!OpenDisplay().empty()) return 1;
    GtkWidget* view = webkit_web_view_new();
    if (view == nullptr) return 1;
    // A new widget has a floating reference; sinking it makes the reference ours, so the unref
    // that follows destroys the view.
    g_object_ref_sink(view);
    g_object_unref(view);
    return 0;
}

// The display is checked before any GTK or WebKit object is made. Handler and script are then
// added to the content manager before the view is built on it, so the bridge is in place for the
// first page.
WebKitWebView::WebKitWebView() : m_Impl(std::make_unique<Impl>()) {
    if (std::string error = OpenDisplay(); !error.empty()) throw std::runtime_error("web view: " + error);
    Impl& s = *m_Impl;
    s.owner = this;
    s.cancellable = g_cancellable_new();
    s.content = webkit_user_content_manager_new();
    if (!webkit_user_content_manager_register_script_message_handler_in_world(s.content, HANDLER_NAME, BRIDGE_WORLD))
        throw std::runtime_error("web view: cannot register the bridge's message handler");
    std::string source = BRIDGE_SCRIPT;
    // The script holds this token once, and the number takes its place, so script and host share
    // one limit. If the token were removed from the script, find would return npos and replace
    // would throw std::out_of_range.
    source.replace(source.find("MAX_MESSAGE_BYTES"), std::strlen("MAX_MESSAGE_BYTES"),
                   std::to_string(MAX_MESSAGE_BYTES));
    // Injected into all frames, because a text that a frame posts to itself is seen only by that
    // frame's window, and at document start, so the listener exists before the page's own scripts
    // run.
    WebKitUserScript* script =
        webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, BRIDGE_WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(s.content, script);
    webkit_user_script_unref(script);
    g_signal_connect(s.content, "script-message-received::mirtoBridge", G_CALLBACK(Impl::OnScriptMessage), &s);

    // Both properties can only be set at construction, so the view is built with g_object_new to
    // pass the shared context and the content manager together.
    s.view = static_cast<::WebKitWebView*>(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(), "user-content-manager", s.content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(s.view);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(s.view, "decide-policy", G_CALLBACK(Impl::OnDecidePolicy), &s);
    g_signal_connect(s.view, "create", G_CALLBACK(Impl::OnCreate), &s);
    g_signal_connect(s.view, "load-changed", G_CALLBACK(Impl::OnLoadChanged), &s);
    g_signal_connect(s.view, "load-failed", G_CALLBACK(Impl::OnLoadFailed), &s);
    g_signal_connect(s.view, "web-process-terminated", G_CALLBACK(Impl::OnProcessTerminated), &s);

    s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(s.window), "Mirto");
    gtk_window_set_default_size(GTK_WINDOW(s.window), 480, 800);
    // The window only goes with this component: closing it from outside does not destroy it.
    g_signal_connect(s.window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    // The container takes over the view's floating reference, which is why the destructor never
    // releases the view itself.
    gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
}

// The order matters: running scripts are cancelled and the signals disconnected first, so that
// destroying the window cannot call back into an Impl that is going away. The content manager's
// own reference goes last.
WebKitWebView::~WebKitWebView() {
    Impl& s = *m_Impl;
    if (s.cancellable) {
        g_cancellable_cancel(s.cancellable);
        g_object_unref(s.cancellable);
    }
    if (s.content) {
        g_signal_handlers_disconnect_by_data(s.content, &s);
        webkit_user_content_manager_unregister_script_message_handler_in_world(s.content, HANDLER_NAME, BRIDGE_WORLD);
    }
    if (s.view) g_signal_handlers_disconnect_by_data(s.view, &s);
    if (s.window) gtk_widget_destroy(s.window);
    if (s.content) g_object_unref(s.content);
}

// Asking for the service is enough to have it created. It runs the GLib main context from the
// frame loop, and without it neither GTK nor the page's signals would be served.
void WebKitWebView::OnAwake() { GetEngine().GetService<GLibMainContext>(); }

// Takes the window off the screen at once; the widgets themselves are released in the destructor.
void WebKitWebView::OnDestroy() {
    if (m_Impl->window) gtk_widget_hide(m_Impl->window);
}

void WebKitWebView::Load(const std::string& url) {
    Impl& s = *m_Impl;
    s.url = url;
    // Set before the load is requested, so a script passed right after Load waits for the new
    // page.
    s.loading = true;
    webkit_web_view_load_uri(s.view, url.c_str());
}

void WebKitWebView::Show(bool fade, WebViewTransition transition) {
    // A desktop window appears as it is; there is no fade or slide to leave out.
    (void)fade;
    (void)transition;
    gtk_widget_show_all(m_Impl->window);
    m_Impl->shown = true;
}

// Runs the script at once unless a load asked for by Load is under way; before the first Load it
// therefore runs in the empty view. When the queue is full the new script is dropped and the older
// ones keep their places.
void WebKitWebView::EvaluateJavaScript(const std::string& script) {
    Impl& s = *m_Impl;
    if (!s.loading) {
        s.RunScript(script);
        return;
    }
    if (s.pendingScripts.size() >= MAX_PENDING_SCRIPTS) {
        Log::Warning("web view: " + std::to_string(MAX_PENDING_SCRIPTS) +
                     " scripts already wait for the page; dropped " + Quoted(script, 80));
        return;
    }
    s.pendingScripts.push_back(script);
}

const std::string& WebKitWebView::Url() const { return m_Impl->url; }
bool WebKitWebView::IsShown() const { return m_Impl->shown; }
// Means only that no requested load is under way, so it is also true before the first Load and
// after one that failed.
bool WebKitWebView::IsPageLoaded() const { return !m_Impl->loading; }

std::string WebKitWebView::UserAgent() const {
    const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(m_Impl->view));
    return agent ? agent : "";
}

// The common end of posted and navigated messages. The budget is taken first, so oversized and
// malformed texts use it up too and cannot fill the log with warnings.
void WebKitWebView::Deliver(const std::string& text, const std::string& origin) {
    if (!m_Impl->TakeMessageBudget()) return;
    // The bridge script has compared the length in UTF-16 units, but this counts UTF-8 bytes. A
    // text of euro signs is three times as long here, so it can pass there and still be refused.
    if (text.size() > MAX_MESSAGE_BYTES || origin.size() > MAX_ORIGIN_BYTES) {
        Log::Warning("web view: a message of " + std::to_string(text.size()) + " bytes from " + Quoted(origin, 80) +
                     " is over the limit of " + std::to_string(MAX_MESSAGE_BYTES) + "; ignored");
        return;
    }
    WebViewMessage message;
    try {
        message = ParseMessageUrl(text, origin);
    } catch (const std::invalid_argument&) {
        Log::Warning("web view: a message that is not of the form scheme://path?args ignored: " + Quoted(text));
        return;
    }
    // Only a malformed address is caught above; any other exception, including one raised from
    // here, ends in the catch blocks of the signal handler that called.
    RaiseMessageReceived(message);
}

} // namespace engine
