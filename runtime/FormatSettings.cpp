// The process-wide format settings.
#include "runtime/FormatSettings.h"

TFormatSettings& DefaultFormatSettings() {
  // Built on first use, so no start-up order between files matters.
  static TFormatSettings settings;
  return settings;
}

TFormatSettings WithModuleFormatSettings(TFormatSettings base) {
  base.DecimalSeparator = '.';
  base.ThousandSeparator = ' ';
  base.DateSeparator = '-';
  base.ShortDateFormat = "yyyy-mm-dd";
  base.TimeSeparator = ':';
  base.LongTimeFormat = "hh:mm:ss";
  return base;
}
