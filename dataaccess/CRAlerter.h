// The base of database event alerters: event names, start and stop, sending,
// and callbacks for received events and errors. A provider fills it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/Classes.h"
#include "runtime/Exceptions.h"
#include "runtime/Object.h"
#include "runtime/Variant.h"

class TCRConnection;
class TCRTransaction;

using TCRAlerterEventCallback =
    std::function<void(const std::string& EventName, const std::string& Message)>;
using TCRAlerterErrorCallback = std::function<void(Exception& E)>;

class TCRAlerter : public TObject {
  IB_OBJECT_CLASS(TCRAlerter, TObject)

public:
  TCRAlerter();
  ~TCRAlerter() override = default;
  TCRAlerter(const TCRAlerter&) = delete;
  TCRAlerter& operator=(const TCRAlerter&) = delete;

  virtual void SetConnection(TCRConnection* Value) { Connection = Value; }
  virtual void SetTransaction(TCRTransaction* Value) { Transaction = Value; }
  // Accepts and ignores prAutoCommit; any other id raises.
  virtual bool SetProp(int32_t Prop, const Variant& Value);
  // The base answers no id: "The TCRAlerter.GetProp function must be overriden".
  virtual bool GetProp(int32_t Prop, Variant& Value);
  virtual void SendEvent(const std::string& EventName, const std::string& Message);
  virtual void Start();
  virtual void Stop();
  virtual bool GetActive() const { return Active; }

  TCRConnection* Connection = nullptr;    // not owned
  TCRTransaction* Transaction = nullptr;  // not owned
  std::unique_ptr<TStringList> EventNames;
  bool Active = false;
  TCRAlerterEventCallback OnEvent;
  TCRAlerterErrorCallback OnError;
};
