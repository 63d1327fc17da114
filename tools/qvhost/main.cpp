// qvhost: loads Quorvel plug-ins and runs them offline.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "commands.h"
#include "errors.h"

namespace qvcli {

void AddCommonOptions(CLI::App& command, CommonOptions& options) {
    command.add_option("--plugin-dir", options.plugin_dir,
                       "Folder where bare plug-in names are looked up (default: the program's own folder when plug-ins"
                       " sit beside it, else the plugins folder of this build)")
        ->type_name("DIR");
    command.add_flag("-q,--quiet", options.quiet, "No progress bar, summary or notes; errors only");
}

}  // namespace qvcli

namespace {

// Messages stay on one line whatever a library put into them.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"qvhost: loads Quorvel plug-ins (.so/.qvm) and runs them offline."};
    app.name("qvhost");
    app.require_subcommand(1, 1);
    // An argument starting with '/' is a path ("/tmp/take.wav"), never an
    // option, on Windows too. Subcommands inherit this when they are added.
    app.allow_windows_style_options(false);
    app.footer("Run 'qvhost COMMAND --help' for a command's options and examples.\n"
               "Exit codes: 0 done, 1 render or validation failure, 2 usage or input error.");

    qvcli::info::Register(app);
#ifdef QVHOST_VALIDATE
    qvcli::validate::Register(app);
#endif
    qvcli::render::Register(app);
    qvcli::run::Register(app);
    qvcli::demo::Register(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return qvcli::kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return qvcli::kExitOk;
    } catch (const CLI::ParseError& e) {
        // Help of a subcommand arrives as CallForHelp from inside it.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
        std::string where = "qvhost";
        for (const CLI::App* sub : app.get_subcommands()) where += " " + sub->get_name();
        std::cerr << where << ": " << OneLine(e.what()) << " (see '" << where << " --help')\n";
        return qvcli::kExitUsage;
    } catch (const qvcli::UsageError& e) {
        std::cerr << "qvhost: " << OneLine(e.what()) << '\n';
        return qvcli::kExitUsage;
    } catch (const qvcli::RunFailure& e) {
        std::cerr << "qvhost: " << OneLine(e.what()) << '\n';
        return qvcli::kExitFailure;
    } catch (const std::exception& e) {
        std::cerr << "qvhost: " << OneLine(e.what()) << '\n';
        return qvcli::kExitFailure;
    }
    return qvcli::kExitOk;
}
