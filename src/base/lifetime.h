#pragma once

#include <memory>
#include <utility>

namespace pagelark {

// Lets an object hand out callbacks that do nothing once it is gone. The
// owner keeps a Lifetime member (declared last, so it dies first); the
// wrapped callbacks must run on the owner's thread.
class Lifetime {
 public:
  Lifetime() : token_(std::make_shared<char>()) {}
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  template <class F>
  auto guard(F fn) const {
    return [weak = std::weak_ptr<char>(token_), fn = std::move(fn)](auto&&... args) mutable {
      if (weak.lock()) fn(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::shared_ptr<char> token_;
};

}  // namespace pagelark
