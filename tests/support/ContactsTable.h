// The address book's Contacts table as the tests define it: 13 fields (object
// ids 1..), the primary index on id and four case-insensitive ones (ids 100..).
#pragma once

#include <string>

#include "engine/storage/FieldDef.h"
#include "engine/storage/IndexDef.h"

namespace engine::testing {

// Adds to the lists the caller passes and clears neither of them first.
inline void ContactsDefinitions(TTesFieldDefs& fields, TTesIndexDefs& indexes) {
  struct TFieldRow {
    const char* Name;
    TTesAdvancedType Type;
    int32_t Size;
  };
  // The order of the rows sets the object ids: id gets 1, companyorname 2 and salutation 13. A row
  // put in the middle would shift the ids of those after it, so a new field belongs at the end.
  static const TFieldRow rows[] = {
      {"id", atAutoInc, 0},         {"companyorname", atString, 50}, {"street", atString, 50},
      {"zipcode", atString, 20},    {"place", atString, 30},         {"telephone", atString, 25},
      {"fax", atString, 25},        {"mobile", atString, 25},        {"internet", atString, 50},
      {"e-mail", atString, 50},     {"remarks", atString, 1024},     {"address", atString, 200},
      {"salutation", atString, 50},
  };
  int32_t id = 1;
  for (const TFieldRow& row : rows) fields.AddNew(row.Name, row.Type, row.Size).SetObjectID(id++);
  TTesIndexDef& primary = indexes.AddNew("idxprimary");
  primary.SetObjectID(100);
  primary.SetPrimary(true);
  primary.SetUnique(true);
  primary.AddColumn("id");
  int32_t indexID = 101;
  // Each name must match a field row above. The order gives idxcompanyorname 101, idxstreet 102,
  // idxzipcode 103 and idxplace 104.
  for (const char* field : {"companyorname", "street", "zipcode", "place"}) {
    TTesIndexDef& index = indexes.AddNew(std::string("idx") + field);
    index.SetObjectID(indexID++);
    index.AddColumn(field, false, true);
  }
}

}  // namespace engine::testing
