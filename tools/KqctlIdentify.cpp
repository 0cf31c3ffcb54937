// kqctl identify: which unit answers, and where.

#include "KqctlCommands.h"

namespace kqctl {

int RunIdentify(Args args, const CommonOptions& options) {
    const bool json = TakeFlag(args, "--json");
    if (!args.empty()) {
        return Fail(2, "identify takes no arguments");
    }
    const auto session = UnitSession::Connect(options);
    if (!session) {
        return 1;
    }
    const kq::CXmit& link = session->Link();
    if (json) {
        PrintJson(UnitJson(link));
        return 0;
    }
    std::printf("port %d: %s\n", link.LastPort, DescribeUnit(link).c_str());
    return 0;
}

}  // namespace kqctl
