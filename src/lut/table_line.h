// Reading the three numbers of a .cube table line.
#pragma once

namespace zk::lut {

// Reads up to three floats from `text` exactly as sscanf(text, "%f %f %f")
// does and returns the number read. Plain decimal fields of at most 24
// significant bits and 10 decimal places (the usual table line) are
// converted directly; every other line goes to sscanf.
int ReadTableLine(const char *text, float values[3]);

// The same through sscanf alone.
int ReadTableLineScanf(const char *text, float values[3]);

}  // namespace zk::lut
