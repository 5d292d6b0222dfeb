/*
 * Sends messages to the app as the page would and checks the answers and the events that go back.
 * A body first has to parse as a request within the nesting limit; it is then handled in a later
 * turn of the loop and answered through a Reply, once. Events take the other direction, through
 * emit to the page the fixture installs. The tests cover both directions, including an app that is
 * destroyed with a request pending.
 */
#include "app/bridge.h"

#include <gtest/gtest.h>

#include "app/app_fixture.h"

namespace pagelark {
namespace {

using testing::Answer;
using testing::AppFixture;

const std::string kUnsupported = "Deze functie wordt niet ondersteund.";

class Bridge : public AppFixture {};

TEST_F(Bridge, MessagesThatAreNotRequestsAreInvalid) {
  const Json bodies[] = {
      Json("init"),          Json(nullptr),
      Json::array({"init"}), Json{{"args", Json::array()}},
      Json{{"method", 3}},   Json{{"method", nullptr}},
  };
  for (const Json& body : bodies) {
    Answer answer = send(body);
    EXPECT_EQ(answer.count, 1) << body.dump();
    EXPECT_EQ(answer.error, "Invalid request") << body.dump();
    EXPECT_FALSE(answer.result) << body.dump();
  }
}

// Copying or printing a value recurses per level, so the bridge takes 64
// levels and no more; a body of 50,000 levels is turned away as it is.
TEST_F(Bridge, NestingBeyondTheLimitIsAnInvalidRequest) {
  auto nested = [](size_t levels) {
    // The outer object is one level, so levels - 1 arrays go inside it: for 64 levels that is 63
    // opening and 63 closing brackets.
    return "{\"method\":\"settings:set\",\"args\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  struct Case {
    const char* what;
    size_t levels;
    bool accepted;
  };
  const Case cases[] = {
      {"at the limit", bridge::maxNesting, true},
      {"one level more", bridge::maxNesting + 1, false},
      {"fifty thousand levels", 50000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every text is refused beyond the limit as it is read; a value built
    // some other way meets the same limit at the dispatcher.
    EXPECT_EQ(parseJson(nested(c.levels)).has_value(), c.accepted);
    // SIZE_MAX lifts the parser's own limit, so that a body which is too deep exists as a value
    // and can reach the dispatcher.
    std::optional<Json> body = parseJson(nested(c.levels), SIZE_MAX);
    ASSERT_TRUE(body);
    EXPECT_EQ(nestedDeeperThan(*body, bridge::maxNesting), !c.accepted);
    // Shared with the callback, so a reply that comes late still writes into a live object.
    auto answer = std::make_shared<Answer>();
    app->receive(std::move(*body), Reply([answer](const Json* result, const std::string* error) {
                   ++answer->count;
                   if (result) answer->result = *result;
                   if (error) answer->error = *error;
                 }));
    pumpUntil([&] { return answer->count > 0; });
    EXPECT_EQ(answer->count, 1);
    if (c.accepted) {
      // The accepted body passes nested arrays where settings:set takes an object, so the settings
      // stay at their default.
      EXPECT_EQ(answer->result, Json({{"trashOriginals", false}}));
    } else {
      EXPECT_EQ(answer->error, "Invalid request");
    }
  }
}

TEST_F(Bridge, UnknownMethodsFailWithTheUnsupportedFeatureText) {
  // Names are matched exactly: other case, a trailing space or an empty name is an unknown method.
  for (const char* method : {"INIT", "init ", "doc:Save", "", "nothing"}) {
    Answer answer = call(method);
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.error, kUnsupported) << method;
  }
}

TEST_F(Bridge, ArgsThatAreNotAnArrayCountAsEmpty) {
  // Here args is the object {"a":1}; below it is absent. Both become an empty array, so a handler
  // gets an array either way.
  auto request = bridge::parseRequest(Json{{"method", "image:delete"}, {"args", {{"a", 1}}}, {"x", 1}});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "image:delete");
  EXPECT_EQ(request->args, Json::array());
  request = bridge::parseRequest(Json{{"method", "m"}});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->args, Json::array());
}

