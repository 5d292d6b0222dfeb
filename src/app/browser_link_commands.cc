/*
 * Answers the page's browser link requests. Each method first refuses unexpected arguments and
 * then fails when no setup was bound, so the code after those two checks can rely on setup_.
 * status and install share answerStatus, which does the file work on a worker and finishes on the
 * main loop; openExtension answers straight away.
 */
#include "app/browser_link_commands.h"

#include "app/bridge.h"
#include "base/error.h"
#include "base/texts.h"

namespace pagelark {
namespace {

// These methods take no arguments; anything else is a page out of step.
bool noArguments(const Json& args) { return args.is_null() || (args.is_array() && args.empty()); }

Error unsupportedError() { return fileError(FileError::unsupported); }

}  // namespace

void BrowserLinkCommands::registerWith(Dispatcher& dispatcher) {
  dispatcher.add("browser:status", this, &BrowserLinkCommands::status);
  dispatcher.add("browser:install", this, &BrowserLinkCommands::install);
  dispatcher.add("browser:extension", this, &BrowserLinkCommands::openExtension);
}

void BrowserLinkCommands::answerStatus(const Reply& reply, std::function<Json(BrowserLinkSetup&)> before) {
  // The worker holds its own share of the setup, so a later setSetup cannot free it under the
  // running job.
  loop_.background<Json>(
      [setup = setup_, before = std::move(before)] {
        // `before` runs first: the status must see what it changed.
        Json done = before ? before(*setup) : Json();
        Json result = setup->status();
        // Only install passes `before`, so a plain status answer has no "installed" key.
        if (before) result["installed"] = std::move(done);
        return result;
      },
      lifetime_.guard([this, reply](Json result) {
        // The store is read here and not on the worker, which touches only the setup.
        result["accessibilityLookup"] = store_.settings().accessibilityLookup;
        reply.resolve(std::move(result));
      }));
}

void BrowserLinkCommands::status(const Json& args, const Reply& reply) {
  if (!noArguments(args)) return reply.reject(std::string(bridge::invalidRequest));
  if (!setup_) return reply.fail(unsupportedError());
  answerStatus(reply, nullptr);
}

void BrowserLinkCommands::install(const Json& args, const Reply& reply) {
  if (!noArguments(args)) return reply.reject(std::string(bridge::invalidRequest));
  if (!setup_) return reply.fail(unsupportedError());
  // The new manifests are written first, so the status shows their effect.
  answerStatus(reply, [](BrowserLinkSetup& setup) { return setup.installManifests(); });
}

void BrowserLinkCommands::openExtension(const Json& args, const Reply& reply) {
  if (!noArguments(args)) return reply.reject(std::string(bridge::invalidRequest));
  if (!setup_) return reply.fail(unsupportedError());
  std::filesystem::path folder = setup_->extensionFolder();
  std::error_code ec;
  // With the error code, a folder that cannot be examined gives false instead of an exception, and
  // so the same answer as a missing one.
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
    return reply.reject(std::string(texts::linkNoExtensionFolder));
  }
  desktop_.openFile(folder);
  reply.resolve(Json{{"path", folder.string()}});
}

}  // namespace pagelark
