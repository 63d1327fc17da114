// qvmbench: the .qvm plug-ins timed beside reference loops built by the same
// compiler with the same flags, in the same process: the shipped files, or
// the builds pinned to one instruction-set path beside reference loops built
// for that path (--path). Each process measures every selected row; with
// --processes N the program runs itself N times, one after another, and
// reports the median of the processes' median ratios with their spread.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "reference_kernels.h"
#include "rows_support.h"

namespace qvmbench {
namespace {

// What a run measures: the shipped files, or one path's pinned builds.
constexpr char kShipped[] = "shipped";

// Exit code of a run whose path this processor cannot run.
constexpr int kPathNotRunnable = 3;

struct Options {
    Settings settings;
    std::string path = kShipped;
    int processes = 3;
    std::vector<std::string> filters;  // any of them in "row / reference"
    std::string plugin_folder;
    std::string tsv_path;
    std::string child_output;  // set in the processes the program starts
    bool list = false;
};

const char kUsage[] =
    "usage: qvmbench [--path sse2|avx2|avx512|shipped] [--filter TEXT[,TEXT...]] [--rounds N]\n"
    "                [--processes N] [--round-ms MS] [--plugins DIR] [--tsv FILE] [--list]\n"
    "  --path       the plug-ins built pinned to that instruction-set path, beside references\n"
    "               built for it; shipped (default): the shipped files, beside references\n"
    "               for the widest path this processor runs. Exit code 3: this processor\n"
    "               cannot run the path\n"
    "  --filter     rows with a \"row / reference\" containing any TEXT (delayline, hall8 idle)\n"
    "  --rounds     timed rounds per row and process (default 31)\n"
    "  --processes  processes, run one after another (default 3)\n"
    "  --round-ms   time of the slowest subject per round (default 2)\n"
    "  --plugins    folder of the .qvm files (default: this build's, for the path)\n"
    "  --tsv        also write the table as tab-separated values\n"
    "  --list       name the rows and stop\n";

// Counts and times above this are typing errors, not measurements.
constexpr double kLargestSetting = 1e6;

// The whole text must be a number from 0.001 to 1e6: "2x", an empty text and 0 are refused, and
// NaN fails both comparisons. The value is written even when the result is false.
bool ParsePositive(const char* text, double* value) {
    char* end = nullptr;
    *value = std::strtod(text, &end);
    return end != text && *end == '\0' && *value >= 1e-3 && *value <= kLargestSetting;
}

// False (with a message) on a usage error.
bool Parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options without a value are handled before the check for a following argument, so --list
        // may come last.
        if (arg == "--list") {
            options->list = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        // An unknown option in last place ends up here, since it has no value either; one followed
        // by another argument reaches the final else.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "qvmbench: unknown option or missing value: %s\n%s", arg.c_str(),
                         kUsage);
            return false;
        }
        const char* value = argv[++i];
        double number = 0.0;
        if (arg == "--path") {
            options->path = value;
        } else if (arg == "--filter") {
            std::stringstream list(value);
            // "a,,b" adds a and b. An empty item is dropped because an empty text is found in
            // every label and would select all rows. A repeated --filter adds to the list.
            for (std::string item; std::getline(list, item, ',');) {
                if (!item.empty()) options->filters.push_back(item);
            }
        } else if (arg == "--rounds" && ParsePositive(value, &number) && number >= 1.0) {
            // The fraction is cut off, so 2.9 becomes 2; the test for at least 1 keeps the count
            // from becoming 0. A number that fails the tests falls through to the bad option
            // message.
            options->settings.rounds = static_cast<int>(number);
        } else if (arg == "--processes" && ParsePositive(value, &number) && number >= 1.0) {
            options->processes = static_cast<int>(number);
        } else if (arg == "--round-ms" && ParsePositive(value, &number)) {
            options->settings.round_seconds = number / 1000.0;
        } else if (arg == "--plugins") {
            options->plugin_folder = value;
        } else if (arg == "--tsv") {
            options->tsv_path = value;
        } else if (arg == "--child-output") {
            // Not in the usage text: MeasureInChild passes it to tell a process to write its
            // figures to this file instead of printing a table.
            options->child_output = value;
        } else {
            std::fprintf(stderr, "qvmbench: bad option %s %s\n%s", arg.c_str(), value, kUsage);
            return false;
        }
    }
    return true;
}

std::string Label(const Row& row, const Line& line) { return row.name + " / " + line.reference; }

