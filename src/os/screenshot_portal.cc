#include "os/screenshot_portal.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace pagelark::portal {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Screenshot";

struct UnrefObject {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct UnrefVariant {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct FreeError {
  void operator()(GError* error) const { g_error_free(error); }
};
using Connection = std::unique_ptr<GDBusConnection, UnrefObject>;
using Variant = std::unique_ptr<GVariant, UnrefVariant>;
using ErrorHandle = std::unique_ptr<GError, FreeError>;

// One screenshot request. Its callbacks (the reply to the call, the
// Response signal, the time limit) each hold a reference; the first of
// them to know the outcome finishes it and the rest find it finished.
class Request : public std::enable_shared_from_this<Request> {
 public:
  Request(Connection bus, std::function<void(DesktopScreenshot)> done) : bus_(std::move(bus)), done_(std::move(done)) {}

  void start(std::chrono::milliseconds limit);

 private:
  using Holder = std::shared_ptr<Request>;
  static void release(gpointer data) { delete static_cast<Holder*>(data); }
  static Request& of(gpointer data) { return **static_cast<Holder*>(data); }

  std::string responsePath(const std::string& token) const;
  static void responded(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer data);
  static void called(GObject* bus, GAsyncResult* result, gpointer data);
  void finish(DesktopScreenshot outcome);

  Connection bus_;
  std::function<void(DesktopScreenshot)> done_;
  guint subscription_ = 0;
  guint timer_ = 0;
};

std::string Request::responsePath(const std::string& token) const {
  // The request's object path is known before the call, so its Response
  // cannot arrive before anyone listens: .../request/SENDER/TOKEN.
  std::string sender = g_dbus_connection_get_unique_name(bus_.get()) + 1;
  std::replace(sender.begin(), sender.end(), '.', '_');
  return std::string(kPath) + "/request/" + sender + "/" + token;
}

void Request::start(std::chrono::milliseconds limit) {
  static std::atomic<unsigned> counter{0};
  std::string token = "pagelark_shot" + std::to_string(++counter);
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), kPortal, "org.freedesktop.portal.Request", "Response", responsePath(token).c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &Request::responded, new Holder(shared_from_this()), &Request::release);
  timer_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, guint(limit.count()),
      +[](gpointer data) -> gboolean {
        of(data).timer_ = 0;
        of(data).finish({DesktopScreenshot::Outcome::failed, {}});
        return G_SOURCE_REMOVE;
      },
      new Holder(shared_from_this()), &Request::release);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(TRUE));
  g_dbus_connection_call(bus_.get(), kPortal, kPath, kInterface, "Screenshot", g_variant_new("(sa{sv})", "", &options),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                         int(std::min<long long>(limit.count(), G_MAXINT)), nullptr, &Request::called,
                         new Holder(shared_from_this()));
}

void Request::called(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Holder> holder(static_cast<Holder*>(data));
  GError* raw = nullptr;
  Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
  ErrorHandle error(raw);
  if (reply) return;  // the answer comes as the request's Response
  // No portal, or one without this interface, is a session without the
  // service; any other error is a failure of the service.
  bool missing = g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                 g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                 g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                 g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
  (*holder)->finish({missing ? DesktopScreenshot::Outcome::unavailable : DesktopScreenshot::Outcome::failed, {}});
}

void Request::responded(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer data) {
  guint32 response = 2;
  GVariant* rawResults = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &rawResults);
  Variant results(rawResults);
  // 1 is the user's cancel; 2 (or anything else) ended it otherwise.
  if (response == 1) return of(data).finish({DesktopScreenshot::Outcome::cancelled, {}});
  const char* uri = nullptr;
  if (response != 0 || !g_variant_lookup(results.get(), "uri", "&s", &uri) || !uri) {
    return of(data).finish({DesktopScreenshot::Outcome::failed, {}});
  }
  std::unique_ptr<GFile, UnrefObject> file(g_file_new_for_uri(uri));
  std::unique_ptr<char, decltype(&g_free)> path(g_file_get_path(file.get()), &g_free);
  if (!path || !g_file_is_native(file.get())) return of(data).finish({DesktopScreenshot::Outcome::failed, {}});
  of(data).finish({DesktopScreenshot::Outcome::saved, path.get()});
}

void Request::finish(DesktopScreenshot outcome) {
  if (!done_) return;
  std::function<void(DesktopScreenshot)> done = std::move(done_);
  done_ = nullptr;
  // The signal's and the timer's references go with them; the reply's
  // reference ends with its callback.
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), std::exchange(subscription_, 0));
  if (timer_) g_source_remove(std::exchange(timer_, 0));
  done(std::move(outcome));
}

}  // namespace

void requestScreenshot(std::chrono::milliseconds limit, std::function<void(DesktopScreenshot)> done) {
  Connection bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) {
    // Outside a desktop session there is no bus to ask; the answer still
    // comes from the main loop, as every other one does.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void(DesktopScreenshot)>*>(data))({DesktopScreenshot::Outcome::unavailable, {}});
          return G_SOURCE_REMOVE;
        },
        new std::function<void(DesktopScreenshot)>(std::move(done)),
        +[](gpointer data) { delete static_cast<std::function<void(DesktopScreenshot)>*>(data); });
    return;
  }
  std::make_shared<Request>(std::move(bus), std::move(done))->start(limit);
}

}  // namespace pagelark::portal
