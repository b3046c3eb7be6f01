// How much memory the machine can give a command now, for commands that
// refuse work whose estimated need exceeds it.
#pragma once

#include <cstdint>
#include <string>

namespace zk::tool {

// Bytes available: the kernel's MemAvailable, lowered to what the process's
// control group still allows when it has a limit. 0 when neither can be read
// (then nothing is refused).
int64_t AvailableMemoryBytes();

// "9.3 GB", "512 MB", "12 kB".
std::string DescribeBytes(double bytes);

}  // namespace zk::tool
