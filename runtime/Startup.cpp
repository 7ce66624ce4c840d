// The ordered list of component initialisers and finalisers.
#include "runtime/Startup.h"

#include "runtime/Exceptions.h"

TUnitList::TUnitList(std::initializer_list<TUnitStep> steps) : steps_(steps) {
  for (size_t i = 1; i < steps_.size(); ++i)
    IB_ASSERT_MSG(steps_[i - 1].Slot <= steps_[i].Slot, "Unit steps out of load order", "Startup");
}

void TUnitList::Initialize() {
  if (ran_) return;
  ran_ = true;
  try {
    for (const TUnitStep& step : steps_) {
      if (step.Init) step.Init();
      ++started_;
    }
  } catch (...) {
    FinalizeStarted();
    throw;
  }
}

void TUnitList::Finalize() noexcept { FinalizeStarted(); }

void TUnitList::FinalizeStarted() noexcept {
  while (started_ > 0) {
    const TUnitStep& step = steps_[--started_];
    try {
      if (step.Final) step.Final();
    } catch (...) {
      // Unloading goes on; nothing could act on the error here.
    }
  }
}
