// A scratch directory for files a test writes, removed with them when it goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

class ScratchDir
{
public:
  // Made under the test's temporary directory, named prefix plus a unique suffix.
  explicit ScratchDir(const std::string& prefix)
  {
    std::string pattern = ::testing::TempDir() + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) dir_ = buffer.data();
  }
  ~ScratchDir()
  {
    for (const std::string& f : files_) std::remove(f.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Writes the file and returns its path.
  std::string write(const std::string& name, const std::string& content)
  {
    std::ofstream(path(name), std::ios::binary) << content;
    return files_.back();
  }
  // The path of a file the test makes itself; it is removed all the same.
  std::string path(const std::string& name)
  {
    files_.push_back(dir_ + "/" + name);
    return files_.back();
  }
  const std::string& dir() const { return dir_; }

private:
  std::string dir_;
  std::vector<std::string> files_;
};
