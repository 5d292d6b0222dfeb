#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/image_scheme.h"
#include "app/native_app.h"
#include "base/lifetime.h"
#include "ports/desktop.h"
#include "ports/event_loop.h"
#include "ports/page.h"
#include "shell/gtk/bridge_intake.h"
#include "shell/gtk/image_scheme_handler.h"
#include "shell/gtk/navigation_policy.h"
#include "shell/gtk/test_hooks.h"

namespace pagelark {

// The page in the web view, as the core writes events into it.
class WebViewPage final : public PagePort {
 public:
  explicit WebViewPage(WebKitWebView* view) : view_(view) {}
  void sendEvent(std::string_view name, const Json& payload) override;

 private:
  WebKitWebView* view_;
};

// The web view that shows the app's page (web/index.html) with the bridge,
// the notes' image scheme and the test hooks, and keeps the app told
// whether the page is there to hear its events. It may load before the app
// exists: the web process then starts while the store is opened, and what
// the page asks meanwhile waits for attach(). The view belongs to the
// window it is put in; this object must outlive it.
class PageView {
 public:
  struct Parts {
    Desktop& desktop;
    EventLoop& loop;
    const TestHooks& hooks;
  };

  PageView(const std::filesystem::path& webDir, Parts parts);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  void load();
  // The app and its pictures answer the page from now on; both must outlive
  // this object.
  void attach(NativeApp& app, ImageScheme& images);

 private:
  bool showsOwnPage() const;
  void processTerminated();

  std::filesystem::path webDir_;
  std::string pageURI_;
  NativeApp* app_ = nullptr;
  EventLoop& loop_;
  BridgeIntake intake_;
  ImageSchemeHandler images_;
  NavigationPolicy policy_;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<WebViewPage> page_;
  Lifetime lifetime_;  // last: callbacks die before the members they use
};

}  // namespace pagelark
