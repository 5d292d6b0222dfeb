#pragma once

#include <cairo.h>
#include <gio/gio.h>
#include <jpeglib.h>
#include <cstdio>  // before jpeglib.h, which uses FILE

#include "image/image_samples.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Picture files and external tools for the export tests.
namespace pagelark::testing {

namespace detail {

inline cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace detail

// PNG bytes of a width x height picture: a blue frame around a pale field.
inline std::string makePNG(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.2, 0.4, 0.7);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.9, 0.9, 0.95);
  cairo_rectangle(cr, width * 0.1, height * 0.1, width * 0.8, height * 0.8);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::string bytes;
  cairo_surface_write_to_png_stream(surface, detail::appendBytes, &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

// Baseline RGB JPEG bytes of a width x height picture.
inline std::string makeJPEG(int width, int height) { return makeJpeg(JpegOptions{unsigned(width), unsigned(height)}); }

// Points TMPDIR at `folder`, made when it is missing, for as long as it
// lives; then TMPDIR is as it was.
class TmpdirOverride {
 public:
  explicit TmpdirOverride(const std::filesystem::path& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    std::filesystem::create_directories(folder);
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TmpdirOverride() {
    if (old_) {
      setenv("TMPDIR", old_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  TmpdirOverride(const TmpdirOverride&) = delete;
  TmpdirOverride& operator=(const TmpdirOverride&) = delete;

 private:
  std::optional<std::string> old_;
};

// Runs a program (no shell) and returns what it wrote to stdout; fails the
// test when it cannot be started or exits with a status other than 0.
inline std::string runTool(const std::vector<std::string>& argv, const std::filesystem::path& workingDirectory = {}) {
  std::vector<const char*> args;
  for (const std::string& arg : argv) args.push_back(arg.c_str());
  args.push_back(nullptr);
  GSubprocessLauncher* launcher =
      g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  if (!workingDirectory.empty()) g_subprocess_launcher_set_cwd(launcher, workingDirectory.c_str());
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);
  if (!process) {
    ADD_FAILURE() << argv[0] << " did not start: " << error->message;
    g_error_free(error);
    return {};
  }
  GBytes* out = nullptr;
  GBytes* err = nullptr;
  g_subprocess_communicate(process, nullptr, nullptr, &out, &err, nullptr);
  auto text = [](GBytes* bytes) {
    if (!bytes) return std::string();
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string copy(data ? data : "", size);
    g_bytes_unref(bytes);
    return copy;
  };
  std::string output = text(out);
  std::string errors = text(err);
  EXPECT_TRUE(g_subprocess_get_successful(process)) << argv[0] << " failed: " << errors;
  g_object_unref(process);
  return output;
}

}  // namespace pagelark::testing
