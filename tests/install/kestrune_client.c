/* Built against an installed libKestrune through its pkg-config file: opens
 * the store with the library's default module and prints the label of each
 * token, one a line. Exit code: 0 listed, 1 storeOpen failed, 2 tokenListGet
 * failed. */
#include <kestrune.h>
#include <stdio.h>

int main(void) {
  int code = storeOpen();
  if (code != KESTRUNE_OK) {
    fprintf(stderr, "storeOpen: %d\n", code);
    return 1;
  }
  TokenContext* context = tokenContextNew();
  code = context ? tokenListGet(0, context) : -1;
  if (code == KESTRUNE_OK) {
    for (int i = 0; i < context->count; ++i) printf("%s\n", context->tokens[i].label);
  } else {
    fprintf(stderr, "tokenListGet: %d\n", code);
  }
  tokenContextFree(context);
  storeClose();
  return code == KESTRUNE_OK ? 0 : 2;
}
