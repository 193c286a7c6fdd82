// A doubly linked list of object records, newest at the head, with an index
// by handle.
//
// Each node owns its own copy of a record. Walks start at the head and so
// meet the objects newest first; a look-up by handle takes constant time. The list has no lock of its own: every
// caller runs under the module lock.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "module/store/object_record.h"

namespace zud {

struct ObjectNode {
  ObjectRecord object;
  ObjectNode* previous = nullptr;  // toward the head
  ObjectNode* next = nullptr;      // toward the tail
};

struct ObjectList {
  ObjectNode* head = nullptr;  // newest
  ObjectNode* tail = nullptr;  // oldest
  std::uint32_t count = 0;
  // How many records were ever put into the list: a reader that saw the
  // list at one value knows that nothing joined it while it is the same.
  std::uint64_t additions = 0;
  // The node nearest the head of each handle in the list (a record's handle
  // is never changed while it is listed).
  std::unordered_map<CK_OBJECT_HANDLE, ObjectNode*> byHandle;

  ObjectList() = default;
  ObjectList(const ObjectList&) = delete;
  ObjectList& operator=(const ObjectList&) = delete;
  ~ObjectList();
};

// Inserts a copy of `record` at the head; returns the new head, or null when
// memory runs out (the list is then unchanged).
ObjectNode* putObject(ObjectList& list, const ObjectRecord& record);

// Unlinks and frees `node`; a null node changes nothing.
void delObject(ObjectList& list, ObjectNode* node);

// The first node from the head whose record has `handle`, or null.
ObjectNode* getObject(const ObjectList& list, CK_OBJECT_HANDLE handle);

// The head node, or null for an empty list.
ObjectNode* firstObject(const ObjectList& list);

}  // namespace zud
