#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "module/store/object_list.h"

namespace zud {
namespace {

ObjectRecord makeRecord(CK_OBJECT_HANDLE handle, const char* mnemonic) {
  ObjectRecord r;
  r.handle = handle;
  r.type = objTypeData;
  std::strcpy(r.mnemonic, mnemonic);
  std::strcpy(r.directory, "/tokens/a/");
  r.comment.assign({'l', 'a', 'b', 0});
  r.issuer = "issuer";
  return r;
}

TEST(ObjectList, InsertsAtTheHeadAndOwnsCopies) {
  ObjectList list;
  EXPECT_EQ(nullptr, firstObject(list));
  ObjectRecord first = makeRecord(10, "0000000a");
  ObjectNode* n1 = putObject(list, first);
  ASSERT_NE(nullptr, n1);
  EXPECT_EQ(n1, list.head);
  EXPECT_EQ(n1, list.tail);
  first.comment.clear();  // the list keeps its own copy
  EXPECT_EQ(4u, n1->object.commentLength());

  ObjectNode* n2 = putObject(list, makeRecord(11, "0000000b"));
  EXPECT_EQ(n2, list.head);
  EXPECT_EQ(n1, list.tail);
  EXPECT_EQ(2u, list.count);
  EXPECT_EQ(11u, firstObject(list)->object.handle);
  EXPECT_EQ(10u, firstObject(list)->next->object.handle);
  EXPECT_EQ(n2, n1->previous);
  EXPECT_STREQ("/tokens/a/", n1->object.directory);
  EXPECT_EQ("issuer", n1->object.issuer);
}

TEST(ObjectList, FindsAndDeletesFromEveryPosition) {
  struct Case {
    CK_OBJECT_HANDLE remove;
    std::vector<CK_OBJECT_HANDLE> left;  // from the head
  };
  const Case cases[] = {{3, {2, 1}}, {2, {3, 1}}, {1, {3, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remove);
    ObjectList list;
    for (CK_OBJECT_HANDLE h = 1; h <= 3; ++h) putObject(list, makeRecord(h, "00000001"));
    EXPECT_EQ(nullptr, getObject(list, 99));
    delObject(list, nullptr);
    EXPECT_EQ(3u, list.count);
    delObject(list, getObject(list, c.remove));
    std::vector<CK_OBJECT_HANDLE> walk, back;
    for (ObjectNode* n = list.head; n; n = n->next) walk.push_back(n->object.handle);
    for (ObjectNode* n = list.tail; n; n = n->previous) back.insert(back.begin(), n->object.handle);
    EXPECT_EQ(c.left, walk);
    EXPECT_EQ(c.left, back);
    EXPECT_EQ(2u, list.count);
  }
}

// Two nodes of one handle: the look-up finds the one nearer the head, and
// the other once that one is gone, whichever is deleted first.
TEST(ObjectList, LookUpByHandleWithTwoNodesOfOneHandle) {
  for (bool headFirst : {true, false}) {
    SCOPED_TRACE(headFirst);
    ObjectList list;
    ObjectNode* older = putObject(list, makeRecord(7, "00000001"));
    putObject(list, makeRecord(8, "00000002"));
    ObjectNode* newer = putObject(list, makeRecord(7, "00000003"));
    EXPECT_EQ(newer, getObject(list, 7));
    delObject(list, headFirst ? newer : older);
    EXPECT_EQ(headFirst ? older : newer, getObject(list, 7));
    delObject(list, getObject(list, 7));
    EXPECT_EQ(nullptr, getObject(list, 7));
    ASSERT_NE(nullptr, getObject(list, 8));
    EXPECT_STREQ("00000002", getObject(list, 8)->object.mnemonic);
  }
}

TEST(ObjectList, DeletingTheOnlyNodeEmptiesTheList) {
  ObjectList list;
  delObject(list, putObject(list, makeRecord(1, "00000001")));
  EXPECT_EQ(0u, list.count);
  EXPECT_EQ(nullptr, list.head);
  EXPECT_EQ(nullptr, list.tail);
}

TEST(ObjectHandles, StartAtOneInAFreshProcess) {
  pid_t child = ::fork();
  if (child == 0) {
    bool ok = getNewHandle() == 1 && getNewHandle() == 2 && getNewHandle() == 3;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace zud
