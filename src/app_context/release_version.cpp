// Alone in its file on purpose: a program that defines app_context::kVersion itself never pulls
// this object out of the library, so nothing else may live here.
#include "app_context/app_context.h"

namespace app_context {

extern const char kVersion[] = "0.0.673";

}  // namespace app_context
