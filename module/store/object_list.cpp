/*
 * putObject links a copy of a record at the head and points byHandle at it, so the index holds the
 * newest node for each handle. delObject unlinks a node, moves the index on to the next node
 * toward the tail with the same handle if there is one, and frees it. The destructor deletes from
 * the head until the list is empty. additions only ever grows.
 */
#include "module/store/object_list.h"

#include <new>

#include "common/trace.h"

namespace zud {

ObjectList::~ObjectList() {
  while (head) delObject(*this, head);
}

ObjectNode* putObject(ObjectList& list, const ObjectRecord& record) {
  ObjectNode* node = nullptr;
  try {
    node = new ObjectNode{record, nullptr, nullptr};
    // The node is indexed before it is linked, so a throw here leaves the list unchanged once the
    // node is deleted.
    list.byHandle[record.handle] = node;
  } catch (const std::bad_alloc&) {
    delete node;
    trace(5, "  putObject: memory allocation fails\n");
    return nullptr;
  }
  // Both counters change only after every allocation has succeeded.
  ++list.count;
  ++list.additions;
  node->next = list.head;
  if (list.head) list.head->previous = node;
  list.head = node;
  if (!list.tail) list.tail = node;
  return node;
}

void delObject(ObjectList& list, ObjectNode* node) {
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
  auto indexed = list.byHandle.find(node->object.handle);
  // Only a node that the index points at needs repair. Since the index holds the node nearest the
  // head, any other node with that handle lies toward the tail.
  if (indexed != list.byHandle.end() && indexed->second == node) {
    // Another node of the same handle further on takes its place.
    ObjectNode* other = node->next;
    while (other && other->object.handle != node->object.handle) other = other->next;
    if (other) {
      indexed->second = other;
    } else {
      list.byHandle.erase(indexed);
    }
  }
  delete node;
  // count falls but additions does not, so a reader comparing additions does not notice removals.
  --list.count;
}

ObjectNode* getObject(const ObjectList& list, CK_OBJECT_HANDLE handle) {
  auto found = list.byHandle.find(handle);
  return found == list.byHandle.end() ? nullptr : found->second;
}

ObjectNode* firstObject(const ObjectList& list) { return list.head; }

}  // namespace zud
