// A build without inih (the Windows builds, which run tgserver only for the
// module's own tests): a configuration file is refused at start.
#include "policy.h"

const bool kPolicyFilesRead = false;

bool ReadPolicyFile(const std::string& path, Policy*, std::string* error) {
  *error = path + ": this build of tgserver reads no configuration (it was built without inih)";
  return false;
}
