/*
 * Carries script messages from the web view to the app and the answers back. The signal handler
 * wraps a message's reply object in a shared holder, refuses it at once when another page is
 * showing, and otherwise passes the parsed body to the queue that attach connects to the app. An
 * answer may thus come long after the handler has returned.
 */
#include "shell/gtk/bridge_intake.h"

#include <memory>
#include <optional>
#include <string>

#include "app/bridge.h"
#include "base/glib_handles.h"
#include "shell/gtk/gtk_handles.h"

namespace pagelark {
namespace {

// One bridge reply kept for answering later, with the JavaScript context of
// its message, in which the result value is made.
class PendingReply {
 public:
  // Both objects belong to the signal's caller, so references are taken to keep them until the
  // answer.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(glib::ref(context)) {}

  void answer(const Json* result, const std::string* error) {
    // An error wins: `result` is read only when `error` is null, and must then be set.
    if (error) {
      webkit_script_message_reply_return_error_message(reply_.get(), error->c_str());
      return;
    }
    std::optional<std::string> text = dumpJson(*result);
    // A result that cannot be serialised becomes a null value here, so it ends in the error reply
    // below instead of leaving the page waiting.
    glib::Object<JSCValue> value(text ? jsc_value_new_from_json(context_.get(), text->c_str()) : nullptr);
    if (!value) {
      webkit_script_message_reply_return_error_message(reply_.get(),
                                                       fileError(FileError::corruptFile).description().c_str());
      return;
    }
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }

 private:
  gtk::ScriptMessageReply reply_;
  glib::Object<JSCContext> context_;
};

}  // namespace

void BridgeIntake::listen(WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, std::string(bridge::channelName).c_str(), nullptr);
  // The detail after the colons must equal bridge::channelName, or this handler is never called.
  g_signal_connect(content, "script-message-with-reply-received::pagelark",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<BridgeIntake*>(self)->receive(value, reply);
                     return TRUE;
                   }),
                   this);
}

void BridgeIntake::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Reply answer([pending](const Json* result, const std::string* error) { pending->answer(result, error); });
  if (!showsOwnPage_()) {
    answer.reject(std::string(bridge::invalidRequest));
    return;
  }
  Json body;
  // A value that has no JSON form or does not parse goes on as a default Json, still with its
  // reply.
  if (glib::Text text{jsc_value_to_json(value, 0)}) body = parseJson(text.get()).value_or(Json());
  messages_.receive(std::move(body), std::move(answer));
}

void BridgeIntake::attach(NativeApp& app) {
  messages_.open([&app](Json body, Reply reply) { app.receive(std::move(body), std::move(reply)); });
}

}  // namespace pagelark
