// Asks the browser hosts once through the client library and prints the
// result as one JSON line, for the process tests.
//   browser_link_probe --folder DIR [--pid N] [--at MS] [--limit MS] [--confirm MS] [--grace MS]

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "browser_host/json_value.h"
#include "browser_host/link_client.h"

int main(int argc, char** argv) {
  using namespace pagelark::browserlink;
  PageQuery query;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i], value = argv[i + 1];
    if (option == "--folder") query.folder = value;
    else if (option == "--pid") query.browserPid = std::stoll(value);
    else if (option == "--at") query.at = std::stoll(value);
    else if (option == "--limit") query.limit = std::chrono::milliseconds(std::stoll(value));
    else if (option == "--confirm") query.confirmWait = std::chrono::milliseconds(std::stoll(value));
    else if (option == "--grace") query.focusGrace = std::chrono::milliseconds(std::stoll(value));
    else return 2;
  }
  auto started = std::chrono::steady_clock::now();
  PageResult result = lookUpPage(query);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::string page =
      result.page ? "{\"url\":" + quoteJson(result.page->url) + ",\"title\":" + quoteJson(result.page->title) + "}"
                  : "null";
  std::printf(
      "{\"page\":%s,\"stale\":%s,\"browserPid\":%lld,\"hostsAsked\":%d,\"hostsAnswered\":%d,"
      "\"deadRemoved\":%d,\"ms\":%.3f}\n",
      page.c_str(), result.stale ? "true" : "false", static_cast<long long>(result.browserPid.value_or(0)),
      result.hostsAsked, result.hostsAnswered, result.deadRemoved, ms);
  return 0;
}
