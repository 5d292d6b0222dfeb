#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace pagelark::image {

// The largest image the decode test accepts. The declared size is checked
// before anything of that size is allocated, so that a small file that
// claims an enormous picture (a decompression bomb) is refused cheaply.
inline constexpr std::uint32_t maxSide = 30000;
inline constexpr std::uint64_t maxPixels = 500'000'000;

// True when `bytes` hold a complete PNG or JPEG image that decodes, every
// row of it, within the limits above. The kind is recognised from the
// bytes, never from a file name. Truncated or corrupt data, other formats
// and empty input are refused. Safe on hostile input and on any thread.
bool decodesAsImage(std::string_view bytes);

// The same test on the contents of a file; false when it cannot be read.
bool fileDecodesAsImage(const std::filesystem::path& path);

}  // namespace pagelark::image
