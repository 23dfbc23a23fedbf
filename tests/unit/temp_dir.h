// Runs a test inside a fresh temporary directory, so tests that touch ./Hopfall.ini can run in
// parallel processes without meeting.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
  }
  void TearDown() override {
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
  std::string dir_;
  std::string previous_;
};
