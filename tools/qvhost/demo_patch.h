// The patch `qvhost demo` runs: all eight modules, no outside files.
#pragma once

namespace qvcli {

// JSON, in the form `qvhost run` reads; relative paths land in the demo's folder.
extern const char* const kDemoPatch;

}  // namespace qvcli
