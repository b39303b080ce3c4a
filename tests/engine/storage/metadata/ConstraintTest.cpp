// Constraint names generated at installation, refused kinds, and the checks made
// before a record is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "MetadataTestSupport.h"

namespace engine::test {
namespace {

// A primary or unique index brings its own key constraint, named after its kind and its columns in
// order. The constraint's subject is the index, not a field.
TEST(ConstraintNames, IndexesProduceKeyConstraints) {
  TTesTableMetadata contacts("contacts");
  BuildContacts(contacts);
  ASSERT_EQ(contacts.ConstraintDefs().Count(), 1);
  EXPECT_EQ(contacts.ConstraintDefs()[0].Name(), "C_PK$id");
  EXPECT_EQ(contacts.ConstraintDefs()[0].ConstraintType(), ctPrimary);
  EXPECT_EQ(contacts.ConstraintDefs()[0].Subject().Name, "idxprimary");
  EXPECT_EQ(contacts.ConstraintDefs()[0].Subject().ObjectID, 100);

  TTesTableMetadata table("t");
  TTesFieldDefs fields;
  fields.AddNew("a", atInteger).SetObjectID(1);
  fields.AddNew("b", atString, 5).SetObjectID(2);
  table.SetFieldDefs(std::move(fields));
  TTesIndexDefs indexes;
  TTesIndexDef& ab = indexes.AddNew("ixab");
  ab.SetUnique(true);
  ab.AddColumn("a");
  ab.AddColumn("b");
  // A plain index must add no constraint, which is why the count below is 1 although the table has
  // two indexes.
  indexes.AddNew("ixplain").AddColumn("b");
  table.SetIndexDefs(std::move(indexes));
  // Installing the constraints again keeps a single index constraint.
  table.SetConstraintDefs(TTesConstraintDefs());
  ASSERT_EQ(table.ConstraintDefs().Count(), 1);
  // The cast to a reference throws std::bad_cast if the constraint is of another kind, so the test
  // fails here instead of reading wrong members.
  const auto& unique = dynamic_cast<const TTesConstraintDefUnique&>(table.ConstraintDefs()[0]);
  EXPECT_EQ(unique.Name(), "C_Unique$a$b");
  EXPECT_EQ(unique.TableName().Name, "t");
  ASSERT_EQ(unique.Columns().size(), 2u);
  // The index column was given by name only; 2 is the object ID of field b, filled in when the
  // definitions were installed.
  EXPECT_EQ(unique.Columns()[1].FieldID, 2);
  EXPECT_EQ(unique.ColumnList(), "a,b");
}

TEST(ConstraintNames, UnnamedFieldConstraintsAreNamedAndKeptApart) {
  TTesTableMetadata table("t");
  TTesFieldDefs fields;
  fields.AddNew("f", atInteger).SetObjectID(3);
  table.SetFieldDefs(std::move(fields));
  // Three draws are expected. The first not-null constraint takes the plain name and draws
  // nothing, the second draws 17, and the third draws 17 again, finds it taken and draws 4.
  std::vector<int> suffixes = {17, 17, 4};
  table.SetNameSuffixSource([&] {
    // Each call uses up one number. The list must cover every draw, since front() on an empty
    // vector is undefined.
    const int next = suffixes.front();
    suffixes.erase(suffixes.begin());
    return next;
  });

  TTesConstraintDefs constraints;
  for (int i = 0; i < 3; ++i) constraints.AddNew<TTesConstraintDefNotNull>().Subject().Name = "f";
  // The kind is part of the name, so this one does not clash with the not-null constraints on the
  // same field and needs no suffix.
  constraints.AddNew<TTesConstraintDefCheck>().Subject().Name = "f";
  table.SetConstraintDefs(std::move(constraints));
  const TTesConstraintDefs& installed = table.ConstraintDefs();
  ASSERT_EQ(installed.Count(), 4);
  EXPECT_EQ(installed[0].Name(), "$C_NotNull$t$f");
  EXPECT_EQ(installed[1].Name(), "$C_NotNull$t$f17");
  // 17 was taken, so the next number was drawn.
  EXPECT_EQ(installed[2].Name(), "$C_NotNull$t$f4");
  EXPECT_EQ(installed[3].Name(), "$C_Check$t$f");
  // An empty list proves that exactly three numbers were drawn: none for a name that was free and
  // one extra for the clash.
  EXPECT_TRUE(suffixes.empty());
  EXPECT_EQ(installed[0].Subject().ObjectID, 3);
  EXPECT_EQ(installed[0].TableName().Name, "t");
}

// Checks that a constraint given by name gets its IDs at installation: 31 for the index, 21 for
// the column and 8 for the table.
TEST(ConstraintNames, GivenKeyConstraintsGetTheirIds) {
  TTesTableMetadata table("t", 8);
  TTesFieldDefs fields;
  fields.AddNew("code", atString, 4).SetObjectID(21);
  table.SetFieldDefs(std::move(fields));
  TTesIndexDefs indexes;
  TTesIndexDef& index = indexes.AddNew("ixcode");
  index.SetObjectID(31);
  index.AddColumn("code");
  table.SetIndexDefs(std::move(indexes));
  TTesConstraintDefs constraints;
  auto& unique = constraints.AddNew<TTesConstraintDefUnique>();
  unique.SetName("u_code");
  unique.Subject().Name = "ixcode";
  // The -1 stands for an ID that is not known yet; it must have become 21 after the installation.
  unique.Columns().push_back({-1, "code"});
  table.SetConstraintDefs(std::move(constraints));
  ASSERT_EQ(table.ConstraintDefs().Count(), 1);  // a plain index adds nothing
  const auto& installed = dynamic_cast<const TTesConstraintDefUnique&>(table.ConstraintDefs()[0]);
  EXPECT_EQ(installed.Subject().ObjectID, 31);
  EXPECT_EQ(installed.Columns()[0].FieldID, 21);
  EXPECT_EQ(installed.TableName().Name, "t");
  EXPECT_EQ(installed.TableName().ObjectID, 8);
}

TEST(ConstraintNames, DefaultSuffixesStayInRange) {
  TTesTableMetadata table("t");
  TTesFieldDefs fields;
  fields.AddNew("f", atInteger);
  table.SetFieldDefs(std::move(fields));
  TTesConstraintDefs constraints;
  // No suffix source is set here, so the built-in one has to keep 20 equal constraints apart.
  for (int i = 0; i < 20; ++i) constraints.AddNew<TTesConstraintDefNotNull>().Subject().Name = "f";
  table.SetConstraintDefs(std::move(constraints));
  const std::string base = "$C_NotNull$t$f";
  // Starts at 1 because the first constraint has the base name without a number, and std::stoi
  // throws on an empty string.
  for (int i = 1; i < 20; ++i) {
    const std::string& name = table.ConstraintDefs()[i].Name();
    ASSERT_EQ(name.substr(0, base.size()), base);
    const int suffix = std::stoi(name.substr(base.size()));
    EXPECT_GE(suffix, 0);
    EXPECT_LE(suffix, 65534);
  }
}

TEST(ConstraintKinds, OnlyBuiltKindsCanBeCreated) {
  struct TCase {
    uint8_t Type;
    int32_t Number;
  };
  // A Number of 0 means that the kind can be created. Type 1 is known but refused with 30040,
  // while 5 and 255 lie outside the known kinds and give 30038.
  const TCase cases[] = {{0, 0}, {1, 30040}, {2, 0}, {3, 0}, {4, 0}, {5, 30038}, {255, 30038}};
  for (const TCase& c : cases) {
    std::unique_ptr<TTesConstraintDef> created;
    // When Create throws, the assignment does not take place and created stays null, so it is
    // examined only for the kinds that succeed.
    EXPECT_EQ(Raised([&] { created = TTesConstraintDef::Create(c.Type); }).Number, c.Number) << int(c.Type);
    if (c.Number == 0) {
      ASSERT_NE(created, nullptr);
      EXPECT_EQ(created->ConstraintType(), c.Type);
    }
  }
  EXPECT_EQ(Raised([] { TTesConstraintDef::Create(1); }).Message, "Not implemented yet - Native error: 30040");
}

// A table t(id autoinc, name string(10), age integer) with a primary index on id,
// a unique index on name, a not-null constraint on name and a check 18..65 on age.
class TCheckedTable : public ::testing::Test {
 protected:
  // Fields go in first, then indexes, then constraints, because the later definitions name the
  // earlier ones. The two key constraints are not added by hand: C_PK$id and C_Unique$name, which
  // the messages below mention, come from the indexes.
  void SetUp() override {
    TTesFieldDefs fields;
    fields.AddNew("id", atAutoInc);
    fields.AddNew("name", atString, 10);
    fields.AddNew("age", atInteger);
    FTable.SetFieldDefs(std::move(fields));
    TTesIndexDefs indexes;
    TTesIndexDef& primary = indexes.AddNew("ixid");
    primary.SetPrimary(true);
    primary.AddColumn("id");
    TTesIndexDef& unique = indexes.AddNew("ixname");
    unique.SetUnique(true);
    unique.AddColumn("name");
    FTable.SetIndexDefs(std::move(indexes));
    TTesConstraintDefs constraints;
    auto& notNull = constraints.AddNew<TTesConstraintDefNotNull>();
    notNull.SetName("nn_name");
    notNull.Subject().Name = "name";
    auto& check = constraints.AddNew<TTesConstraintDefCheck>();
    check.SetName("ck_age");
    check.Subject().Name = "age";
    TTesVariant low, high;
    low.SetAsInteger(18);
    high.SetAsInteger(65);
    // Both bounds belong to the range: 18 passes, while 17 and 66 are refused.
    check.SetRange(low, high);
    FTable.SetConstraintDefs(std::move(constraints));
  }

