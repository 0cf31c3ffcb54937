#pragma once
// The command groups of kqctl; each lives in a file of its own.

#include "KqctlCommon.h"

namespace kqctl {

struct Command {
    const char* name;
    const char* usage;  // one or more lines, each "  kqctl ..."
    int (*run)(Args args, const CommonOptions& options);
};

int RunIdentify(Args args, const CommonOptions& options);
int RunConfig(Args args, const CommonOptions& options);
int RunDigest(Args args, const CommonOptions& options);
int RunFirmware(Args args, const CommonOptions& options);
int RunIq(Args args, const CommonOptions& options);
int RunPorts(Args args, const CommonOptions& options);
int RunProvision(Args args, const CommonOptions& options);
int RunRecords(Args args, const CommonOptions& options);
int RunBackup(Args args, const CommonOptions& options);
// config diff, called by RunConfig.
int RunConfigDiff(Args args, const CommonOptions& options);

}  // namespace kqctl
