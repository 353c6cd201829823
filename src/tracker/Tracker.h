// The simulated person tracker: an RT-Component with one data output port
// "out" of TimedPersonsGlobalPosition, which publishes one sample per
// execution cycle, stamped with the time it was sent.
#pragma once

// The data types come before the ports (see Atlasmind.h).
#include <KoruGlobalPlanning.hh>

#include <rtm/DataFlowComponentBase.h>
#include <rtm/DataOutPort.h>
#include <rtm/Manager.h>

#include "SampleSource.h"

#include <atomic>
#include <functional>
#include <memory>

namespace atlasmind::tracker {

class Tracker : public RTC::DataFlowComponentBase
{
public:
  explicit Tracker(RTC::Manager* manager);
  ~Tracker() override;

  // Set before the component is created (the factory has no arguments).
  // `ended` is called once, on the execution thread, after the last sample
  // of a source that ends. With `holdUntilConnected` nothing is taken from
  // the source before the port has its first connection: scripted samples
  // are not lost to the seconds it takes to connect the tracker.
  static void prepare(std::unique_ptr<SampleSource> source, std::function<void()> ended,
                      bool holdUntilConnected = false);

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

private:
  VORN::TimedPersonsGlobalPosition sample_;
  RTC::OutPort<VORN::TimedPersonsGlobalPosition> out_;
  std::unique_ptr<SampleSource> source_;
  std::function<void()> ended_;
  bool done_ = false;
  bool holding_ = false;
  bool saidHolding_ = false;
};

// Registers the factory of type "AtlasmindTracker".
void registerTracker(RTC::Manager* manager);

} // namespace atlasmind::tracker