  // Builds a raw record in the table's memory layout. An argument of std::nullopt leaves that
  // field NULL.
  std::vector<uint8_t> Record(std::optional<int32_t> id, std::optional<std::string> name,
                              std::optional<int32_t> age) const {
    const TTesFieldDefs& defs = FTable.FieldDefs();
    std::vector<uint8_t> record(static_cast<size_t>(defs.MemoryRecordSize()), 0);
    // All three fields start as NULL, and each value given below clears its own mark. A zeroed
    // record alone would not do, since a clear mark means that the field has a value.
    for (int i = 0; i < 3; ++i) TTesFieldDefs::SetFieldNull(record.data(), i, true);
    if (id) {
      platform::WriteI32(record.data() + defs[0].MemoryOffset(), *id);
      TTesFieldDefs::SetFieldNull(record.data(), 0, false);
    }
    if (name) {
      // The copy does not check the length, so a name must fit the ten characters of the field.
      // Bytes after a shorter name stay zero.
      std::copy(name->begin(), name->end(), record.begin() + defs[1].MemoryOffset());
      TTesFieldDefs::SetFieldNull(record.data(), 1, false);
    }
    if (age) {
      platform::WriteI32(record.data() + defs[2].MemoryOffset(), *age);
      TTesFieldDefs::SetFieldNull(record.data(), 2, false);
    }
    return record;
  }

