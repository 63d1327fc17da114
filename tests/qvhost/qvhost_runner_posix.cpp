// qvhost run through the shell, as a user types it.
#include "qvhost_runner.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qvtest.h"

namespace qvhosttest {

namespace {

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

Outcome Qvhost(const std::vector<std::string>& arguments, const std::string& folder) {
    // The captures get a folder of their own, so a test that lists the entries of its working
    // folder doesn't find them there.
    const std::string captures = qvtest::TempDir("qvhost-capture");
    std::string command = "cd " + ShellQuoted(folder) + " && " + ShellQuoted(QVHOST_EXE);
    for (const std::string& a : arguments) command += " " + ShellQuoted(a);
    command += " >" + ShellQuoted(captures + "/out") + " 2>" + ShellQuoted(captures + "/err") + " </dev/null";
    const int status = std::system(command.c_str());
    Outcome o;
    // A command that did not end by a normal exit gives -1, outside the 0 to 255 of real exit
    // codes.
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = Slurp(captures + "/out");
    o.err = Slurp(captures + "/err");
    return o;
}

}  // namespace qvhosttest
