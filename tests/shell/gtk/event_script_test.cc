/*
 * Checks that eventScript turns an event name and a JSON payload into one line of script calling
 * window.__pagelarkEvent, and gives nothing when the payload has no JSON form.
 */
#include "shell/gtk/event_script.h"

#include <gtest/gtest.h>

namespace pagelark {
namespace {

TEST(EventScript, CallsThePageWithTheJsonTwice) {
  EXPECT_EQ(gtkshell::eventScript("speech:progress", 0.5),
            R"(window.__pagelarkEvent({"name":"speech:progress","payload":0.5}.name, )"
            R"({"name":"speech:progress","payload":0.5}.payload))");
}

TEST(EventScript, KeepsAwkwardStringsIntactOnOneLine) {
  std::string awkward = "quote \" backslash \\ newline \n tab \t </script> \u2028";
  std::optional<std::string> script = gtkshell::eventScript("import:error", Json{{"message", awkward}});
  ASSERT_TRUE(script);
  EXPECT_EQ(script->find('\n'), std::string::npos);
  // The object literal in the script is JSON, and JSON is what it carries.
  std::string_view head = "window.__pagelarkEvent(";
  std::string_view text(*script);
  // The object stands in the script twice, so the first ".name, " closes the first copy, and what
  // lies between the head and that point is complete JSON.
  size_t end = text.find(".name, ");
  ASSERT_NE(end, std::string_view::npos);
  std::optional<Json> event = parseJson(text.substr(head.size(), end - head.size()));
  ASSERT_TRUE(event);
  EXPECT_EQ((*event)["payload"]["message"], awkward);
}

TEST(EventScript, NothingForAPayloadThatCannotBeSerialised) {
  // The bytes FF and FE occur in no UTF-8 text.
  EXPECT_EQ(gtkshell::eventScript("import:error", Json{{"message", std::string("\xff\xfe")}}), std::nullopt);
}

}  // namespace
}  // namespace pagelark
