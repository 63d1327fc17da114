// The sine the generators play, the same to the bit on every build: a maths
// library's sine differs between platforms in its last bits (most where it
// nears zero), which would make one render differ from another.
#pragma once

namespace qvcli {

// sin(2π · cycles), for any finite number of cycles.
double SineOfCycles(double cycles);

}  // namespace qvcli
