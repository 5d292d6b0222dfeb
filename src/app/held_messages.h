#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/reply.h"
#include "base/json.h"

namespace pagelark {

// The page's bridge messages while the app they are for does not exist yet.
// The desktop shell starts loading the page before it opens the store, so
// that the web process starts while the store is read; a message the page
// sends meanwhile ("init" first of all) is held and delivered, in the order
// it came, once the app is there. When the app never comes (the store could
// not be opened) every held message is refused.
class HeldMessages {
 public:
  using Receiver = std::function<void(Json body, Reply reply)>;

  // Delivers `body` to the receiver, or holds it until there is one.
  void receive(Json body, Reply reply);
  // From now on messages go to `receiver`; the held ones go first.
  void open(Receiver receiver);
  // Refuses the held messages and every later one with `text`.
  void refuse(std::string text);

 private:
  Receiver receiver_;
  std::vector<std::pair<Json, Reply>> held_;
  std::string refusal_;
  bool refused_ = false;
};

}  // namespace pagelark
