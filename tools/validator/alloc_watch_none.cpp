// Sanitizer builds: the sanitizer runtime owns the allocator.
#include "alloc_watch.h"

namespace qvvalidate::alloc {

bool Available(std::string* why) {
    if (why != nullptr) *why = "allocation tracking is not available in sanitizer builds (the sanitizer owns malloc)";
    return false;
}

bool Attach(const qvhost::Plugin&, std::string* why) { return Available(why); }
void Arm(bool) {}
Tally Take() { return Tally(); }
void SetJunkFill(int) {}

}  // namespace qvvalidate::alloc
