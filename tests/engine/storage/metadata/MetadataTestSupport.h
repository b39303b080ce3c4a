// Helpers shared by the metadata tests: the failure a call raises, and the
// Contacts table as the address book creates it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/common/Exception.h"
#include "engine/storage/TableMetadata.h"
#include "platform/core/ByteOrder.h"
#include "tests/support/ContactsTable.h"

namespace engine::test {

struct TRaised {
  int32_t Number = 0;  // 0 when nothing was raised
  std::string Message;
};

inline TRaised Raised(const std::function<void()>& action) {
  try {
    action();
  } catch (const ETesException& error) {
    return {error.NativeErrorCode(), error.what()};
  }
  return {};
}

// "Contacts": 13 fields, 5 indexes (idxprimary primary, the other four
// case-insensitive), object ids 1.. for fields and 100.. for indexes.
inline void BuildContacts(TTesTableMetadata& table) {
  TTesFieldDefs fields;
  TTesIndexDefs indexes;
  testing::ContactsDefinitions(fields, indexes);
  table.SetFieldDefs(std::move(fields));
  table.SetIndexDefs(std::move(indexes));
  table.SetConstraintDefs(TTesConstraintDefs());
}

}  // namespace engine::test