  TTesTableMetadata FTable{"t"};
};

TEST_F(TCheckedTable, ConstraintsAreCheckedInOrderWithTheirMessages) {
  struct TCase {
    const char* What;
    std::vector<uint8_t> Record;
    // The "NULL name" case lists ixname here and still expects the not-null message. A unique key
    // with a NULL column is not looked up, so the supposed duplicate goes unnoticed and nn_name is
    // the constraint that fails.
    std::vector<std::string> Duplicates;  // indexes whose key exists for another record
    std::string Message;                  // empty: the record passes
  };
  const std::vector<TCase> cases = {
      {"sound", Record(1, "ann", 30), {}, ""},
      {"bounds are inclusive", Record(1, "ann", 18), {}, ""},
      {"NULL passes the check", Record(1, "ann", std::nullopt), {}, ""},
      {"NULL id",
       Record(std::nullopt, "ann", 30),
       {},
       "Constraint 'C_PK$id' violated. Value in field 'id' cannot be null - Native error: 30330"},
      {"duplicate id",
       Record(1, "ann", 30),
       {"ixid"},
       "Primary Key constraint 'C_PK$id' violated. Duplicate found. - Native error: 30319"},
      {"duplicate name",
       Record(1, "ann", 30),
       {"ixname"},
       "Constraint unique 'C_Unique$name' violated. Duplicate found. - Native error: 30320"},
      {"NULL name",
       Record(1, std::nullopt, 30),
       {"ixname"},
       "Constraint 'nn_name' violated. Value in field 'name' cannot be null - Native error: 30026"},
      {"too young",
       Record(1, "ann", 17),
       {},
       "Constraint 'ck_age' violated. Value in field 'age' cannot be lower than '18' - Native error: 30029"},
      {"too old",
       Record(1, "ann", 66),
       {},
       "Constraint 'ck_age' violated. Value in field 'age' cannot be greater than '65' - Native error: 30030"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<std::string> asked;
    // Stands in for the search in the stored indexes. It notes which indexes are asked for and in
    // what order, and checks that the caller's own record is handed on, not a copy.
    const TTesKeyExists keyExists = [&](const TTesIndexDef& index, const uint8_t* record) {
      EXPECT_EQ(record, c.Record.data());
      asked.push_back(index.Name());
      return std::find(c.Duplicates.begin(), c.Duplicates.end(), index.Name()) != c.Duplicates.end();
    };
    const TRaised raised = Raised([&] { FTable.CheckConstraints(c.Record.data(), keyExists); });
    // For a record that passes, nothing is raised and the message is expected to be empty.
    EXPECT_EQ(raised.Message, c.Message);
    // The order of lookups is compared only for records that pass, because a violation throws and
    // may end the checks before both indexes were asked.
    if (c.Message.empty()) {
      EXPECT_EQ(asked, (std::vector<std::string>{"ixid", "ixname"}));
    }
  }
}

TEST_F(TCheckedTable, UniqueKeysWithNullColumnsAreNeverLookedUp) {
  // Uses a table of its own, because the rule needs a unique index over two columns of which just
  // one is NULL.
  TTesTableMetadata table("u");
  TTesFieldDefs fields;
  fields.AddNew("a", atInteger);
  fields.AddNew("b", atInteger);
  table.SetFieldDefs(std::move(fields));
  TTesIndexDefs indexes;
  TTesIndexDef& ab = indexes.AddNew("ixab");
  ab.SetUnique(true);
  ab.AddColumn("a");
  ab.AddColumn("b");
  table.SetIndexDefs(std::move(indexes));
  std::vector<uint8_t> record(static_cast<size_t>(table.FieldDefs().MemoryRecordSize()), 0);
  // In the zeroed record both fields hold the value 0; this makes b NULL and leaves a set, so one
  // NULL column must be enough to skip the lookup.
  TTesFieldDefs::SetFieldNull(record.data(), 1, true);
  int lookups = 0;
  // Counts its calls and reports a duplicate each time, so a single lookup would make the check
  // fail.
  const TTesKeyExists alwaysTaken = [&](const TTesIndexDef&, const uint8_t*) { return ++lookups > 0; };
  // Any number of rows whose key has a NULL column is accepted.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Raised([&] { table.CheckConstraints(record.data(), alwaysTaken); }).Number, 0);
  EXPECT_EQ(lookups, 0);
  // With b set again the same record has a complete key. It is looked up once and refused with
  // 30320, which shows that the NULL alone let it through before.
  TTesFieldDefs::SetFieldNull(record.data(), 1, false);
  EXPECT_EQ(Raised([&] { table.CheckConstraints(record.data(), alwaysTaken); }).Number, 30320);
  EXPECT_EQ(lookups, 1);
}

TEST(ConstraintChecks, MissingFieldsAndIndexesAreReported) {
  // Definitions read from a stream may name what is not there.
  TTesTableMetadata source("t");
  TTesFieldDefs fields;
  fields.AddNew("a", atInteger);
  source.SetFieldDefs(std::move(fields));
  TTesConstraintDefs constraints;
  auto& notNull = constraints.AddNew<TTesConstraintDefNotNull>();
  notNull.SetName("nn");
  // Installing a constraint on an unknown field raises nothing; the missing name is reported only
  // when a record is checked.
  notNull.Subject().Name = "gone";
  source.SetConstraintDefs(std::move(constraints));
  std::vector<uint8_t> record(8, 0);
  // Reports no duplicates, so the errors below cannot come from a key that is already taken.
  const TTesKeyExists never = [](const TTesIndexDef&, const uint8_t*) { return false; };
  EXPECT_EQ(Raised([&] { source.CheckConstraints(record.data(), never); }).Message,
            "Field 'gone' not found - Native error: 30321");

  TTesTableMetadata keyed("k");
  TTesFieldDefs keyedFields;
  keyedFields.AddNew("a", atInteger);
  keyed.SetFieldDefs(std::move(keyedFields));
  TTesConstraintDefs keys;
  auto& pk = keys.AddNew<TTesConstraintDefPrimary>();
  pk.SetName("pk");
  // The column a exists and is not NULL in the zeroed record, so the primary key gets past its
  // NULL check and fails on the missing index.
  pk.Subject().Name = "ixgone";
  pk.Columns().push_back({-1, "a"});
  keyed.SetConstraintDefs(std::move(keys));
  EXPECT_EQ(Raised([&] { keyed.CheckConstraints(record.data(), never); }).Message,
            "Index 'ixgone' not found - Native error: 30322");
}

}  // namespace
}  // namespace engine::test
