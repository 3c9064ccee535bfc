/*
 * Builds an Error from an errno value and keeps it in the generic category, so callers can compare
 * its code with std::errc values.
 */
#include "platform/foundation/errno_error.h"

#include <string>
#include <system_error>

namespace platform {

Error errorFromErrno(std::string_view context, int errnum) {
  std::string text(context);
  text += ": ";
  text += std::generic_category().message(errnum);
  return Error{std::move(text), std::error_code(errnum, std::generic_category())};
}

}  // namespace platform
