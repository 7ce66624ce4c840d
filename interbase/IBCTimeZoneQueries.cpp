// The connection's time-zone services on a Firebird 4 server: the binding of
// the zone types, the server's zone list and its transition query. The
// queries run through the provider's command; their rows are read straight
// from its output area.
#include <cstring>
#include <exception>
#include <optional>

#include "interbase/IBCCommand.h"
#include "interbase/IBCConnection.h"
#include "interbase/IBCEncodings.h"
#include "interbase/IBCTransaction.h"
#include "recorddata/DataTypeCodes.h"
#include "runtime/Numbers.h"
#include "runtime/ScopeExit.h"
#include "runtime/Text.h"

namespace {

using TRowValues = std::vector<std::optional<std::string>>;

// Runs Work in the connection's internal transaction, started (and then
// committed) when it is not active; work already pending there is joined
// and left to its owner.
template <typename Work>
void InInternalTransaction(TGDSConnection& Connection, Work&& Do) {
  TCRTransaction* transaction = Connection.GetInternalTransaction();
  const bool started = !transaction->GetInTransaction();
  if (started) transaction->StartTransaction();
  std::exception_ptr failure;
  try {
    Do();
  } catch (...) {
    failure = std::current_exception();
  }
  if (started) {
    if (failure) {
      try {
        transaction->Rollback();
      } catch (...) {
      }
    } else {
      transaction->Commit();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// The output columns of a prepared select, described into the command's
// output area and fetched into buffers of its own; integer and text columns
// read as text, every other kind as null.
class TRowReader {
public:
  explicit TRowReader(TGDSCommand& Command) : FCommand(Command) {
    TGDSConnection& connection = *Command.GDSConnection();
    TGDS& gds = *connection.GDS();
    Command.AllocSQLDA(-1, 1);
    TSQLDA& area = *Command.OutParams();
    const auto describe = [&] {
      Command.CheckError(GDSCall(gds, [&] {
        return gds.isc_dsql_describe(Command.StatusVector(), Command.StatementCell(),
                                     uint16_t(connection.SQLDialect), area.Area());
      }));
    };
    describe();
    if (area.SqlD() > area.SqlN()) {
      area.AllocVars(area.SqlD());
      describe();
    }
    const int count = area.SqlD();
    FData.resize(size_t(count));
    FNull.assign(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
      TSQLVARAccessor& var = *area.GetVar(i);
      const int32_t size = SQLTypeDataSize(var.SqlType(), var.SqlLen());
      FData[size_t(i)].assign(size_t(size > 0 ? size : 0) + 1, 0);
      var.SetSqlData(FData[size_t(i)].data());
      var.SetSqlInd(&FNull[size_t(i)]);
    }
  }

  TRowValues Row() const {
    TSQLDA& area = *FCommand.OutParams();
    const bool unicode = FCommand.GDSConnection()->ConvertsUnicode();
    TRowValues row;
    for (size_t i = 0; i < FData.size(); ++i) {
      TSQLVARAccessor& var = *area.GetVar(int(i));
      const uint8_t* data = FData[i].data();
      std::optional<std::string> value;
      if (FNull[i] != -1 || !var.IsNullable()) {
        switch (var.SqlType()) {
          case SQL_TEXT:
            value = TrimRight(ClientBytesToString(reinterpret_cast<const char*>(data),
                                                  var.SqlLen(), unicode));
            break;
          case SQL_VARYING: {
            uint16_t length;
            std::memcpy(&length, data, 2);
            if (length > var.SqlLen()) length = var.SqlLen();
            value = ClientBytesToString(reinterpret_cast<const char*>(data + 2), length, unicode);
            break;
          }
          case SQL_SHORT: value = std::to_string(ReadInt<int16_t>(data)); break;
          case SQL_LONG: value = std::to_string(ReadInt<int32_t>(data)); break;
          case SQL_INT64: value = std::to_string(ReadInt<int64_t>(data)); break;
          default: break;
        }
      }
      row.push_back(std::move(value));
    }
    return row;
  }

private:
  template <typename T>
  static T ReadInt(const uint8_t* Data) {
    T value;
    std::memcpy(&value, Data, sizeof value);
    return value;
  }

  TGDSCommand& FCommand;
  std::vector<std::vector<uint8_t>> FData;
  std::vector<int16_t> FNull;
};

// Input values of a statement's parameters, in marker order. They go into
// the parameter list, and straight into the command's input area for a
// binding that writes none; the area's bytes stay valid while this lives.
class TInputValues {
public:
  void AddText(const std::string& Text, bool Unicode) {
    FValues.push_back({SQL_TEXT, ToClientCString(Text, Unicode), dtString, Variant(Text)});
  }
  void AddTimeStamp(TDateTime Value) {
    const ISC_TIMESTAMP stamp = EncodeISCTimeStamp(Value);
    std::string bytes(sizeof stamp, '\0');
    std::memcpy(bytes.data(), &stamp, sizeof stamp);
    FValues.push_back({SQL_TIMESTAMP, bytes, dtDateTime, Variant::FromDateTime(Value)});
  }

  void SetParams(TGDSCommand& Command) {
    TParamDescs& params = *Command.GetParams();
    for (int i = 0; i < params.Count() && size_t(i) < FValues.size(); ++i) {
      TParamDesc& param = *params.GetItem(i);
      param.SetDataType(FValues[size_t(i)].DataType);
      param.SetValue(FValues[size_t(i)].Value);
    }
  }

  void Bind(TGDSCommand& Command) {
    Command.AllocSQLDA(int(FValues.size()), -1);
    TSQLDA& area = *Command.InParams();
    for (size_t i = 0; i < FValues.size(); ++i) {
      TSQLVARAccessor& var = *area.GetVar(int(i));
      var.SetSqlType(int16_t(FValues[i].Type | 1));
      var.SetSqlScale(0);
      var.SetSqlSubType(0);
      var.SetSqlLen(uint16_t(FValues[i].Bytes.size()));
      var.SetSqlData(FValues[i].Bytes.data());
      var.SetSqlInd(&FNotNull);
    }
  }

private:
  struct TValue {
    int16_t Type;
    std::string Bytes;
    uint16_t DataType;
    Variant Value;
  };
  std::vector<TValue> FValues;
  int16_t FNotNull = 0;
};

// Prepares SQL on a command of the connection, binds Inputs, executes and
// hands every row to OnRow; the statement is freed after.
template <typename OnRow>
void ForEachRow(TGDSConnection& Connection, const std::string& SQL, TInputValues* Inputs,
                OnRow&& Handle) {
  std::unique_ptr<TCRCommand> owned = Connection.CreateCommand();
  TScopeExit giveBack([&] { Connection.ReleaseCommand(owned); });
  auto& command = static_cast<TGDSCommand&>(*owned);
  command.SetSQL(SQL);
  if (Inputs) Inputs->SetParams(command);
  command.Prepare();
  TScopeExit unprepare([&] {
    try {
      command.Unprepare();
    } catch (...) {
    }
  });
  TRowReader reader(command);
  if (Inputs) Inputs->Bind(command);
  command.InternalExecute();
  while (command.FetchSingleRow()) Handle(reader.Row());
}

}  // namespace

void TGDSConnection::SetupTimeZones() {
  TTimeZoneUtils* utils = FGDS ? FGDS->TimeZoneUtils() : nullptr;
  if (!utils || utils->ClientHasTimeZones() || !IsFirebirdVersion(4)) return;
  // The extended forms carry the offset that applied, which the client
  // cannot work out without the zone names.
  InInternalTransaction(*this, [this] { ExecSQL("SET BIND OF TIME ZONE TO EXTENDED"); });
  utils->LoadTimeZonesOnce([this] { return LoadTimeZones(); });
}

std::vector<TTimeZoneEntry> TGDSConnection::LoadTimeZones() {
  std::vector<TTimeZoneEntry> zones;
  if (!GetConnected()) return zones;
  InInternalTransaction(*this, [&] {
    ForEachRow(*this, "select * from RDB$TIME_ZONES", nullptr, [&](const TRowValues& row) {
      int32_t id;
      if (row.size() >= 2 && row[0] && row[1] && TryStrToInt(*row[0], id))
        zones.push_back({id, *row[1]});
    });
  });
  return zones;
}

int32_t TGDSConnection::GetTimeZoneOffset(const std::string& ZoneName, TDateTime Value) {
  int32_t offset = 0;
  if (!GetConnected()) return offset;
  // The zone name travels as a value, never inside the statement.
  TInputValues inputs;
  inputs.AddText(ZoneName, ConvertsUnicode());
  inputs.AddTimeStamp(Value);
  inputs.AddTimeStamp(Value);
  InInternalTransaction(*this, [&] {
    ForEachRow(*this,
               "Select * From rdb$time_zone_util.transitions(:TIME_ZONE_NAME, :FROM_TIMESTAMP, "
               ":TO_TIMESTAMP)", &inputs,
               [&](const TRowValues& row) {
                 int32_t minutes;
                 if (row.size() >= 5 && row[4] && TryStrToInt(*row[4], minutes)) offset = minutes;
               });
  });
  return offset;
}
