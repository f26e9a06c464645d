// putil's Windows paths for the default time zone (wintz.cpp) and the default locale's canonical
// name reach ICU's resource bundles and locale code, a large part of the library that the URL
// layer never uses: nothing here asks ICU for a time zone or a locale. These stand-ins report
// "none" and "unsupported", and putil carries on without them.
#include "unicode/uloc.h"
#include "unicode/utypes.h"
#include "wintz.h"

U_CAPI const char* U_EXPORT2 uprv_detectWindowsTimeZone() {
  return nullptr;
}

U_CAPI int32_t U_EXPORT2 uloc_canonicalize(const char*, char*, int32_t, UErrorCode* status) {
  if (status != nullptr && U_SUCCESS(*status)) *status = U_UNSUPPORTED_ERROR;
  return 0;
}
