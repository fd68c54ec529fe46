#include "extract/origin.h"

#include "run/fatal_error.h"
#include "platform/platform.h"

namespace {

struct PackageOrigin {
  uint32_t size;  // 0: none
  char record[OriginRecordCapacity];
};
PackageOrigin Origin;

}  // namespace

void ReadPackageOrigin(const char* packagePath) {
  uint32_t size = 0;
  OriginRead read = PlatformReadOrigin(packagePath, Origin.record, OriginRecordCapacity, &size);
  Origin.size = 0;
  if (read == OriginRead::Failed) FatalErrorOnPath("read the origin of", packagePath);
  if (read == OriginRead::None) return;
  if (size == OriginRecordCapacity) {
    uint32_t end = size;
    while (end > 0 && Origin.record[end - 1] != '\n') --end;
    if (end > 0) size = end;
  }
  Origin.size = size;
}

bool MarkWithPackageOrigin(const char* path) {
  return Origin.size == 0 || PlatformWriteOrigin(path, Origin.record, Origin.size);
}

void ForgetPackageOrigin() { Origin.size = 0; }
