// Writes a PNG of the given lines of text, for the process tests:
//   text_png OUT.png WIDTH HEIGHT LINE...

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ocr/text_image.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: text_png OUT.png WIDTH HEIGHT LINE...\n");
    return 2;
  }
  std::vector<std::string> lines(argv + 4, argv + argc);
  pagelark::testing::TextStyle style;
  style.font = "DejaVu Sans 28px";
  pagelark::testing::TextPicture picture =
      pagelark::testing::drawText(std::atoi(argv[2]), std::atoi(argv[3]), lines, style);
  std::ofstream(argv[1], std::ios::binary) << picture.png;
  return picture.png.empty() ? 1 : 0;
}
