/*
 * Builds the text that a call on an empty seam answers.
 */
#include "base/seam.h"

namespace base {

std::string unbound_seam(std::string_view what) {
    std::string text = "no ";
    text.append(what);
    text.append(" is bound in this program");
    return text;
}

}  // namespace base
