#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pagelark {

// Where the speech model comes from and how it is recognised. The program
// never interprets the file: it stores, measures and hashes it and hands its
// path to the tool.
struct SpeechModel {
  // The file name at every model location.
  static constexpr std::string_view fileName = "ggml-large-v3-turbo-q5_0.bin";

  std::string url;        // the download address
  std::int64_t size = 0;  // the exact size in bytes
  std::string sha256;     // 64 lowercase hexadecimal digits

  // The build settings.
  static SpeechModel standard();
};

}  // namespace pagelark
