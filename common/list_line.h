// The lines of the lists the store tools write and read: certificate id
// lines ("TokenLabel=<t>:KeyLabel=<l>,KeyId=<id>;"), the index of the
// certificate lists ("CERTTYPE=<kind>,FILEPATH=<path>;") and the token list
// ("TokenLabel=<t>,TokenManufacturer=<m>;").
//
// A line is a sequence of "name=value" fields separated by ":", "," or ";"
// and ended by ";" and a line end. Values are written encoded, so that no
// label or id can make a field or a line of its own: every byte that a
// reader takes as structure (the bytes below 0x20 and 0x7f, "%", ";", ",",
// "=" and ":") is written as "%" and two upper-case hexadecimal digits; all
// other bytes stand for themselves, so an ordinary label reads as before.
#pragma once

#include <string>
#include <string_view>

namespace zud {

// The value as it is written into a list line.
std::string listEncode(std::string_view value);

// The decoded value of the field `name` of the first line of `text`. False
// when the line has no such field, or is not a line of fields: a part
// without "=", a raw "=" or control byte in a value, a "%" not followed by
// two hexadecimal digits, or a field name given twice (a forged field).
bool listFieldValue(std::string_view text, std::string_view name, std::string& value);

}  // namespace zud
