#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "app/native_app.h"

namespace pagelark {

// Takes the page's bridge messages (the script message channel "pagelark")
// to the app and answers each with the app's reply, as a JavaScript value
// made in the message's own context. Only the app's own page may use the
// bridge; any other document that ends up in the view is refused.
class BridgeIntake {
 public:
  BridgeIntake(NativeApp& app, std::function<bool()> showsOwnPage)
      : app_(app), showsOwnPage_(std::move(showsOwnPage)) {}
  BridgeIntake(const BridgeIntake&) = delete;
  BridgeIntake& operator=(const BridgeIntake&) = delete;

  // Opens the channel on `content`, which must not outlive this object.
  void listen(WebKitUserContentManager* content);

 private:
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);

  NativeApp& app_;
  std::function<bool()> showsOwnPage_;
};

}  // namespace pagelark
