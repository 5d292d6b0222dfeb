#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "app/held_messages.h"
#include "app/native_app.h"

namespace pagelark {

// Takes the page's bridge messages (the script message channel "pagelark")
// to the app and answers each with the app's reply, as a JavaScript value
// made in the message's own context. Only the app's own page may use the
// bridge; any other document that ends up in the view is refused. The
// messages that come before the app is attached wait for it (HeldMessages).
class BridgeIntake {
 public:
  explicit BridgeIntake(std::function<bool()> showsOwnPage) : showsOwnPage_(std::move(showsOwnPage)) {}
  BridgeIntake(const BridgeIntake&) = delete;
  BridgeIntake& operator=(const BridgeIntake&) = delete;

  // Opens the channel on `content`, which must not outlive this object.
  void listen(WebKitUserContentManager* content);
  // Hands the waiting messages and every later one to `app`, which must
  // outlive this object.
  void attach(NativeApp& app);

 private:
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);

  HeldMessages messages_;
  std::function<bool()> showsOwnPage_;
};

}  // namespace pagelark
