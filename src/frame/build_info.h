// What zk_build_info reports: the version, the FFmpeg libraries linked, what
// the families can do in this build and process, the processor features the
// kernels choose their code by, and the worker count in force.
//
// The parts that belong to a family are declared here and defined in that
// family's folder, beside the code they describe; the frame names them
// without including any family, and the linker joins them.
#pragma once

#include <string>

namespace zk {

// The build information as JSON text, for the worker count in force; the text
// for a given count is made once and kept for the life of the process.
const char *BuildInfoText();

// Writes `text` as a JSON string literal (quotes and escapes included).
std::string JsonString(const char *text);

// The families' parts, each a JSON value.
// src/encode: {"video": {"h264": "libx264", ...}, "audio": {...}}, each codec
// the encoding calls offer with the FFmpeg encoder that writes it, or null
// when this FFmpeg has none.
std::string EncodersJson();
// src/media: {"available": true|false, "library": "libavfilter.so.N", and
// when not available "error": "why"}: whether tone mapping can load its
// filter library and the filters it uses.
std::string ToneMappingJson();

}  // namespace zk
