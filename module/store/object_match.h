// Matching of stored objects against a search template.
//
// Each attribute has its own rule: some compare with the object's type, some
// with its descriptor, some with its certificate, and some always match. A
// few mismatches "pass on": the next attribute is still looked at, but the
// object can no longer be returned (and the next attribute that matches or
// not ends the evaluation). This keeps the outcomes, and the errors that
// certificate-backed attributes raise, as applications of the store know them.
// A template that reads neither certificate nor key cannot fail: it is
// matched in any order, the class first and the descriptor last, so a search
// by class and id parses the descriptors of that class's objects only.
#pragma once

#include <vector>

#include "include/cryptoki.h"
#include "module/store/attribute_read.h"
#include "module/store/object_record.h"

namespace zud {

// One attribute of a stored search template: its type and a copy of its value.
struct FindAttribute {
  CK_ATTRIBUTE_TYPE type;
  std::vector<unsigned char> value;
};

// Evaluates `object` against `search`. Sets `matched`; returns CKR_OK or the
// error that ends the search (a certificate that cannot be read, a private
// key that is not at hand).
CK_RV findEvaluate(const ObjectRecord& object, const std::vector<FindAttribute>& search,
                   const AttributeSources& sources, bool& matched);

}  // namespace zud
