// Values read from outside bytes never crash: a stream of any bytes is read as a
// sequence of values, and the same bytes cut in two are parsed as a date text and
// its format. Every failure must be an engine exception.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "engine/common/Exception.h"
#include "engine/common/Variant.h"
#include "engine/sql/DateFormater.h"
#include "platform/core/Locale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream stream(bytes);
  try {
    for (int i = 0; i < 64 && stream.peek() != EOF; ++i) {
      engine::TTesVariant value;
      value.ReadFromStream(stream);
      engine::TTesVariant text = value;
      if (!text.IsNull()) text.ConvertTo(engine::btString);
      (void)value.Compare(text);
    }
  } catch (const engine::ETesException&) {
  }
  static const engine::TDateFormater formater(platform::LocaleNames("en"));
  const size_t cut = bytes.find('\n');
  if (cut != std::string::npos) {
    try {
      (void)formater.Parse(bytes.substr(0, cut), bytes.substr(cut + 1));
    } catch (const engine::ETesException&) {
    }
    engine::TTesDateTime value{engine::EncodeDate(2007, 12, 31), 0};
    (void)formater.Format(value, bytes.substr(cut + 1));
  }
  return 0;
}
