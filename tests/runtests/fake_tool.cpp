// A stand-in for every tool the driver starts, linked under each tool's
// name. It appends one line to the file named by RUNTESTS_FAKE_RECORD: its
// name and its arguments, tab-separated, then (when RUNTESTS_FAKE_CERTID
// names a file) "certid=" and that file's content without line feeds.
// As WexlGetTokenNameList it writes RUNTESTS_FAKE_TOKENLIST to its -outfile.
// It prints RUNTESTS_FAKE_SAY, without a line end, as the printing tools do.
// It exits with RUNTESTS_FAKE_EXIT_<name> (default 0); the value "signal"
// makes it end by SIGTERM, "hang" makes it wait until it is killed.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  std::string name = argv[0];
  name = name.substr(name.rfind('/') + 1);
  std::string line = name;
  for (int i = 1; i < argc; ++i) line += std::string("\t") + argv[i];
  if (const char* certid = std::getenv("RUNTESTS_FAKE_CERTID")) {
    std::ifstream in(certid, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    line += "\tcertid=";
    for (char c : text)
      if (c != '\n') line += c;
  }
  if (const char* record = std::getenv("RUNTESTS_FAKE_RECORD")) std::ofstream(record, std::ios::app) << line << '\n';

  if (const char* say = std::getenv("RUNTESTS_FAKE_SAY")) std::printf("%s", say);
  const char* tokenList = std::getenv("RUNTESTS_FAKE_TOKENLIST");
  if (name == "WexlGetTokenNameList" && tokenList && argc == 3) std::ofstream(argv[2], std::ios::binary) << tokenList;

  const char* code = std::getenv(("RUNTESTS_FAKE_EXIT_" + name).c_str());
  if (code && std::strcmp(code, "signal") == 0) std::raise(SIGTERM);
  while (code && std::strcmp(code, "hang") == 0) ::pause();
  return code ? std::atoi(code) : 0;
}
