/*
 * Draws a random UUID with libuuid and returns its text.
 */
#include "base/uuid.h"

#include <uuid/uuid.h>

namespace pagelark {

std::string newUUID() {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters and the closing NUL.
  char text[37];
  uuid_unparse_upper(id, text);
  return text;
}

}  // namespace pagelark
