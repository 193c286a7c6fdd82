// The certificate id file: one line "TokenLabel=T:KeyLabel=L,KeyId=I;" as
// the key-id list tool writes it. Read the way the store tools read it.
#pragma once

#include <string>

namespace companion {

// Certificate id files are read whole up to this many bytes.
constexpr std::size_t kMaxIdFile = 16383;
// Key ids and token labels longer than this are refused.
constexpr std::size_t kMaxIdValue = 256;

// The file's bytes (at most kMaxIdFile); false when it cannot be opened.
bool readIdFile(const std::string& path, std::string& data);

// The key id: from after the first "KeyId=" to the end, without trailing CR
// and LF bytes and then one byte more (the ";"). False when there is none,
// it is empty or longer than kMaxIdValue.
bool idFileKeyId(const std::string& data, std::string& keyId);

// The token label: from after "TokenLabel=" up to the ":" that stands right
// before "KeyLabel=". False when there is none or it is empty or too long.
bool idFileTokenLabel(const std::string& data, std::string& label);

}  // namespace companion
