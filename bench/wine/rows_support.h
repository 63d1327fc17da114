// What every module's rows share: plug-ins loaded once from the build (or
// --plugins), the reference kernels of the path being measured, instances
// started at the rows' rate and block size, the process entry as the timed
// subject, a scratch folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "harness.h"
#include "qvhost.h"
#include "reference_kernels.h"

namespace qvmbench {

constexpr int32_t kBlock = 1024;
constexpr float kSampleRate = 48000.0f;

void SetPluginFolder(const std::string& folder);
// The kernels the references run: those of the path being measured.
void SetKernels(refkernels::Path path);
const refkernels::Kernels& Kernels();
// The plug-in `name` (delayline → <folder>/delayline.qvm), loaded once per process.
std::shared_ptr<qvhost::Plugin> LoadPlugin(const std::string& name, std::string* error);

// Plug-in `name` with `options` at the rows' sample rate and block size, run
// for one block: status events delivered, inputs filled. Null and *error when
// it cannot be loaded or created.
std::unique_ptr<qvhost::Instance> StartInstance(const std::string& name,
                                                qvhost::InstanceOptions options,
                                                std::string* error);

// A writable folder for the rows' files, ending in a separator.
std::string ScratchFolder();

// The record's current process function over one block at offset 0, as the
// host calls it once the block's inputs are in place.
Subject ProcessSubject(qvhost::Instance& instance);

}  // namespace qvmbench
