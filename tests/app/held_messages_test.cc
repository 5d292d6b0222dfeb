#include "app/held_messages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_fixture.h"

namespace pagelark {
namespace {

using testing::Answer;
using testing::AppFixture;

class HeldMessagesTest : public AppFixture {
 protected:
  // Sends `method` into `held`; the answer lands in the returned record.
  std::shared_ptr<Answer> sendHeld(HeldMessages& held, const std::string& method) {
    auto answer = std::make_shared<Answer>();
    held.receive(Json{{"method", method}, {"args", Json::array()}},
                 Reply([answer](const Json* result, const std::string* error) {
                   ++answer->count;
                   if (result) answer->result = *result;
                   if (error) answer->error = *error;
                 }));
    return answer;
  }
};

// The page asks for "init" while the store is still being opened: the
// question waits, and is answered by the app with the whole document once
// the app is there.
TEST_F(HeldMessagesTest, AMessageBeforeTheAppWaitsAndIsAnsweredByIt) {
  HeldMessages held;
  std::shared_ptr<Answer> init = sendHeld(held, "init");
  pump();
  EXPECT_EQ(init->count, 0);

  held.open([this](Json body, Reply reply) { app->receive(std::move(body), std::move(reply)); });
  pumpUntil([&] { return init->count > 0; });
  ASSERT_TRUE(init->result) << init->error.value_or("");
  EXPECT_TRUE((*init->result)["doc"].contains("chapters"));

  std::shared_ptr<Answer> later = sendHeld(held, "doc:title");
  pumpUntil([&] { return later->count > 0; });
  EXPECT_EQ(later->count, 1);
  EXPECT_FALSE(later->error);
}

// Held messages reach the app in the order they came, also when the app
// answers at once and the answer brings the page's next message.
TEST_F(HeldMessagesTest, HeldMessagesAreDeliveredInTheirOrder) {
  HeldMessages held;
  std::vector<std::string> delivered;
  for (const char* method : {"init", "doc:title", "settings:get"}) sendHeld(held, method);
  bool answeredOnce = false;
  held.open([&](Json body, Reply reply) {
    delivered.push_back(body["method"].get<std::string>());
    reply.resolve(true);
    if (!answeredOnce) {
      answeredOnce = true;
      sendHeld(held, "next");
    }
  });
  sendHeld(held, "last");
  EXPECT_EQ(delivered, (std::vector<std::string>{"init", "doc:title", "settings:get", "next", "last"}));
}

// The store could not be opened: nothing waits for an app that never comes.
TEST_F(HeldMessagesTest, RefusedMessagesAreAnsweredWithTheRefusal) {
  HeldMessages held;
  std::shared_ptr<Answer> before = sendHeld(held, "init");
  held.refuse("Het document kan niet worden gelezen.");
  std::shared_ptr<Answer> after = sendHeld(held, "init");
  for (const auto& answer : {before, after}) {
    EXPECT_EQ(answer->count, 1);
    EXPECT_EQ(answer->error, "Het document kan niet worden gelezen.");
  }
}

}  // namespace
}  // namespace pagelark
