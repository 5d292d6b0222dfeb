#include "shell/gtk/gtk_shell.h"

#include "app/image_previews.h"
#include "app/shell_policy.h"
#include "app/wiring.h"
#include "base/build_config.h"
#include "base/files.h"
#include "capture/browser_source.h"
#include "os/browser_link_setup.h"
#include "os/system_capture.h"

namespace pagelark {
namespace {

constexpr std::chrono::seconds kCacheSweepDelay{30};

// Page resources: web/ beside the program (the build tree), else the folder
// they were installed to, else share/pagelark/web beside a moved install.
std::filesystem::path findWebDir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path dir = ec ? std::filesystem::current_path(ec) : exe.parent_path();
  for (const std::filesystem::path& candidate : {dir / "web", std::filesystem::path(PAGELARK_INSTALLED_WEB_DIR),
                                                 dir.parent_path() / "share" / "pagelark" / "web"}) {
    if (files::exists(candidate / "index.html")) return candidate;
  }
  return dir / "web";
}

void showStoreError(const Error& error) {
  GtkWidget* alert = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                            error.description().c_str());
  gtk_window_set_title(GTK_WINDOW(alert), "Pagelark");
  gtk_window_set_position(GTK_WINDOW(alert), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(alert));
  gtk_widget_destroy(alert);
}

}  // namespace

Shell::Shell(GtkApplication* app)
    : app_(app), desktop_(app, loop_), hooks_(TestHooks::fromEnvironment()), webDir_(findWebDir()) {}

Shell::~Shell() {
  // The page goes before the window that holds its view; a view that never
  // had a window is destroyed here.
  if (native_) native_->setPage(nullptr);
  if (frame_) {
    frame_.reset();
  } else {
    dropPage();
  }
}

void Shell::preparePage() {
  if (page_ || !gtk_init_check(nullptr, nullptr)) return;
  page_ = std::make_unique<PageView>(webDir_, PageView::Parts{desktop_, loop_, hooks_});
  page_->load();
}

void Shell::activate() {
  if (started_) {
    desktop_.showWindow();
    return;
  }
  started_ = true;
  // The page loads first, so that its web process starts while the store is
  // read; what the page asks meanwhile waits for the app (PageView::attach).
  // The window shows once the store is open, and the watcher and the hot
  // key come last.
  preparePage();
  if (!openStore()) {
    failed_ = true;
    g_application_quit(G_APPLICATION(app_));
    return;
  }
  previews_ = std::make_unique<ImagePreviews>(loop_, wiring::previewCacheFolder(store_->root()));
  imageScheme_ = std::make_unique<ImageScheme>(store_, previews_.get());
  page_->attach(*native_, *imageScheme_);
  // The copies of pictures deleted in earlier runs go once start-up is over.
  loop_.postDelayed(kCacheSweepDelay, lifetime_.guard([this] { previews_->removeUnusedLater(*store_); }));
  buildWindow();
  tray_ = std::make_unique<TrayMenu>(app_, TrayMenu::Actions{
                                               [this] { desktop_.showWindow(); },
                                               [this] { desktop_.hideWindow(); },
                                               [this] { toggleWindow(); },
                                               [this] { requestQuit(); },
                                           });
  startWatcher();
  hotKey_ = std::make_unique<HotKey>(
      loop_, [this] { toggleWindow(); }, [this](bool works) { desktop_.setGlobalHotKey(works); });
  hotKey_->bind();
  sessionEnd_ = std::make_unique<SessionEnd>(app_, *native_, [this] { requestQuit(); });
}

bool Shell::openStore() {
  Result<std::shared_ptr<AppStore>> opened = AppStore::open(wiring::storeOptions());
  if (!opened) {
    // The page that started loading goes before the alert: nothing of it
    // may run under the alert's own loop.
    dropPage();
    showStoreError(opened.error());
    return false;
  }
  store_ = *opened;
  // The speech service starts with the app; its download progress reaches
  // the page as "speech:progress", and the app ends it in shutdown().
  native_ = wiring::wireApp(loop_, desktop_, store_, hooks_.appOptions());
  native_->setBrowserLinkSetup(std::make_shared<SystemBrowserLinkSetup>(SystemBrowserLinkSetup::standardPlaces()));
  return true;
}

void Shell::dropPage() {
  if (!page_) return;
  // The view was never put in a window, which would own it.
  GtkWidget* view = GTK_WIDGET(g_object_ref_sink(page_->widget()));
  gtk_widget_destroy(view);
  g_object_unref(view);
  page_.reset();
}

void Shell::buildWindow() {
  frame_ = std::make_unique<WindowFrame>(app_, page_->widget(), places_.openingFrame(gdk_display_get_default()),
                                         [this] { places_.changed(); });
  places_.follow(frame_->window());
  desktop_.setWindow(frame_->window());
  // Started hidden, the window is still realized so that the page loads and
  // screenshots reach it.
  if (startHidden_) {
    gtk_widget_realize(GTK_WIDGET(frame_->window()));
  } else {
    desktop_.showWindow();
  }
}

void Shell::startWatcher() {
  // Each screenshot goes with its page to the NativeApp's watched import;
  // NativeApp::shutdown() stops the watcher at the end.
  linuxpage::Options lookup;
  lookup.pageReader = linuxpage::defaultPageReader();
  AppStore& store = native_->store();
  native_->startCapture(linuxCaptureOperations(loop_, desktop_, std::move(lookup),
                                               [&store] { return store.settings().accessibilityLookup; }));
}

void Shell::requestQuit() {
  if (native_) {
    native_->requestQuit();
  } else {
    desktop_.quit();
  }
}

void Shell::queryEnd() {
  if (sessionEnd_) sessionEnd_->queryEnd(frame_->window());
}

void Shell::toggleWindow() {
  if (!frame_) return;
  bool visible = gtk_widget_get_visible(GTK_WIDGET(frame_->window()));
  if (shell::hotKeyToggle(visible, desktop_.windowHasFocus()) == shell::Toggle::hide) {
    desktop_.hideWindow();
  } else {
    desktop_.showWindow();
  }
}

void Shell::terminate() {
  places_.flush();
  if (sessionEnd_) sessionEnd_->finish();
  hotKey_.reset();
}

}  // namespace pagelark
