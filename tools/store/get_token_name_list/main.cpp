// WexlGetTokenNameList -outfile FILE
//
// Writes one line "TokenLabel=<label>,TokenManufacturer=<manufacturer>;" per
// token of the store, in the library's order. Opens no token and makes no
// login.
#include <cerrno>
#include <optional>
#include <string>

#include "common/config_file.h"
#include "common/list_line.h"
#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"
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
  OptionValue listFile;
  const std::optional<int> parsed =
      parseArguments(argc, argv, {"WexlGetTokenNameList", "Writes the label and manufacturer of every token."},
                     {valueOption("-outfile", listFile, "FILE", "the token list to write")});
  if (parsed == exitDone) return exitDone;  // the usage was printed
  const Messages messages = Messages::printing();
  if (parsed) {
    if (*parsed == exitBadCommandLine) messages.say("bad parameters");
    return *parsed;
  }
  if (int code = checkRequired({{listFile.has_value(), "-outfile", "no outfile specified"}}, messages)) return code;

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
    reportFailure(full ? "cannot write %s" : "cannot create %s", listFile->c_str());
    return exitFile;
  }
  // An empty list is no failure, but worth a word: where the tokens would
  // have been configured.
  if (tokens.count == 0) {
    const std::optional<std::string> directory = zud::configDirectory();
    reportNote("no token found (the tokens are the lines of zudP11.cfg in %s)",
               directory ? directory->c_str() : "the configuration directory");
  }
  return exitDone;
}

}  // namespace
}  // namespace wexl::store

int main(int argc, char** argv) { return wexl::store::runTool(wexl::store::getTokenNameList, argc, argv); }
