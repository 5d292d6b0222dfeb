#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/wiring.h"

namespace pagelark {

// The development hooks through which the end-to-end tests (tests/tools)
// drive the desktop application. They are read from the environment here
// and nowhere else, and every one is honoured only together with
// PAGELARK_TEST_SCRIPT, so that no single variable in a user's environment
// changes what the application does.
struct TestHooks {
  // PAGELARK_TEST_SCRIPT=PATH: a script injected into the page once it has
  // loaded. The page's console is then written to standard output, where
  // the test reads what the script reports, and mock capture devices stand
  // in for a microphone the test machine lacks.
  std::string pageScript;
  // PAGELARK_TEST_MEDIA=real: keeps the real audio stack (GStreamer and
  // PulseAudio) instead of the mock devices, for the test that records
  // through a virtual microphone.
  bool realMedia = false;
  // PAGELARK_TEST_MODEL=SIZE:SHA256: the speech service accepts a model of
  // that size and digest, so that a test can transcribe with a small
  // stand-in model.
  struct Model {
    std::int64_t size = 0;
    std::string sha256;
  };
  std::optional<Model> model;

  static TestHooks fromEnvironment();

  bool active() const { return !pageScript.empty(); }
  // The app's options these hooks change (the speech model).
  wiring::AppOptions appOptions() const;
  // Injects the test script and sets up the console and capture devices.
  void applyTo(WebKitUserContentManager* content, WebKitSettings* settings) const;
};

}  // namespace pagelark
