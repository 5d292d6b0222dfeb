// The bridge commands about the stored images.

#include "app/image_commands.h"

#include "app/bridge.h"
#include "base/base64.h"
#include "base/outside_file.h"

namespace pagelark {

void ImageCommands::registerWith(Dispatcher& dispatcher) {
  dispatcher.add("image:paste", this, &ImageCommands::pasteImage);
  dispatcher.add("clipboard:paste", this, &ImageCommands::pasteClipboard);
  dispatcher.add("image:delete", this, &ImageCommands::deleteImage);
  dispatcher.add("image:open", this, &ImageCommands::openImage);
  dispatcher.add("image:copy", this, &ImageCommands::copyImage);
}

// Stores pasted image bytes. The decode test may take seconds on a large
// picture, so it runs on a worker and the store only writes the checked
// bytes; answers {"image": name} or {"error": text}.
void ImageCommands::importOnWorker(std::string bytes, std::string extension, const Reply& reply) {
  auto refuse = [reply] { reply.resolve(Json{{"error", makeError(StoreError::invalidImage).description()}}); };
  if (bytes.size() > files::maxImageBytes) return refuse();
  loop_.background<std::optional<image::CheckedImage>>(
      [bytes = std::move(bytes)]() mutable { return image::CheckedImage::check(std::move(bytes)); },
      lifetime_.guard([this, reply, refuse, extension](std::optional<image::CheckedImage> checked) {
        if (!checked) return refuse();
        Result<std::string> name = store_.importImage(*checked, extension);
        if (name) {
          reply.resolve(Json{{"image", *name}});
          texts_.imported(*name);
        } else {
          reply.resolve(Json{{"error", name.error().description()}});
        }
      }));
}

void ImageCommands::pasteImage(const Json& args, const Reply& reply) {
  const std::string* text = bridge::textArgument(args, 0);
  std::optional<std::string> bytes = text ? base64::decode(*text) : std::nullopt;
  if (!bytes) {
    reply.fail(makeError(StoreError::invalidImage));
    return;
  }
  const std::string* ext = bridge::textArgument(args, 1);
  importOnWorker(std::move(*bytes), ext ? *ext : std::string("png"), reply);
}

// The page asks when the web view handed it no image on a paste: the image
// on the system clipboard is stored like a pasted one. Answers
// {"image": name}, {"error": text} when the store refuses it, or null when
// the clipboard holds no image.
void ImageCommands::pasteClipboard(const Json&, const Reply& reply) {
  desktop_.readClipboardImage(lifetime_.guard([this, reply](std::optional<std::string> png) {
    if (!png) return reply.resolve(nullptr);
    importOnWorker(std::move(*png), "png", reply);
  }));
}

void ImageCommands::deleteImage(const Json& args, const Reply& reply) {
  if (const std::string* name = bridge::textArgument(args, 0)) store_.markDeleted(*name);
  reply.resolve(true);
}

void ImageCommands::openImage(const Json& args, const Reply& reply) {
  if (const std::string* name = bridge::textArgument(args, 0)) {
    // Only the stored image itself is opened, never what a link points at.
    std::optional<AppStore::Path> file = store_.imageFile(*name);
    if (file && files::openRegular(store_.imagesFolder(), *name)) desktop_.openFile(*file);
  }
  reply.resolve(true);
}

void ImageCommands::copyImage(const Json& args, const Reply& reply) {
  const std::string* name = bridge::textArgument(args, 0);
  std::optional<AppStore::Path> file = name ? store_.imageFile(*name) : std::nullopt;
  if (!file) return reply.resolve(Json{{"ok", false}});
  // Read on a worker, without following a link, so that the clipboard gets
  // the stored image and nothing a link points at.
  loop_.background<Result<files::FileBytes>>(
      [folder = store_.imagesFolder(), name = *name]() {
        return files::readRegular(folder, name, files::maxImageBytes);
      },
      lifetime_.guard([this, reply, file = *file](Result<files::FileBytes> read) {
        if (!read) return reply.resolve(Json{{"ok", false}});
        desktop_.setClipboardImage(std::move(read->bytes), file, [reply](bool copied) {
          reply.resolve(Json{{"ok", copied}});
        });
      }));
}

}  // namespace pagelark
