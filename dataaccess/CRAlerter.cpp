// The alerter base: its property ids and abstract slots.
#include "dataaccess/CRAlerter.h"

#include "dataaccess/CRProps.h"

// EventNames is created together with the alerter, so a new alerter starts with an empty list.
TCRAlerter::TCRAlerter() : EventNames(std::make_unique<TStringList>()) {}

bool TCRAlerter::SetProp(int32_t Prop, const Variant&) {
  if (Prop == prAutoCommit) return true;
  RaiseInvalidProp("TCRAlerter.SetProp", Prop);
}

bool TCRAlerter::GetProp(int32_t, Variant&) { RaiseAbstract("TCRAlerter.GetProp", true); }

// Sending, starting and stopping raise in the base, so a provider's alerter must override all
// three before use.
void TCRAlerter::SendEvent(const std::string&, const std::string&) { RaiseAbstractError(); }
void TCRAlerter::Start() { RaiseAbstractError(); }
void TCRAlerter::Stop() { RaiseAbstractError(); }
