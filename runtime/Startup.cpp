// The ordered list of component initialisers and finalisers.
#include "runtime/Startup.h"

#include <algorithm>
#include <span>
#include <utility>

#include "runtime/Exceptions.h"

namespace {
void CheckLoadOrder(std::span<const TUnitStep> steps) {
  // Equal adjacent slots pass; only a step whose slot is earlier than the one before it trips the
  // assertion.
  for (size_t i = 1; i < steps.size(); ++i)
    IB_ASSERT_MSG(steps[i - 1].Slot <= steps[i].Slot, "Unit steps out of load order", "Startup");
}
}  // namespace

std::vector<TUnitStep> WithUnits(std::vector<TUnitStep> Steps, std::initializer_list<TUnitStep> Own) {
  CheckLoadOrder(Steps);
  CheckLoadOrder({Own.begin(), Own.size()});
  for (const TUnitStep& step : Own) {
    // upper_bound finds the first step with a later slot, so each own step lands after its slot's
    // steps, and own steps sharing a slot keep their given order.
    const auto at = std::upper_bound(Steps.begin(), Steps.end(), step.Slot,
                                     [](TUnitSlot slot, const TUnitStep& s) { return slot < s.Slot; });
    Steps.insert(at, step);
  }
  return Steps;
}

TUnitList::TUnitList(std::initializer_list<TUnitStep> steps) : TUnitList(std::vector<TUnitStep>(steps)) {}

TUnitList::TUnitList(std::vector<TUnitStep> steps) : steps_(std::move(steps)) {
  CheckLoadOrder(steps_);
}

void TUnitList::Initialize() {
  if (ran_) return;
  // Set before any Init runs, so a second call does nothing, even after a failed first one.
  ran_ = true;
  try {
    for (const TUnitStep& step : steps_) {
      if (step.Init) step.Init();
      // Counted only after Init returns, so the step whose Init raised gets no Final.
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
    // Decremented before indexing, so started_ ends at 0 and a later Finalize runs nothing.
    const TUnitStep& step = steps_[--started_];
    try {
      if (step.Final) step.Final();
    } catch (...) {
      // Unloading goes on; nothing could act on the error here.
    }
  }
}
