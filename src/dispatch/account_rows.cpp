// The rows of the main view's account flows that are not the proxy's, the keychain's, the
// downloads' or the uploads' own.
#include "commands/account.h"
#include "dispatch/row_groups.h"

namespace dispatch {

std::vector<Row> account_rows() {
    std::vector<Row> rows;
    rows.push_back(row<AnswerKind::Json>("backend_hosts", Mode::Sync, "", commands::backend_hosts));
    return rows;
}

}  // namespace dispatch
