// SPDX-License-Identifier: MIT
// Runs a test inside a fresh temporary directory, so tests that touch ./Hopfall.ini can run in
// parallel processes without meeting. The user's own folder (where settings go when the current
// directory holds no Hopfall.ini) is config/ inside it, and home is the directory itself: nothing
// a test writes lands in the real home, and nothing there changes what a test reads.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // A second folder would outlive the test: TearDown removes only the one it knows.
    ASSERT_TRUE(dir_.empty()) << "InTempDir::SetUp ran twice in one test";
    char pattern[] = "/tmp/hopfall-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    previous_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value != nullptr, value != nullptr ? value : ""});
    }
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    setenv("HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    for (const SavedVariable& v : saved_) {
      if (v.wasSet) {
        setenv(v.name, v.value.c_str(), 1);
      } else {
        unsetenv(v.name);
      }
    }
    saved_.clear();
    if (!previous_.empty()) (void)chdir(previous_.c_str());
    std::string command = "rm -rf '" + dir_ + "'";
    (void)std::system(command.c_str());
  }
  static void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary);
    out << text;
  }
  static std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The user settings file a save from a folder without Hopfall.ini writes.
  std::string UserSettingsFile() const { return dir_ + "/config/hopfall/Hopfall.ini"; }
  struct SavedVariable {
    const char* name;
    bool wasSet;
    std::string value;
  };
  std::vector<SavedVariable> saved_;
  std::string dir_;
  std::string previous_;
};