TEST_F(Bridge, InitAnswersSixKeys) {
  NativeApp::Config config;
  config.screenshotDir = "/home/me/Pictures/Screenshots";
  open(config);
  Answer answer = send(Json{{"method", "init"}, {"args", 7}, {"extra", true}});
  ASSERT_TRUE(answer.result) << answer.error.value_or("");
  const Json& r = *answer.result;
  EXPECT_EQ(r.size(), 6u);
  // The config leaves the version unset, so this is the fallback.
  EXPECT_EQ(r["version"], "0.5.0-native-preview");
  EXPECT_TRUE(r["buildDate"].is_null());
  EXPECT_EQ(r["doc"]["chapters"], Json::array());
  EXPECT_TRUE(r["doc"]["created"].is_number());
  EXPECT_EQ(r["imageBase"], "pagelark-image://local/");
  EXPECT_EQ(r["screenshotDir"], "/home/me/Pictures/Screenshots");
  EXPECT_EQ(r["settings"], Json({{"trashOriginals", false}}));
}

TEST_F(Bridge, InitReportsTheBuildVersionAndNoWatcherAsEmpty) {
  NativeApp::Config config;
  config.version = "1.2.3";
  open(config);
  Answer answer = call("init");
  EXPECT_EQ((*answer.result)["version"], "1.2.3");
  EXPECT_EQ((*answer.result)["screenshotDir"], "");
}

TEST_F(Bridge, EachRequestIsHandledInItsOwnTaskOnTheLoop) {
  int answered = 0;
  app->receive(Json{{"method", "init"}}, Reply([&](const Json*, const std::string*) { ++answered; }));
  EXPECT_EQ(answered, 0) << "not answered inside the message callback";
  pump();
  EXPECT_EQ(answered, 1);
}

TEST_F(Bridge, RequestsPendingWhenTheAppGoesAwayAreStillAnsweredOnce) {
  int answered = 0;
  std::string text;
  app->receive(Json{{"method", "init"}}, Reply([&](const Json*, const std::string* error) {
                 ++answered;
                 if (error) text = *error;
               }));
  // The request is queued but has not run. Destroying the app must not lose its reply, and the
  // pump afterwards must not answer it again.
  app.reset();
  pump();
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(text, Reply::abandonedText());
}

TEST(ReplyTest, AnswersExactlyOnce) {
  int results = 0, errors = 0;
  {
    // The inner scope destroys both copies before the counts are read, so an answer given by a
    // destructor would be counted too.
    Reply reply([&](const Json* r, const std::string* e) {
      results += r != nullptr;
      errors += e != nullptr;
    });
    // Copies share one answered state: once the copy has resolved, rejecting through the original
    // does nothing.
    Reply copy = reply;
    copy.resolve(true);
    reply.reject("late");
    copy.resolve(false);
  }
  EXPECT_EQ(results, 1);
  EXPECT_EQ(errors, 0);
}

TEST_F(Bridge, EmitSendsTheNameAndPayloadToThePage) {
  // Characters that would end or break a string or script block if they were put into the page
  // unescaped; the payload must arrive equal.
  std::string awkward = "quote \" backslash \\ newline \n tab \t </script> \u2028";
  app->emit("import:error", Json{{"message", awkward}});
  EXPECT_EQ(page.events, std::vector<Json>{(Json{{"name", "import:error"}, {"payload", {{"message", awkward}}}})});
}

TEST_F(Bridge, EmitDropsPayloadsThatCannotBeSerialisedAndGoesOn) {
  // The bytes FF FE are not UTF-8 and cannot be written as JSON text. The event is dropped without
  // stopping later ones.
  app->emit("import:error", Json{{"message", std::string("\xff\xfe")}});
  EXPECT_TRUE(page.events.empty());
  app->emit("speech:progress", 1.0);
  EXPECT_EQ(page.events.size(), 1u);
  // With no page set, emit has nowhere to send to and the count stays at one.
  app->setPage(nullptr);
  app->emit("speech:progress", 1.0);
  EXPECT_EQ(page.events.size(), 1u);
}

}  // namespace
}  // namespace pagelark
