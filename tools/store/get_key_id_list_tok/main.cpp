// WexlGetKeyIdListTok -tokid TOKEN -tokpin PIN -indexfile FILE -path DIR
//                     [-user | -people | -ca]
//
// Writes, for one token, a list file per kind of certificate (DIR/userlist,
// DIR/peoplelist, DIR/calist) with one certificate id line per certificate,
// and an index file naming those list files. With a kind flag (the last one
// counts) only that kind is written, even when it has no certificate; without
// one every kind that has certificates. Silent on standard output: the
// outcome is the exit code (and, after a failure, one line on standard
// error).
#include <string>
#include <string_view>

#include "common/list_line.h"

#include "tools/store/common/arguments.h"
#include "tools/store/common/exit_codes.h"
#include "tools/store/common/failure.h"
#include "tools/store/common/library_owners.h"
#include "tools/store/common/output_file.h"
#include "tools/store/common/store_session.h"
#include "tools/store/common/token_record.h"
#include "tools/store/common/tool_main.h"

namespace wexl::store {
namespace {

struct CertificateKind {
  int type;              // of certListFill
  const char* name;      // in the index line
  const char* listName;  // of the list file
};

constexpr CertificateKind kinds[] = {
    {KESTRUNE_CERT_USER, "user", "userlist"},
    {KESTRUNE_CERT_PEOPLE, "people", "peoplelist"},
    {KESTRUNE_CERT_CA, "ca", "calist"},
};

// "TokenLabel=<token>:KeyLabel=<label>,KeyId=<id>;" and a line feed, each
// value encoded (common/list_line.h): no label can forge a field or a line.
std::string certIdLine(const CertListEntry& entry) {
  return "TokenLabel=" + zud::listEncode(entry.token ? tokenLabel(*entry.token) : std::string()) +
         ":KeyLabel=" + zud::listEncode(std::string_view(entry.label, entry.labelLength)) +
         ",KeyId=" + zud::listEncode(std::string_view(reinterpret_cast<const char*>(entry.id), entry.idLength)) +
         ";\n";
}

// Lists one kind of certificate: its list file, then its line of the index.
// An empty list is skipped when `skipEmpty`.
int writeKind(StoreSession& store, const CertificateKind& kind, bool skipEmpty, const std::string& directory,
              std::string& index) {
  CertListPtr certificates(certListNew());
  if (!certificates) return exitNoMemory;
  if (int code = certListFill(store.context(), kind.type, certificates.get())) return code;
  if (skipEmpty && certificates->count == 0) return exitDone;

  const std::string path = directory + "/" + kind.listName;
  std::string list;
  for (int i = 0; i < certificates->count; ++i) list += certIdLine(certificates->entries[i]);
  if (int code = writeOutputFile(path, list, publicOutputMode)) return code;
  index += std::string("CERTTYPE=") + kind.name + ",FILEPATH=" + zud::listEncode(path) + ";\n";
  return exitDone;
}

int getKeyIdListTok(int argc, const char* const* argv) {
  const Messages messages = Messages::silent();
  OptionValue tokenId, pin, indexFile, directory;
  int onlyType = 0;
  if (auto done = parseArguments(
          argc, argv, {"WexlGetKeyIdListTok", "Writes a token's certificate lists and an index file naming them."},
          {tokenIdOption(tokenId), tokenPinOption(pin),
           flagOption("-user", onlyType, KESTRUNE_CERT_USER, "only the user certificates"),
           flagOption("-people", onlyType, KESTRUNE_CERT_PEOPLE, "only other people's certificates"),
           flagOption("-ca", onlyType, KESTRUNE_CERT_CA, "only the CA certificates"),
           valueOption("-indexfile", indexFile, "FILE", "the index file to write"),
           valueOption("-path", directory, "DIR", "directory for the list files")})) {
    return *done;
  }
  if (int code = checkRequired({{tokenId.has_value(), "-tokid"},
                                {pin.has_value(), "-tokpin"},
                                {indexFile.has_value(), "-indexfile"},
                                {directory.has_value(), "-path"}},
                               messages)) {
    return code;
  }

  StoreSession store;
  if (int code = store.openStore()) return code;
  if (int code = store.openToken(*tokenId)) return code;
  if (store.slotCount() == 0 || !store.session() || !tokenIsUsable(store.session())) {
    reportFailure("token \"%s\" cannot be used", tokenId->c_str());
    return exitTokenNotUsable;
  }
  if (int code = store.login(*pin)) return code;

  // The index is written last, once every list it names is in place.
  std::string index;
  for (const CertificateKind& kind : kinds) {
    if (onlyType != 0 && kind.type != onlyType) continue;
    if (int code = writeKind(store, kind, onlyType == 0, *directory, index)) return code;
  }
  return writeOutputFile(*indexFile, index, publicOutputMode);
}

}  // namespace
}  // namespace wexl::store

int main(int argc, char** argv) { return wexl::store::runTool(wexl::store::getKeyIdListTok, argc, argv); }
