// Test switches of the stand-in client library, read from the environment at
// every call so that one test process can change them between tests:
//   IB_GDS_CLIENT=firebird      report Firebird's own client version instead, and
//                               pass descriptor areas through untranslated (version
//                               1 only, the Boolean as 32764 of 1 byte), as
//                               Firebird's client does
//   IB_GDS_SERVER=interbase     database_info answers items 103 and 12 as an
//                               InterBase 7.5 server does
//   IB_GDS_SERVER=firebird      (or unset) database_info passes through
//   IB_GDS_FAIL=entry:N:code[,entry:N:code...]
//                               the Nth call of the named entry point (counted
//                               since the value last changed) fails with code;
//                               a connection-lost code also loses the
//                               attachments of the handles the call named;
//                               every entry point's calls are counted since
//                               the value last changed (ibtest_calls)
//   IB_GDS_REMEMBER=1           keep the last attach path, DPB and TPB for
//                               ibtest_remembered; they are never logged
//   IB_GDS_EVENTS=withhold      an event request queued while set is never
//                               answered to its caller: Firebird's answer is
//                               taken and dropped
//   IB_GDS_EVENTS=hold          an event request queued while set waits in
//                               isc_que_events, before it reaches Firebird,
//                               until ibtest_release_events (or for two
//                               minutes at most); ibtest_held_events answers
//                               how many wait now
// The environment is not safe to change while another thread reads it, so a
// test changes a switch only while no other thread is inside the library.
#pragma once

#include <cstddef>

#include "tests/support/InterBaseApi.h"

bool ReportFirebirdClient();
bool PresentServerAsInterBase();
bool WithholdEventAnswers();
bool HoldEventRequests();
// Sets a switch (value null: clears it) under the lock its readers take.
void SetSwitch(const char* name, const char* value);

// Waits until ReleaseEventRequests, or two minutes at most.
void HoldEventRequest();
// The requests waiting in HoldEventRequest now.
long HeldEventRequests();
// Lets every waiting request go on; answers how many there were.
long ReleaseEventRequests();

// Counts one call of `entry`; answers the code to fail it with, or 0.
IbStatus InjectedFault(const char* entry);
// The calls of `entry` counted since IB_GDS_FAIL last changed, so that a
// fault walk knows how far to go.
long CallsOf(const char* entry);

// Keeps a copy of a block when IB_GDS_REMEMBER is on (kIbTestAttachPath,
// kIbTestDpb, kIbTestTpb, kIbTestSegments); a replaced copy is wiped first.
void Remember(int what, const void* data, size_t size);
// Adds to what is kept for what, as Remember would keep it.
void RememberMore(int what, const void* data, size_t size);
// Copies what is kept into buffer (at most size bytes); answers the full
// length, or -1 when nothing is kept.
int Remembered(int what, void* buffer, int size);