// One matching line keeps the whole row, so "fast-form" also brings along the straightforward line
// of the same hall8 row. Case matters, and the text may span the " / " between the two names.
bool Matches(const Row& row, const std::vector<std::string>& filters) {
    for (const Line& line : row.lines) {
        for (const std::string& filter : filters) {
            if (Label(row, line).find(filter) != std::string::npos) return true;
        }
    }
    return false;
}

// Rows come in a fixed order, filtered or not. Parent and child both rely on it, because results
// are matched to rows by position and carry no names.
std::vector<Row> SelectedRows(const Options& options) {
    std::vector<Row> all;
    AddDelaylineRows(all);
    AddHall8Rows(all);
    AddSoundreelRows(all);
    AddTapedeckRows(all);
    if (options.filters.empty()) return all;
    std::vector<Row> selected;
    for (const Row& row : all) {
        if (Matches(row, options.filters)) selected.push_back(row);
    }
    return selected;
}

// One process's figures per row (one per line of the row), or why the row
// could not be measured.
struct ProcessResult {
    bool ok = false;
    std::vector<Measurement> lines;
    std::string error;
};

// One text line per row: "ok", then the figures of each of its lines, or
// "error" and the reason.
void WriteResults(const std::vector<ProcessResult>& results, std::FILE* to) {
    // A failed row gets its line too; leaving it out would shift the results after it onto the
    // wrong rows.
    for (const ProcessResult& r : results) {
        if (r.ok) {
            std::fputs("ok", to);
            for (const Measurement& m : r.lines) {
                // Seventeen significant digits bring a double back unchanged, so the parent works
                // with the figures the child measured.
                std::fprintf(to, "\t%.17g\t%.17g\t%.17g", m.module_ns, m.reference_ns, m.ratio);
            }
            std::fputs("\n", to);
        } else {
            std::string reason = r.error;
            // A line break inside the reason would be read as the start of the next row's result.
            std::replace(reason.begin(), reason.end(), '\n', ' ');
            std::fprintf(to, "error\t%s\n", reason.c_str());
        }
    }
}

// A row that cannot be set up keeps its reason in its own result, and the rows after it are still
// measured.
std::vector<ProcessResult> MeasureHere(const std::vector<Row>& rows, const Settings& settings) {
    std::vector<ProcessResult> results(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        results[i].ok = Measure(rows[i], settings, &results[i].lines, &results[i].error);
    }
    return results;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Runs this program again on the same rows; false and *error when it fails.
bool MeasureInChild(const Options& options, int index, const std::vector<Row>& rows,
                    std::vector<ProcessResult>* results, std::string* error) {
    char self[MAX_PATH + 1];
    // When the path does not fit, the call returns the buffer's size, so a length at or above it
    // counts as a failure like 0 does.
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    if (length == 0 || length >= sizeof self) {
        *error = "cannot find this program's own file";
        return false;
    }
    // The process id keeps runs at the same time apart, and the index keeps one run's children
    // apart.
    const std::string output = ScratchFolder() + "qvmbench-" +
                               std::to_string(GetCurrentProcessId()) + "-" + std::to_string(index) +
                               ".tsv";
    // The child has to select the same rows with the same settings, so path, rounds, round time
    // and filters are passed on, the time turned back from seconds to milliseconds. The TSV path
    // stays here, since only the parent reports.
    std::string command = Quoted(self) + " --child-output " + Quoted(output) + " --path " +
                          Quoted(options.path) + " --rounds " +
                          std::to_string(options.settings.rounds) + " --round-ms " +
                          std::to_string(options.settings.round_seconds * 1000.0);
    if (!options.plugin_folder.empty()) command += " --plugins " + Quoted(options.plugin_folder);
    for (const std::string& filter : options.filters) command += " --filter " + Quoted(filter);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // CreateProcessA takes a writable, null-terminated command line, hence the copy into a vector.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &child)) {
        *error = "cannot start " + std::string(self);
        return false;
    }
    // Waiting here makes the processes run one after another, so they do not compete for the
    // processor while timing.
    WaitForSingleObject(child.hProcess, INFINITE);
    // The code only goes into the message below; success is judged by the number of rows in the
    // file.
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    std::ifstream in(output);
    results->assign(rows.size(), ProcessResult{});
    size_t row = 0;
    // The row limit is tested before reading, so row ends up as the number of result lines taken.
    for (std::string text; row < rows.size() && std::getline(in, text); ++row) {
        std::stringstream fields(text);
        std::string kind;
        std::getline(fields, kind, '\t');
        ProcessResult& r = (*results)[row];
        if (kind == "ok") {
            r.lines.resize(rows[row].lines.size());
            // Extraction skips the tabs. A missing or unreadable number puts the stream into its
            // failed state, which leaves ok false.
            for (Measurement& m : r.lines) fields >> m.module_ns >> m.reference_ns >> m.ratio;
            r.ok = !fields.fail();
        } else {
            // Takes the rest of the line after the first tab, so a reason containing tabs stays
            // whole.
            std::getline(fields, r.error);
        }
    }
    // Closed before the deletion, since Windows normally refuses to delete a file that is still
    // open.
    in.close();
    DeleteFileA(output.c_str());
    // Fewer lines than rows means the child stopped early, and the whole process is then given up.
    // The number in the message counts from 1, so index 0 is process 1.
    if (row != rows.size()) {
        *error = "process " + std::to_string(index + 1) + " ended (code " + std::to_string(code) +
                 ") after " + std::to_string(row) + " of " + std::to_string(rows.size()) + " rows";
        return false;
    }
    return true;
}

