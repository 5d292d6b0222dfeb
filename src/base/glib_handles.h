#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

// The one way the program owns what GLib, GObject and GIO hand it: a
// std::unique_ptr whose deleter is the type's own free or unref function.
// A handle takes over one reference (a "transfer full" result); a borrowed
// pointer is never put into one. The Cairo and Pango handles
// (export/cairo_handles.h) and the GTK and WebKit ones
// (shell/gtk/gtk_handles.h) are made the same way.
namespace pagelark::glib {

// The deleter that calls `Free` on the pointer it is given, never on null
// (a std::shared_ptr calls its deleter on null too).
template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* pointer) const {
    if (pointer) Free(pointer);
  }
};

template <class T, auto Free>
using Handle = std::unique_ptr<T, Deleter<Free>>;

// Any GObject (a GFile, a GSettings, a GTK widget that is not in a window).
template <class T>
using Object = Handle<T, g_object_unref>;
// Text GLib allocated for the caller.
using Text = Handle<char, g_free>;
// An array GLib allocated whose items are not the caller's.
template <class T>
using Array = Handle<T, g_free>;
// A NULL-terminated array of texts, all the caller's.
using TextList = Handle<char*, g_strfreev>;
using ErrorPtr = Handle<GError, g_error_free>;
using Variant = Handle<GVariant, g_variant_unref>;
using Bytes = Handle<GBytes, g_bytes_unref>;
using HashTable = Handle<GHashTable, g_hash_table_unref>;
using DateTime = Handle<GDateTime, g_date_time_unref>;
using Source = Handle<GSource, g_source_unref>;
using MainContext = Handle<GMainContext, g_main_context_unref>;
using MainLoop = Handle<GMainLoop, g_main_loop_unref>;
using SettingsSchema = Handle<GSettingsSchema, g_settings_schema_unref>;

// Takes a reference of its own to an object someone else owns.
template <class T>
Object<T> ref(T* object) {
  return Object<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

// Shared ownership of one reference, for a capture that must be copyable
// (a std::function's).
template <class T>
std::shared_ptr<T> share(Object<T> object) {
  return std::shared_ptr<T>(object.release(), Deleter<g_object_unref>());
}

// The text, or "" for none.
inline std::string str(const Text& text) { return text ? std::string(text.get()) : std::string(); }

// Receives the GError a GLib call reports through its last argument:
//   glib::ErrorSlot error;
//   g_file_trash(file, nullptr, error.out());
//   if (error) ... error->message ...
// and frees it when it goes.
class ErrorSlot {
 public:
  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  const GError* operator->() const { return error_; }
  const GError* get() const { return error_; }
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() {
    if (error_) g_error_free(error_);
  }

 private:
  GError* error_ = nullptr;
};

}  // namespace pagelark::glib
