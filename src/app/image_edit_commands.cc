/*
 * Answers the page's two requests around an edited picture: one hands a stored picture out as
 * base64, the other stores the page's rendered result as a new image. Names and arguments are
 * checked on the calling thread, the file reading or decoding runs on a worker, and a callback
 * guarded by lifetime_ sends the answer. A rendered picture passes through checkRendered before
 * the store sees it, and a successful import is also handed to the text recognition.
 */
#include "app/image_edit_commands.h"

#include "app/bridge.h"
#include "base/base64.h"
#include "base/outside_file.h"
#include "base/texts.h"
#include "image/image_decode.h"

namespace pagelark {
namespace {

Json refusal(std::string_view text) { return Json{{"error", std::string(text)}}; }

}  // namespace

void ImageEditCommands::registerWith(Dispatcher& dispatcher) {
  dispatcher.add("image:read", this, &ImageEditCommands::read);
  dispatcher.add("image:edit", this, &ImageEditCommands::edit);
}

Result<image::CheckedImage> ImageEditCommands::checkRendered(std::string bytes) {
  // A refused picture is an invalid image with a text about the edit.
  auto fail = [](std::string_view text) {
    return Error(ErrorDomain::store, int(StoreError::invalidImage), std::string(text));
  };
  // The tests run from cheap to costly: the byte count, the leading bytes and the header come
  // first, and the full decode comes last.
  if (bytes.size() > files::maxImageBytes) return fail(texts::editedImageTooLarge);
  if (image::sniff(bytes) != image::Kind::png) return fail(texts::editedImageInvalid);
  std::optional<image::PictureSize> size = image::declaredSize(bytes);
  // declaredSize answers nothing for a header beyond the decoder's limits.
  if (!size && image::isComplete(bytes)) return fail(texts::editedImageTooLarge);
  // Metadata is stripped before the decode test, so the bytes that were checked are exactly the
  // bytes that get stored.
  std::optional<std::string> plain = image::pngWithoutMetadata(bytes);
  if (!plain) return fail(texts::editedImageInvalid);
  std::optional<image::CheckedImage> checked = image::CheckedImage::check(std::move(*plain));
  if (!checked) return fail(texts::editedImageInvalid);
  return std::move(*checked);
}

void ImageEditCommands::read(const Json& args, const Reply& reply) {
  const std::string* name = bridge::textArgument(args, 0);
  if (!name || !store_.imageFile(*name)) return reply.resolve(refusal(texts::editedImageGone));
  // Read on a worker without following a link, like every stored picture.
  loop_.background<Result<files::FileBytes>>(
      [folder = store_.imagesFolder(), name = *name] { return files::readRegular(folder, name, files::maxImageBytes); },
      lifetime_.guard([reply](Result<files::FileBytes> bytes) {
        if (!bytes) return reply.resolve(refusal(texts::editedImageGone));
        // The type comes from the bytes, not the name: a JPEG stored under a ".png" name is still
        // announced as "image/jpeg".
        std::optional<image::Kind> kind = image::sniff(bytes->bytes);
        if (!kind) return reply.resolve(refusal(texts::editedImageInvalid));
        reply.resolve(Json{{"data", base64::encode(bytes->bytes)},
                           {"type", *kind == image::Kind::png ? "image/png" : "image/jpeg"}});
      }));
}

void ImageEditCommands::edit(const Json& args, const Reply& reply) {
  const std::string* original = bridge::textArgument(args, 0);
  const std::string* text = bridge::textArgument(args, 1);
  std::optional<std::string> bytes = text ? base64::decode(*text) : std::nullopt;
  if (!original || !bytes) return reply.fail(makeError(StoreError::invalidImage));
  std::optional<AppStore::Path> file = store_.imageFile(*original);
  if (!file || !store_.usesImage(*original) || !files::openRegular(store_.imagesFolder(), *original)) {
    return reply.resolve(refusal(texts::editedImageGone));
  }
  // The name is copied into the callback because `original` points into `args`, which belong to
  // the call that has returned by then.
  loop_.background<Result<image::CheckedImage>>(
      [bytes = std::move(*bytes)]() mutable { return checkRendered(std::move(bytes)); },
      lifetime_.guard([this, reply, original = *original](Result<image::CheckedImage> checked) {
        if (!checked) return reply.resolve(refusal(checked.error().description()));
        // The original may have gone while the worker ran (a new document).
        if (!store_.usesImage(original)) return reply.resolve(refusal(texts::editedImageGone));
        Result<std::string> name = store_.importImage(*checked, "png");
        if (!name) return reply.resolve(refusal(name.error().description()));
        // Recognition is started only after the import succeeded and the page has its answer, so a
        // refused edit never reaches it.
        reply.resolve(Json{{"image", *name}});
        texts_.imported(*name);
      }));
}

}  // namespace pagelark
