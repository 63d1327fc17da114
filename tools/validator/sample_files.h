// The files a validator session offers to file pins: sound files that play,
// files that are damaged in the ways a disk or another program damages them,
// and names that lead nowhere.
#pragma once

#include <string>
#include <vector>

namespace qvvalidate {

// Writes the sample files into `dir` (created if needed) and returns every
// name a file pin may receive: the files, names of missing files and
// folders, an empty name and names of 299, 300 and 400 characters.
std::vector<std::string> WriteSampleFiles(const std::string& dir);

// Full names of the files that open as playable sound files.
std::vector<std::string> PlayableSampleFiles(const std::string& dir);

// A fresh directory of its own for one child run.
std::string MakeWorkDir(const std::string& label);
// Removes `dir` and everything in it.
void RemoveTree(const std::string& dir);
// Removes everything in `dir`, keeping `dir`.
void RemoveTreeContents(const std::string& dir);

}  // namespace qvvalidate
