// One plug-in (QV_FUZZ_PLUGIN) under host call sequences made from the input.
#include "host_script.h"
#include "sample_files.h"
#include "scratch_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // File pins choose among good, damaged and missing files, and names to record to.
    qvfuzz::SetFileNames(qvvalidate::WriteSampleFiles(qvfuzz::ScratchDir() + "/files"));
    qvfuzz::LoadOnce(QV_FUZZ_PLUGIN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    qvfuzz::PlayScript(qvfuzz::LoadOnce(QV_FUZZ_PLUGIN), input);
    return 0;
}
