#include "app/held_messages.h"

namespace pagelark {

void HeldMessages::receive(Json body, Reply reply) {
  if (receiver_) {
    receiver_(std::move(body), std::move(reply));
  } else if (refused_) {
    reply.reject(refusal_);
  } else {
    held_.emplace_back(std::move(body), std::move(reply));
  }
}

void HeldMessages::open(Receiver receiver) {
  refused_ = false;
  // A receiver may answer at once, and the answer make the page send its
  // next message into this object: that one is held behind the others
  // until every earlier one is delivered.
  while (!held_.empty()) {
    std::vector<std::pair<Json, Reply>> held = std::move(held_);
    held_.clear();
    for (auto& [body, reply] : held) receiver(std::move(body), std::move(reply));
  }
  receiver_ = std::move(receiver);
}

void HeldMessages::refuse(std::string text) {
  receiver_ = nullptr;
  refused_ = true;
  refusal_ = std::move(text);
  std::vector<std::pair<Json, Reply>> held = std::move(held_);
  held_.clear();
  for (auto& message : held) message.second.reject(refusal_);
}

}  // namespace pagelark
