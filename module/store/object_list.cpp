#include "module/store/object_list.h"

#include <new>

#include "common/trace.h"

namespace zud {

ObjectList::~ObjectList() {
  while (head) delObject(*this, head);
}

ObjectNode* putObject(ObjectList& list, const ObjectRecord& record) {
  trace(5, "  putObject: count is %d\n", static_cast<int>(list.count));
  ObjectNode* node = nullptr;
  try {
    node = new ObjectNode{record, nullptr, nullptr};
  } catch (const std::bad_alloc&) {
    trace(5, "  putObject: first memory allocation fails\n");
    return nullptr;
  }
  ++list.count;
  node->next = list.head;
  if (!list.head) {
    list.head = list.tail = node;
    trace(5, "  putObject: returning head = %p\n", static_cast<void*>(list.tail));
    return list.tail;
  }
  list.head->previous = node;
  list.head = node;
  trace(5, "  putObject: returning tail = %p\n", static_cast<void*>(list.tail));
  return list.head;
}

void delObject(ObjectList& list, ObjectNode* node) {
  trace(5, "  delObject: count is %d\n", static_cast<int>(list.count));
  if (!node) return;
  if (node->previous) {
    node->previous->next = node->next;
  } else {
    list.head = node->next;
  }
  if (node->next) {
    node->next->previous = node->previous;
  } else {
    list.tail = node->previous;
  }
  delete node;
  --list.count;
}

ObjectNode* getObject(const ObjectList& list, CK_OBJECT_HANDLE handle) {
  for (ObjectNode* node = list.head; node; node = node->next) {
    if (node->object.handle == handle) return node;
  }
  return nullptr;
}

ObjectNode* firstObject(const ObjectList& list) { return list.head; }

}  // namespace zud
