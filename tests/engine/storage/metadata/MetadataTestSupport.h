// Helpers shared by the metadata tests: the failure a call raises, and the
// Contacts table as the address book creates it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/sql/Exception.h"
#include "engine/storage/TableMetadata.h"
#include "platform/core/ByteOrder.h"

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
  struct TFieldRow {
    const char* Name;
    TTesAdvancedType Type;
    int32_t Size;
  };
  static const TFieldRow rows[] = {
      {"id", atAutoInc, 0},          {"companyorname", atString, 50}, {"street", atString, 50},
      {"zipcode", atString, 20},     {"place", atString, 30},         {"telephone", atString, 25},
      {"fax", atString, 25},         {"mobile", atString, 25},        {"internet", atString, 50},
      {"e-mail", atString, 50},      {"remarks", atString, 1024},     {"address", atString, 200},
      {"salutation", atString, 50},
  };
  TTesFieldDefs fields;
  int32_t id = 1;
  for (const TFieldRow& row : rows) fields.AddNew(row.Name, row.Type, row.Size).SetObjectID(id++);
  table.SetFieldDefs(std::move(fields));

  TTesIndexDefs indexes;
  TTesIndexDef& primary = indexes.AddNew("idxprimary");
  primary.SetObjectID(100);
  primary.SetPrimary(true);
  primary.SetUnique(true);
  primary.AddColumn("id");
  int32_t indexID = 101;
  for (const char* field : {"companyorname", "street", "zipcode", "place"}) {
    TTesIndexDef& index = indexes.AddNew(std::string("idx") + field);
    index.SetObjectID(indexID++);
    index.AddColumn(field, false, true);
  }
  table.SetIndexDefs(std::move(indexes));
  table.SetConstraintDefs(TTesConstraintDefs());
}

}  // namespace engine::test
