#include "lib/add_ons.h"

#include <cstdlib>

#include "base/utf8.h"

namespace lib {

bool capture_validation_mode_set() {
    const char* value = std::getenv("MIVOR_CAPTURE_VALIDATION_MODE");
    return value != nullptr && base::utf8::is_valid(value);
}

void register_add_ons(platform::shell::Builder& builder, bool validation_mode) {
    if (!validation_mode) builder.single_instance();
}

}  // namespace lib
