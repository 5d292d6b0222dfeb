/*
 * Registers one global shortcut over D-Bus in a chain of asynchronous steps. start() asks for the
 * interface's version, the answer leads to CreateSession, sessionCreated() keeps the session
 * handle and sends BindShortcuts, and shortcutsBound() runs the caller's callback. Both portal
 * requests go through request(), which holds a single Response subscription, so the second may be
 * sent only once the first is answered. A step that fails ends the chain silently.
 */
#include "shell/gtk/shortcuts_portal.h"

#include <algorithm>

#include "base/texts.h"

namespace pagelark {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kShortcut = "toggle";

// What the Response signal of one request goes to.
struct Pending {
  // Allocated for one subscription and freed by the destroy function passed along with it.
  ShortcutsPortal* self;
  void (*then)(ShortcutsPortal*, GVariant*);
};

}  // namespace

ShortcutsPortal::ShortcutsPortal(std::function<void()> activated, std::function<void()> bound)
    : activated_(std::move(activated)), bound_(std::move(bound)), cancellable_(g_cancellable_new()) {}

ShortcutsPortal::~ShortcutsPortal() {
  // A version query still under way then finishes with an error, and its callback returns before
  // it touches the pointer to this object.
  g_cancellable_cancel(cancellable_.get());
  if (bus_) {
    if (responseSignal_) g_dbus_connection_signal_unsubscribe(bus_.get(), responseSignal_);
    if (activatedSignal_) g_dbus_connection_signal_unsubscribe(bus_.get(), activatedSignal_);
    // The handle is set only once CreateSession has succeeded. Close takes no reply callback,
    // since nobody is left to receive it.
    if (!session_.empty()) {
      g_dbus_connection_call(bus_.get(), kPortal, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
                             nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
  }
}

// Connecting to the bus blocks; the version query does not. It waits at most 5000 ms and does not
// start a portal service that is not running.
void ShortcutsPortal::start() {
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus_) return;
  // The interface's version tells whether the desktop offers it at all.
  g_dbus_connection_call(
      bus_.get(), kPortal, kPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
      cancellable_.get(),
      +[](GObject* bus, GAsyncResult* result, gpointer data) {
        glib::Variant answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
        if (!answer) return;  // no portal, no interface, or cancelled
        auto* self = static_cast<ShortcutsPortal*>(data);
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        // The portal names its request object after this token, so it must equal the token given
        // to request() below; otherwise the Response arrives on a path nobody listens to.
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string("pagelark_session"));
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string("pagelark"));
        self->request("CreateSession", g_variant_new("(a{sv})", &options), "pagelark_session", &sessionCreated);
      },
      this);
}

void ShortcutsPortal::request(const char* method, GVariant* parameters, const std::string& token,
                              void (*then)(ShortcutsPortal*, GVariant*)) {
  // The request's object path is known in advance, so its Response cannot
  // be missed: /org/freedesktop/portal/desktop/request/SENDER/TOKEN.
  std::string sender = g_dbus_connection_get_unique_name(bus_.get()) + 1;
  // The unique name :1.42 has lost its colon above and loses its dot here, which gives
  // /request/1_42/pagelark_bind as the end of the path for the second request.
  std::replace(sender.begin(), sender.end(), '.', '_');
  std::string path = std::string(kPath) + "/request/" + sender + "/" + token;
  // By the time BindShortcuts is sent, CreateSession has had its Response, so its subscription can
  // go.
  if (responseSignal_) g_dbus_connection_signal_unsubscribe(bus_.get(), responseSignal_);
  responseSignal_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kPortal, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
          gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        guint32 response = 1;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        // The "@" format hands over a reference. It is held until `then` returns, so strings
        // borrowed from the results stay valid throughout sessionCreated().
        glib::Variant owned(results);
        // Zero means success; any other code, such as the user's refusal, stops the chain here.
        if (response == 0) pending->then(pending->self, results);
      },
      new Pending{this, then}, +[](gpointer data) { delete static_cast<Pending*>(data); });
  // No reply callback is given, because the outcome comes through the Response signal subscribed
  // above.
  g_dbus_connection_call(bus_.get(), kPortal, kPath, kInterface, method, parameters, G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), nullptr, nullptr);
}

void ShortcutsPortal::sessionCreated(ShortcutsPortal* self, GVariant* results) {
  const char* session = nullptr;
  if (!g_variant_lookup(results, "session_handle", "&s", &session) || !session) return;
  self->session_ = session;
  // Subscribed before the shortcut is bound, so that the first press is not missed.
  self->activatedSignal_ = g_dbus_connection_signal_subscribe(
      self->bus_.get(), kPortal, kInterface, "Activated", kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
          gpointer data) {
        auto* self = static_cast<ShortcutsPortal*>(data);
        const char* session = nullptr;
        const char* shortcut = nullptr;
        g_variant_get_child(parameters, 0, "&o", &session);
        g_variant_get_child(parameters, 1, "&s", &shortcut);
        // The signal comes from the portal's common object path, not from the session's, so the
        // session and the shortcut's id are both compared.
        if (session && shortcut && self->session_ == session && g_str_equal(shortcut, kShortcut)) self->activated_();
      },
      self, nullptr);

  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(texts::shortcutDescription.data()));
  g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string("SHIFT+ALT+n"));
  g_variant_builder_add(&shortcuts, "(sa{sv})", kShortcut, &properties);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string("pagelark_bind"));
  self->request("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session, &shortcuts, "", &options),
                "pagelark_bind", &shortcutsBound);
}

void ShortcutsPortal::shortcutsBound(ShortcutsPortal* self, GVariant*) { self->bound_(); }

}  // namespace pagelark
