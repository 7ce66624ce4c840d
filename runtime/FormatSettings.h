// Format settings: separators, date and time formats, AM/PM texts, month and
// day names; and the one process-wide record that the readers and printers of
// dates, times and numbers use by default.
#pragma once

#include <array>
#include <string>

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';  // 0 means none
  char DateSeparator = '/';      // 0 means none
  char TimeSeparator = ':';      // 0 means none
  std::string ShortDateFormat = "mm/dd/yyyy";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  // Month names by month - 1; day names by day of the week - 1, Sunday first.
  std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
  // A year read with one or two digits lands within this many years before
  // the current year or after it; 0 puts it in the current century.
  int TwoDigitYearCenturyWindow = 50;
};

// The process-wide settings. They start with the values above (the host's
// locale is never consulted or changed) and are written only while the
// module loads; afterwards every thread only reads them.
TFormatSettings& DefaultFormatSettings();

// base with the values that the module fixes at load: decimal separator ".",
// thousand separator a blank, date separator "-", short date format
// "yyyy-mm-dd", time separator ":" and long time format "hh:mm:ss".
TFormatSettings WithModuleFormatSettings(TFormatSettings base);
