/*
 * Hands a plan to a child program through one file and reads what it did from another. Building
 * the object removes the old record and empties the plan; plan() then sets the text, and env() or
 * export_env() passes both paths on before a child starts. runs() pairs the record's start and end
 * entries by process id.
 */
#include "fake_child.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace qvx::testing {

std::filesystem::path fake_child_program() { return QVX_FAKE_CHILD; }

FakeChild::FakeChild(const std::filesystem::path& folder) : plan_(folder / "fake-plan"), record_(folder / "fake-record") {
    std::error_code ec;
    std::filesystem::remove(record_, ec);
    plan("");
}

void FakeChild::plan(std::string_view text) const { write_file_text(plan_, text); }

std::vector<std::pair<std::string, std::string>> FakeChild::env() const {
    return {{"QVX_FAKE_PLAN", plan_.string()}, {"QVX_FAKE_RECORD", record_.string()}};
}

void FakeChild::export_env() const {
    for (const auto& [name, value] : env()) ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<FakeRun> FakeChild::runs() const {
    std::vector<FakeRun> runs;
    std::map<long, size_t> by_pid;
    for (const std::string& line : split_lines(read_file_text(record_.string()))) {
        const nlohmann::json entry = nlohmann::json::parse(line);
        const long pid = entry.at("pid").get<long>();
        if (entry.contains("ended")) {
            // An end entry with no earlier start for its pid is dropped.
            if (auto it = by_pid.find(pid); it != by_pid.end()) runs[it->second].end_ns = entry["ended"].get<long long>();
            continue;
        }
        FakeRun run;
        run.pid = pid;
        run.program = entry.at("program").get<std::string>();
        run.args = entry.at("args").get<std::vector<std::string>>();
        run.cwd = entry.at("cwd").get<std::string>();
        run.start_ns = entry.at("time").get<long long>();
        // A pid seen again points at its latest run, so an end entry closes that one.
        by_pid[pid] = runs.size();
        runs.push_back(std::move(run));
    }
    // Sorting moves the elements, so it must wait until the indices in by_pid are no longer used.
    std::stable_sort(runs.begin(), runs.end(), [](const FakeRun& a, const FakeRun& b) { return a.start_ns < b.start_ns; });
    return runs;
}

}  // namespace qvx::testing
