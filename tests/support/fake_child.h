// Driving tests/tools/qvx-fake-child (see fake_child.cpp there for its plan
// language): a plan file and a record file in a test's folder, the two
// variables that point the child at them, and the runs read back.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvx::testing {

// The built stand-in program.
std::filesystem::path fake_child_program();

struct FakeRun {
    long pid = 0;
    std::string program;
    std::vector<std::string> args;
    std::string cwd;
    long long start_ns = 0;
    std::optional<long long> end_ns;  // absent when it did not end by itself
};

class FakeChild {
public:
    // Plan and record live in `folder`; the record starts empty.
    explicit FakeChild(const std::filesystem::path& folder);
    // Replaces the plan.
    void plan(std::string_view text) const;
    // QVX_FAKE_PLAN and QVX_FAKE_RECORD for a child's environment.
    std::vector<std::pair<std::string, std::string>> env() const;
    // Sets them in this process, so that children which code under test
    // starts inherit them.
    void export_env() const;
    // Every run recorded so far, in the order they started.
    std::vector<FakeRun> runs() const;

private:
    std::filesystem::path plan_, record_;
};

}  // namespace qvx::testing
