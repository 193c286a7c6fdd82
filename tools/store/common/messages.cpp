/*
 * Prints a tool's messages on standard output only when made by printing(); a silent Messages
 * drops every say call.
 */
#include "tools/store/common/messages.h"

#include <cstdarg>
#include <cstdio>

namespace wexl::store {

Messages Messages::printing() {
  Messages messages(true);
  messages.say("Starting ....");
  return messages;
}

void Messages::say(const char* format, ...) const {
  if (!print_) return;
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  // Flushed at once, so each message is out before the tool goes on.
  std::fflush(stdout);
}

}  // namespace wexl::store
