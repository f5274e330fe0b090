// The packing tool's update-server commands: `update` builds the packages and the version
// file that an update server serves; `keygen` makes the Ed25519 key pair that signs them.
// Single-threaded; every output is written only when all inputs were read and packed.
#pragma once

#include <string>
#include <vector>

namespace pack {

// Both return the process exit code: 0 done, 1 failed (reason on stderr), 2 bad usage.
int packUpdate(std::vector<std::string> args);
int packKeygen(std::vector<std::string> args);
const char* updateUsage();

}  // namespace pack
