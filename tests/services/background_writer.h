// A thread that repeats a writer's round until the test body leaves, however
// it leaves (a failed assertion included).
#pragma once

#include <atomic>
#include <functional>
#include <thread>

class BackgroundWriter
{
public:
  explicit BackgroundWriter(std::function<void(int round)> round)
    : thread_([this, round] {
        for (int i = 0; !done_; ++i) round(i);
      })
  {
  }
  ~BackgroundWriter()
  {
    done_ = true;
    thread_.join();
  }
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};