// Wine's ntdll exports wine_get_version and that of Windows does not, so finding the function
// tells the two apart.
std::string Platform() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const FARPROC query = ntdll ? GetProcAddress(ntdll, "wine_get_version") : nullptr;
    if (query == nullptr) return "win32 .qvm";
    const auto wine_version = reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(query));
    return std::string("win32 .qvm under wine ") + wine_version();
}

// The machine-readable table, header written; null (and a message) if it cannot be.
std::FILE* OpenTsv(const std::string& path) {
    std::FILE* tsv = std::fopen(path.c_str(), "w");
    if (tsv == nullptr) {
        std::fprintf(stderr, "qvmbench: cannot write %s\n", path.c_str());
        return nullptr;
    }
    std::fputs("platform\tpath\trow\treference\tmodule_ns\treference_ns\tratio\tratio_min"
               "\tratio_max\tgoal\tverdict\n",
               tsv);
    return tsv;
}

// What the run measures, for its heading: the plug-in folder and the path
// of the reference kernels.
struct Target {
    std::string folder;
    refkernels::Path kernels;
};

// Prints the table (and the TSV); false if some row could not be measured
// or the TSV not written.
bool Report(const Options& options, const Target& target, const std::vector<Row>& rows,
            const std::vector<std::vector<ProcessResult>>& processes) {
    std::FILE* const tsv = options.tsv_path.empty() ? nullptr : OpenTsv(options.tsv_path);
    std::printf("%s, path %s: %s beside references built with %s (GCC %s)\n"
                "48 kHz, block 1024; %d process%s x %d rounds; ns per sample\n",
                Platform().c_str(), options.path.c_str(), target.folder.c_str(),
                refkernels::PathFlag(target.kernels), __VERSION__,
                static_cast<int>(processes.size()), processes.size() == 1 ? "" : "es",
                options.settings.rounds);
    std::printf("%-40s %-44s %8s %8s %6s %-13s %-8s %s\n", "row", "reference", "module", "ref",
                "ratio", "(min-max)", "goal", "");
    // A TSV that was asked for but could not be opened makes the result false from the start,
    // while the table is still printed.
    bool all_measured = options.tsv_path.empty() || tsv != nullptr;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        std::string error;
        // A reason from any one process drops the whole row, so medians are not taken over fewer
        // processes than the heading names. If several give a reason, the last one is shown.
        for (const std::vector<ProcessResult>& results : processes) {
            if (!results[i].ok) error = results[i].error;
        }
        if (!error.empty()) {
            std::printf("%-40s not measured: %s\n", row.name.c_str(), error.c_str());
            all_measured = false;
            continue;
        }
        for (size_t l = 0; l < row.lines.size(); ++l) {
            const Line& line = row.lines[l];
            std::vector<double> module_ns, reference_ns, ratios;
            for (const std::vector<ProcessResult>& results : processes) {
                module_ns.push_back(results[i].lines[l].module_ns);
                reference_ns.push_back(results[i].lines[l].reference_ns);
                ratios.push_back(results[i].lines[l].ratio);
            }
            // The median of the processes' own medians: 0.90, 1.10 and 1.00 give 1.00 with the
            // spread (0.90-1.10). It is taken from the ratios, so it can differ from the quotient
            // of the two time columns.
            const double ratio = Median(ratios);
            const double low = *std::min_element(ratios.begin(), ratios.end());
            const double high = *std::max_element(ratios.begin(), ratios.end());
            char spread[32], goal[16] = "-";
            std::snprintf(spread, sizeof spread, "(%.2f-%.2f)", low, high);
            if (line.goal > 0.0) std::snprintf(goal, sizeof goal, "<= %g", line.goal);
            // The unrounded ratio is compared: 1.004 against a goal of 1 prints as 1.00 and is
            // still missed. A ratio equal to the goal meets it.
            const char* verdict = line.goal <= 0.0 ? "" : ratio <= line.goal ? "met" : "missed";
            std::printf("%-40s %-44s %8.3f %8.3f %6.2f %-13s %-8s %s\n", row.name.c_str(),
                        line.reference.c_str(), Median(module_ns), Median(reference_ns), ratio,
                        spread, goal, verdict);
            if (tsv) {
                // Ratios get four decimals here against two in the table. A line without a goal
                // has 0 in that column and an empty verdict.
                std::fprintf(tsv, "win32\t%s\t%s\t%s\t%.4f\t%.4f\t%.4f\t%.4f\t%.4f\t%g\t%s\n",
                             options.path.c_str(), row.name.c_str(), line.reference.c_str(),
                             Median(module_ns), Median(reference_ns), ratio, low, high, line.goal,
                             verdict);
            }
        }
    }
    // Buffered text may only reach the disk on closing, so a failed close counts as a table not
    // written.
    if (tsv && std::fclose(tsv) != 0) all_measured = false;
    return all_measured;
}

