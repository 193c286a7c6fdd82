/* The Cryptoki header is plain C too. */
#include "include/cryptoki.h"

CK_RV headerCheckCallThrough(CK_FUNCTION_LIST_PTR list) { return list->C_Finalize(NULL_PTR); }
