#pragma once

// Real repositories for the git tests, built by testdata/make-repository.sh.

#include <string>
#include <vector>

namespace tamb::gittest {

// A new fixture of `scenario` in a fresh temporary folder; returns that
// folder (the work tree is usually <folder>/repo). Fails the test when the
// script fails.
std::string makeFixture(const std::string &scenario);
// One fixture per scenario for the whole test run; for tests that only read.
const std::string &sharedFixture(const std::string &scenario);

// Runs the real git with fixed identity and no user configuration;
// returns its standard output. Fails the test on a non-zero exit unless
// `expectSuccess` is false.
std::string git(const std::string &directory, const std::vector<std::string> &arguments, bool expectSuccess = true);

void writeFile(const std::string &path, const std::string &content);
std::string readWholeFile(const std::string &path);
// A new executable script "git" in a fresh folder; returns the folder.
std::string makeStandInGit(const std::string &body);

} // namespace tamb::gittest
