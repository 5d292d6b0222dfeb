#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/image_decode.h"

namespace pagelark::image {

// A smaller copy of a picture for showing it at `width` device pixels:
// the picture decoded under decode()'s checks, scaled down by averaging
// the pixels each output pixel covers (text stays legible, nothing
// shimmers), and encoded as a JPEG of good quality. Nothing when the bytes
// do not decode, when the picture is no wider than `width` (the picture
// itself is as small), or when it has transparency (a JPEG has none, so the
// picture is shown as it is). Safe on hostile input and on any thread.
std::optional<std::string> previewJpeg(std::string_view bytes, std::uint32_t width);

// The picture scaled to `width` × `height` by area averaging. The size must
// be at most the picture's in both directions and at least 1.
Picture scaledDown(const Picture& picture, std::uint32_t width, std::uint32_t height);

// A picture as a JPEG, laid over white where it is transparent; nothing
// when the encoder fails.
std::optional<std::string> encodeJpeg(const Picture& picture, int quality);

}  // namespace pagelark::image
