/*
 * Fixture base for the OS tests. SetUp names the folder after the test and the process id, so runs
 * in different processes do not collide. writeFile writes bytes exactly as given, and readFile
 * returns "" whenever ReadFile gives no value, so an empty file and a missing one look the same.
 */
#pragma once
// A fresh folder per test, removed afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include "platform/os/Files.h"

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("qv_os_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    // Clearing first drops anything left under the same name by an earlier run before the folder
    // is created.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void writeFile(const std::filesystem::path& p, const std::string& content) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next line reads it.
    std::ofstream(p, std::ios::binary) << content;
  }
  static std::string readFile(const std::filesystem::path& p) {
    return qv::os::ReadFile(p).value_or("");
  }

  std::filesystem::path dir_;
};
