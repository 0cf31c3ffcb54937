#include "config/UnitDefault.h"

namespace kq {

bool UnitDefaultReadable(const CXmit& link) {
    return link.ModelCode != kModel82;
}

ConfigReadResult ReadUnitDefaultBlock(CXmit& link) {
    return ReadStoredConfigBlock(link, kDefaultConfigBlock);
}

}  // namespace kq