// The run's plug-in folder and kernels; exit code 2 for an unknown path, 3
// for one this processor cannot run (with a message), else 0.
int ChooseTarget(const Options& options, Target* target) {
    if (options.path == kShipped) {
        *target = {QV_PLUGIN_DIR, refkernels::WidestPath()};
    } else {
        const refkernels::Path* chosen = nullptr;
        for (const refkernels::Path& path : refkernels::kPaths) {
            // The pointer refers to the element in kPaths itself, not to a copy, so it can be used
            // after the loop.
            if (options.path == refkernels::PathName(path)) chosen = &path;
        }
        if (chosen == nullptr) {
            std::fprintf(stderr, "qvmbench: unknown path %s\n%s", options.path.c_str(), kUsage);
            return 2;
        }
        const char* why = nullptr;
        // A path can be known and still not run here; the separate exit code lets a calling script
        // tell this from a typing error.
        if (!refkernels::CpuRuns(*chosen, &why)) {
            std::printf("qvmbench: path %s not measured: %s\n", options.path.c_str(), why);
            return kPathNotRunnable;
        }
        *target = {std::string(QV_PINNED_DIR) + "/" + options.path, *chosen};
    }
    // Replaces only the folder; the reference kernels remain those of the chosen path.
    if (!options.plugin_folder.empty()) target->folder = options.plugin_folder;
    return 0;
}

// Returns 0 when the table is complete, 1 when measuring or writing fails, 2 for a usage error and
// 3 for a path this processor cannot run.
int Main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, &options)) return 2;
    Target target;
    if (const int refused = ChooseTarget(options, &target)) return refused;
    // Folder and kernels are set before any row is measured, because fixtures pick them up when
    // they are made.
    SetPluginFolder(target.folder);
    SetKernels(target.kernels);
    const std::vector<Row> rows = SelectedRows(options);
    // Comes after the choice of target, so --list with a path that cannot run still ends with code
    // 3.
    if (options.list) {
        for (const Row& row : rows) {
            for (const Line& line : row.lines) std::printf("%s\n", Label(row, line).c_str());
        }
        return 0;
    }
    if (rows.empty()) {
        std::fprintf(stderr, "qvmbench: no row matches the filter\n");
        return 2;
    }
    // Must come before the processes are started: a child gets no --processes and would otherwise
    // start three of its own. Rows that failed travel in the file, so the exit code only tells
    // whether it was written.
    if (!options.child_output.empty()) {
        std::FILE* out = std::fopen(options.child_output.c_str(), "w");
        if (out == nullptr) return 1;
        WriteResults(MeasureHere(rows, options.settings), out);
        return std::fclose(out) == 0 ? 0 : 1;
    }
    std::vector<std::vector<ProcessResult>> processes;
    // A single process is measured right here, without a child or a scratch file.
    if (options.processes == 1) {
        processes.push_back(MeasureHere(rows, options.settings));
    } else {
        for (int p = 0; p < options.processes; ++p) {
            std::vector<ProcessResult> results;
            std::string error;
            // One process that fails as a whole ends the run without a table.
            if (!MeasureInChild(options, p, rows, &results, &error)) {
                std::fprintf(stderr, "qvmbench: %s\n", error.c_str());
                return 1;
            }
            processes.push_back(std::move(results));
        }
    }
    return Report(options, target, rows, processes) ? 0 : 1;
}

}  // namespace
}  // namespace qvmbench

int main(int argc, char** argv) { return qvmbench::Main(argc, argv); }
