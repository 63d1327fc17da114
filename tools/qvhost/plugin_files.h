// Finding and loading plug-in files: a path, or a bare plug-in name looked
// up in the plug-in folder of the build this executable belongs to.
#pragma once

#include <memory>
#include <string>

#include "qvhost.h"

namespace qvcli {

// The folder bare names are looked up in: `plugin_dir` when given, else the
// executable's own folder when plug-ins sit beside it (an unpacked release),
// else <executable folder>/../../plugins (the build tree's).
std::string PluginFolder(const std::string& plugin_dir);

// The file a PLUGIN argument names. UsageError when there is none.
std::string ResolvePlugin(const std::string& argument, const std::string& plugin_dir);

// Loads it. UsageError (naming the file and why) when it does not load.
std::shared_ptr<qvhost::Plugin> LoadPlugin(const std::string& argument, const std::string& plugin_dir);

// "delayline" for ".../delayline.so".
std::string PluginStem(const std::string& path);

}  // namespace qvcli
