// kqctl identify: which unit answers, and where.

#include "KqctlCommands.h"

namespace kqctl {

int RunIdentify(Args args, const CommonOptions& options) {
    const bool json = TakeFlag(args, "--json");
    // --json is removed first, so anything still left is an unexpected argument and ends with exit
    // code 2.
    if (!args.empty()) {
        return Fail(2, "identify takes no arguments");
    }
    const auto session = UnitSession::Connect(options);
    // A failed connection exits 1 with no message of its own here.
    if (!session) {
        return 1;
    }
    if (json) {
        PrintJson(UnitJson(session->Link()));
        return 0;
    }
    std::printf("%s\n", session->DescribeFound().c_str());
    return 0;
}

}  // namespace kqctl
