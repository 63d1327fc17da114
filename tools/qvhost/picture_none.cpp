// Pictures in a build without cairo and FFTW: tracks keep nothing, and the
// session skips the picture with a note (see NoPicturesReason).
#include "errors.h"
#include "picture.h"
#include "text_util.h"

namespace qvcli {

struct TrackRecorder::State {};

TrackRecorder::TrackRecorder(std::string, bool, uint32_t, double) : state_(std::make_unique<State>()) {}
TrackRecorder::~TrackRecorder() = default;
void TrackRecorder::Add(const float*, size_t) {}

const char* NoPicturesReason() {
    return "pictures need cairo and FFTW, which only the Linux build of qvhost has";
}

void WritePicture(const std::string& path, const std::string&, const std::vector<TrackRecorder*>&, double) {
    throw RunFailure("cannot draw " + Quoted(path) + ": " + NoPicturesReason());
}

}  // namespace qvcli
