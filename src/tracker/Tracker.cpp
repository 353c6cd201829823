/*
 * Publishes samples from a SampleSource through an output port, at most one per execution cycle.
 * The manager creates components through a factory that passes only the manager, so prepare()
 * leaves the source, the end callback and the hold flag in file-level variables and the
 * constructor moves them into the component. prepare() must therefore run before the component is
 * created, and one call equips one component. From then on onExecute() polls the source, fills
 * sample_ and writes it.
 */
#include "Tracker.h"

#include <coil/Properties.h>

#include <chrono>
#include <iostream>

namespace atlasmind::tracker {

namespace {

// Keys and values alternate, so entries are added or removed in pairs. A max_instance of 1 fits
// prepare(), which holds a single source.
const char* const trackerSpec[] = {
  "implementation_id",
  "AtlasmindTracker",
  "type_name",
  "AtlasmindTracker",
  "description",
  "simulated person tracker: persons walking through a site, or scripted samples",
  "version",
  "1.0.0",
  "vendor",
  "atlasmind.example.org",
  "category",
  "Tracker",
  "activity_type",
  "PERIODIC",
  "kind",
  "DataFlowComponent",
  "max_instance",
  "1",
  "language",
  "C++",
  "lang_type",
  "compile",
  "",
};

std::unique_ptr<SampleSource> preparedSource;
std::function<void()> preparedEnded;
bool preparedHold = false;

RTC::RTObject_impl* createTracker(RTC::Manager* manager)
{
  return new Tracker(manager);
}

void deleteTracker(RTC::RTObject_impl* component)
{
  delete component;
}

} // namespace

// out_ is bound to sample_, so write() without arguments sends whatever onExecute() has put there.
Tracker::Tracker(RTC::Manager* manager)
  : DataFlowComponentBase(manager),
    out_("out", sample_),
    source_(std::move(preparedSource)),
    ended_(std::move(preparedEnded)),
    holding_(preparedHold)
{
}

Tracker::~Tracker() = default;

void Tracker::prepare(std::unique_ptr<SampleSource> source, std::function<void()> ended, bool holdUntilConnected)
{
  preparedSource = std::move(source);
  preparedEnded = std::move(ended);
  preparedHold = holdUntilConnected;
}

RTC::ReturnCode_t Tracker::onInitialize()
{
  addOutPort("out", out_);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Tracker::onExecute(RTC::UniqueId)
{
  if (done_ || !source_) return RTC::RTC_OK;
  if (holding_) {
    if (out_.connectionCount() == 0) {
      if (!saidHolding_)
        std::cerr << "TrackerComp: " << getInstanceName() << " holds its samples until its port out is connected\n";
      saidHolding_ = true;
      return RTC::RTC_OK;
    }
    // Holding ends for good at the first connection; a later disconnect does not bring it back.
    holding_ = false;
  }
  bool ready = false;
  const auto positions = source_->next(ready);
  if (!positions) {
    // Nothing and not ready means no line has arrived yet: this cycle publishes nothing and the
    // next one asks again. done_ keeps ended_ from being called twice.
    if (ready) {
      done_ = true;
      if (ended_) ended_();
    }
    return RTC::RTC_OK;
  }
  const auto ns =
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The nanosecond count is split in two: 1500000000 gives sec 1 and nsec 500000000.
  sample_.tm.sec = static_cast<CORBA::ULong>(ns / 1000000000);
  sample_.tm.nsec = static_cast<CORBA::ULong>(ns % 1000000000);
  // A sample of no persons sets the length to 0 and is still published.
  sample_.data.length(static_cast<CORBA::ULong>(positions->size()));
  for (std::size_t i = 0; i < positions->size(); ++i) {
    sample_.data[static_cast<CORBA::ULong>(i)].x = (*positions)[i].x;
    sample_.data[static_cast<CORBA::ULong>(i)].y = (*positions)[i].y;
  }
  // A peer that refused or is gone is the peer's concern; the others have it.
  out_.write();
  return RTC::RTC_OK;
}

void registerTracker(RTC::Manager* manager)
{
  coil::Properties profile(trackerSpec);
  manager->registerFactory(profile, createTracker, deleteTracker);
}

} // namespace atlasmind::tracker
