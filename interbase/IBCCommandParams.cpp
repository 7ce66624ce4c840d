// The command's parameter binding: describing the parameter list from the
// statement, writing the values into the input area, sending blob and array
// values, and reading output values. Until the binding is built, a command
// runs statements without parameters and reads no output values.
#include "interbase/IBCCommand.h"

void TGDSCommand::DescribeParams(bool) {}

void TGDSCommand::BindParams() {}

void TGDSCommand::WriteParamObjects() {}

void TGDSCommand::ReadOutParams() {}
