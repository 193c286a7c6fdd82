// WexlGetTokenNameList -outfile FILE
//
// Writes one line "TokenLabel=<label>,TokenManufacturer=<manufacturer>;" per
// token of the store, in the library's order. Opens no token and makes no
// login.
#include <cerrno>
#include <string>

#include "common/list_line.h"

#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/output_file.h"
#include "tools/store/common/store_session.h"
#include "tools/store/common/token_record.h"
#include "tools/store/common/tool_main.h"

namespace wexl::store {
namespace {

std::string tokenLine(const TokenRecord& token) {
  return "TokenLabel=" + zud::listEncode(tokenLabel(token)) + ",TokenManufacturer=" +
         zud::listEncode(tokenManufacturer(token)) + ";\n";
}

int getTokenNameList(int argc, const char* const* argv) {
  const Messages messages = Messages::printing();
  OptionValue listFile;
  if (!parseArguments(argc, argv, {valueOption("-outfile", listFile)})) {
    messages.say("bad parameters");
    return exitBadCommandLine;
  }
  if (int code = checkRequired({{listFile.has_value(), "no outfile specified"}}, messages)) return code;

  StoreSession store;
  if (int code = store.openStore()) {
    messages.say("failure opening virtual store");
    return code;
  }
  if (int code = store.listTokens()) {
    messages.say("failure opening specified token");
    return code;
  }
  const TokenContext& tokens = *store.context();
  std::string list;
  for (int i = 0; i < tokens.count; ++i) list += tokenLine(tokens.tokens[i]);
  if (writeOutputFile(*listFile, list, publicOutputMode) != exitDone) {
    // Out of room, or over the size limit: the file could be made but not written.
    const bool full = errno == ENOSPC || errno == EFBIG || errno == EDQUOT;
    messages.say(full ? "failure writing outfile" : "failure opening outfile");
    return exitFile;
  }
  return exitDone;
}

}  // namespace
}  // namespace wexl::store

int main(int argc, char** argv) { return wexl::store::runTool(wexl::store::getTokenNameList, argc, argv); }
