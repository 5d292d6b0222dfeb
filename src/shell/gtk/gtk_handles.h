#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/glib_handles.h"

// Owning handles for the GTK and WebKit types that are no GObject, made
// like the GLib ones (see base/glib_handles.h); a widget, a web view's
// settings or its content manager is a glib::Object.
namespace pagelark::gtk {

using TargetList = glib::Handle<GtkTargetList, gtk_target_list_unref>;
using UserScript = glib::Handle<WebKitUserScript, webkit_user_script_unref>;
using UserStyleSheet = glib::Handle<WebKitUserStyleSheet, webkit_user_style_sheet_unref>;
using ScriptMessageReply = glib::Handle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

}  // namespace pagelark::gtk
