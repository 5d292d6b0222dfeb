/*
 * Answers the page's picture requests with bytes or an error. The callback registered on the
 * context hands each request to serve, which queues it until attach has set images_ and from then
 * on passes its URI to the ImageScheme. The result comes back through finish, at once or later.
 */
#include "shell/gtk/image_scheme_handler.h"

#include <memory>
#include <string>

#include "base/glib_handles.h"

namespace pagelark {
namespace {

void finish(WebKitURISchemeRequest* request, Result<ImageResponse> image) {
  if (!image) {
    glib::ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, image.error().description().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The bytes move to the heap because the stream may still read them after this function returns;
  // the GBytes deletes the string with its last reference.
  auto* bytes = new std::string(std::move(image->bytes));
  glib::Bytes held(g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), +[](gpointer owned) { delete static_cast<std::string*>(owned); }, bytes));
  glib::Object<GInputStream> stream(g_memory_input_stream_new_from_bytes(held.get()));
  webkit_uri_scheme_request_finish(request, stream.get(), gint64(g_bytes_get_size(held.get())),
                                   image->mimeType.c_str());
}

}  // namespace

void ImageSchemeHandler::serveOn(WebKitWebContext* context) {
  const std::string scheme(ImageScheme::scheme);
  // A request may be answered later (a picture's copy is made on a worker),
  // so it is held until then.
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) {
        // WebKit only lends the request to this callback, so the shared pointer takes its own
        // reference and drops it with its last copy.
        static_cast<ImageSchemeHandler*>(self)->serve(
            Request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), g_object_unref));
      },
      this, nullptr);
  webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context),
                                                       scheme.c_str());
}

void ImageSchemeHandler::attach(ImageScheme& images) {
  images_ = &images;
  // With images_ already set, serve no longer appends to waiting_, and the requests go out in
  // arrival order.
  std::vector<Request> waiting = std::move(waiting_);
  waiting_.clear();
  for (Request& request : waiting) serve(std::move(request));
}

void ImageSchemeHandler::serve(Request request) {
  if (!images_) {
    waiting_.push_back(std::move(request));
    return;
  }
  images_->serve(webkit_uri_scheme_request_get_uri(request.get()),
                 [request](Result<ImageResponse> image) { finish(request.get(), std::move(image)); });
}

}  // namespace pagelark
